// The signature of a webhook's body, as the receiving server checks it.
#ifndef ZELVIK_TOOLS_SIGNATURE_H
#define ZELVIK_TOOLS_SIGNATURE_H

#include <string>

namespace zelvik {

// HMAC-SHA256 of `body` under `key`, as 64 lowercase hex digits.
std::string HmacSha256Hex(const std::string &key, const std::string &body);

}  // namespace zelvik

#endif
