#include "tools/plain_number.h"

#include <cmath>
#include <cstdlib>

namespace zelvik {

std::optional<double> ParsePlainDecimal(const std::string &text, double max) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
        return std::nullopt;
    }
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || value < 0 || value > max) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zelvik
