// Files that are there, whole, after a crash or a power cut: what the
// spool of events keeps (spool.h). The platform's own calls, one file per
// platform (durable_file_posix.cpp).
#ifndef ZELVIK_TOOLS_DURABLE_FILE_H
#define ZELVIK_TOOLS_DURABLE_FILE_H

#include <memory>
#include <string>

namespace zelvik {

// Makes `dir` (and its parents) where it is missing, the last open to its
// owner alone; false, with why, where it cannot.
bool MakePrivateDirectory(const std::string &dir, std::string *why);

// Writes `bytes` as dir/name: a temporary file in `dir` synced, renamed
// over the name, and the folder synced, so that after a crash the file is
// either the old one or the new one, whole. False, with why, where any
// step failed (nothing then replaced).
bool WriteDurably(const std::string &dir, const std::string &name, const std::string &bytes,
                  std::string *why);

// A folder held by this process alone while the lock lives.
class DirectoryLock {
  public:
    virtual ~DirectoryLock() = default;
};

// Holds `dir` (through its file "lock"); nullptr, with why, where another
// process holds it or the lock cannot be made.
std::unique_ptr<DirectoryLock> LockDirectory(const std::string &dir, std::string *why);

}  // namespace zelvik

#endif
