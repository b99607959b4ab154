// A simulated reader for trying the tool without hardware: one reader with
// one card that never leaves it.
#ifndef PREADCARD_SIM_READER_H
#define PREADCARD_SIM_READER_H

#include <cstdint>

#include "backend.h"

namespace preadcard {

class SimReader : public Backend {
  public:
    explicit SimReader(uint32_t card_number) : card_number_(card_number) {}

    bool Open(int32_t *port) override;
    bool Read(uint32_t *card_number, uint32_t *uid_length) override;
    bool Close() override;

  private:
    uint32_t card_number_;
    bool open_ = false;
};

}  // namespace preadcard

#endif
