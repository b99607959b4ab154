// Readers served by pcsc-lite. The port is a PC/SC context and the readers
// connected when it opened; each read finds the first of them that holds a
// card, asks the card for its UID with GET DATA and lets go of it again.
#ifndef PREADCARD_PCSC_READER_H
#define PREADCARD_PCSC_READER_H

#include <PCSC/winscard.h>

#include <cstdint>
#include <string>
#include <vector>

#include "backend.h"

namespace preadcard {

class PcscReader : public Backend {
  public:
    // `name_part` chooses the first reader whose name contains it; empty
    // means any reader.
    explicit PcscReader(std::string name_part) : name_part_(std::move(name_part)) {}
    ~PcscReader() override;

    bool Open(int32_t *port) override;
    bool Read(uint32_t *card_number, uint32_t *uid_length) override;
    bool Close() override;

  private:
    bool EstablishContext(int32_t *port);
    void ReleaseContext();
    // Keeps, of the listed readers, those that reads may use, and writes the
    // 1-based list number of the first one, or a port failure value.
    bool ChooseReaders(const std::vector<std::string> &all, int32_t *port);
    // GET DATA on a connected card, then disconnect.
    bool ReadCard(SCARDHANDLE card, DWORD protocol, uint32_t *card_number, uint32_t *uid_length);

    std::string name_part_;
    SCARDCONTEXT context_ = 0;
    std::vector<std::string> readers_;  // the port's readers, in list order
    bool has_context_ = false;
};

}  // namespace preadcard

#endif
