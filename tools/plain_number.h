// Numbers as preadcard-read's options take them: plain decimals only.
#ifndef ZELVIK_TOOLS_PLAIN_NUMBER_H
#define ZELVIK_TOOLS_PLAIN_NUMBER_H

#include <optional>
#include <string>

namespace zelvik {

// A plain decimal number from 0 to `max` ("12", "0.5"), or nothing: nan,
// inf, -1, 1e3, 0x10, 1s, " 1" and the empty text are refused.
std::optional<double> ParsePlainDecimal(const std::string &text, double max);

}  // namespace zelvik

#endif
