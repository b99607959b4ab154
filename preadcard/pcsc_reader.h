// Readers served by pcsc-lite. The port is a PC/SC context; each read finds
// the reader that holds a card, asks the card for its UID with GET DATA and
// lets go of the card again.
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
    // The readers that reads may use, in the order PC/SC lists them, and
    // the 1-based list number of the first one. Writes a port failure value.
    bool UsableReaders(std::vector<std::string> *readers, int32_t *port);
    bool ReadFromReader(const std::string &reader, uint32_t *card_number, uint32_t *uid_length);

    std::string name_part_;
    SCARDCONTEXT context_ = 0;
    bool has_context_ = false;
};

}  // namespace preadcard

#endif
