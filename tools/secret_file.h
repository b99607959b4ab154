// Secrets read from a file, never from the command line, where any user's
// process list would show them.
#ifndef ZELVIK_TOOLS_SECRET_FILE_H
#define ZELVIK_TOOLS_SECRET_FILE_H

#include <string>

namespace zelvik {

// The file's content, a trailing newline (or CR LF) left out; false, with
// why, where it cannot be read or is empty.
bool ReadSecretFile(const std::string &path, std::string *secret, std::string *why);

}  // namespace zelvik

#endif
