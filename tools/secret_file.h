// Secrets read from a file, never from the command line, where any user's
// process list would show them.
#ifndef ZELVIK_TOOLS_SECRET_FILE_H
#define ZELVIK_TOOLS_SECRET_FILE_H

#include <string>

namespace zelvik {

// The file's content, one trailing "\n" (or "\r\n") left out; false, with
// why, where it cannot be read, is empty, is not a regular file, or every
// user may read it (its group may: root:preadcard 0640, as a service's is).
bool ReadSecretFile(const std::string &path, std::string *secret, std::string *why);

}  // namespace zelvik

#endif
