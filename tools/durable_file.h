// Files that are there, whole, after a crash or a power cut: what the
// spool of events keeps (spool.h). The platform's own calls, one file per
// platform (durable_file_posix.cpp).
#ifndef ZELVIK_TOOLS_DURABLE_FILE_H
#define ZELVIK_TOOLS_DURABLE_FILE_H

#include <cstddef>
#include <memory>
#include <string>

namespace zelvik {

// Makes `dir` (and its parents) where it is missing, the last open to its
// owner alone; false, with why, where it cannot, or where it is not this
// user's or others may write it (as ssh's StrictModes refuses a folder):
// anything planted there would be sent as this desk's own.
bool MakePrivateDirectory(const std::string &dir, std::string *why);

// Writes `bytes` as dir/name: a temporary file in `dir` (made new, never
// through a link) synced, renamed over the name, and the folder synced, so
// that after a crash the file is either the old one or the new one, whole.
// False, with why (naming the folder, not the file), where any step failed
// (nothing then replaced).
bool WriteDurably(const std::string &dir, const std::string &name, const std::string &bytes,
                  std::string *why);

// Writes `bytes` over the start of dir/name, which is there already and no
// shorter, in place and synced: it needs no new room on the disk, so that
// a full disk cannot stop it. False, with why, where it cannot (the file
// missing, shorter, or not a file).
bool OverwriteInPlace(const std::string &dir, const std::string &name, const std::string &bytes,
                      std::string *why);

// The content of the regular file `path`, read through no link, of at most
// `most` bytes; false, with why, where it is none of that.
bool ReadRegularFile(const std::string &path, size_t most, std::string *bytes, std::string *why);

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
