#include "tools/secret_file.h"

#include <fstream>
#include <sstream>

namespace zelvik {

bool ReadSecretFile(const std::string &path, std::string *secret, std::string *why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    *secret = text.str();
    if (!secret->empty() && secret->back() == '\n') {
        secret->pop_back();
        if (!secret->empty() && secret->back() == '\r') {
            secret->pop_back();
        }
    }
    if (secret->empty()) {
        *why = path + " is empty";
        return false;
    }
    return true;
}

}  // namespace zelvik
