// Durable files on Linux and other POSIX systems: fsync on the file and on
// its folder, rename(2) to replace, flock(2) to hold a folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/durable_file.h"

namespace zelvik {

namespace {

// Reads errno when called, so callers build the message before close or unlink can change it.
std::string Failed(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Writes all of `bytes` to `fd` at `offset`, and syncs it.
bool WriteAll(int fd, const std::string &bytes, off_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may take fewer bytes than asked: if it takes 4096 of 10000, the next round starts
        // 4096 further on in both buffer and file.
        const ssize_t wrote =
            pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A return of 0 sets no errno; without EIO the caller's message would carry some
            // earlier error.
            if (wrote == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    // WriteDurably must not rename before the bytes are on the disk, or a crash could leave the
    // new name on an empty file.
    return fsync(fd) == 0;
}

// A rename changes the folder, not the file, so the file's own fsync does not keep the new name
// through a power cut.
bool SyncDirectory(const std::string &dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// A new file that nobody else made: never one planted there, nor a link.
int CreateNew(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // unlink takes away a link itself, not what it points to. There is one more try; if that fails
    // too, -1 goes back with errno set.
    if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0) {
        // Our own write that a crash cut short (the folder is ours alone).
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    return fd;
}

// Owns the descriptor that LockDirectory opened. Closing it gives up the flock; the file "lock"
// stays on the disk, and its presence alone holds nothing.
class FlockLock : public DirectoryLock {
  public:
    explicit FlockLock(int fd) : fd_(fd) {}
    ~FlockLock() override { close(fd_); }

  private:
    const int fd_;
};

}  // namespace

bool MakePrivateDirectory(const std::string &dir, std::string *why) {
    std::error_code error;
    const std::filesystem::path path(dir);
    if (path.has_parent_path()) {
        // Parents get the ordinary mode under the umask; only the last folder is made 0700. If a
        // parent cannot be made, mkdir below fails and gives the reason.
        std::filesystem::create_directories(path.parent_path(), error);
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = Failed("cannot make", dir);
        return false;
    }
    struct stat status {};
    if (stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        *why = dir + " is not a folder";
        return false;
    }
    if (status.st_uid != geteuid()) {
        *why = dir + " belongs to another user (uid " + std::to_string(status.st_uid) +
               "): what others put there would be sent as this desk's own";
        return false;
    }
    // The write bits of group and others: 0775 & 022 is 020, refused; 0755 & 022 is 0, so it goes
    // on and is narrowed to 0700 below.
    if ((status.st_mode & 022) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(status.st_mode & 07777));
        *why = dir + " may be written by others (mode " + mode +
               "): what they put there would be sent as this desk's own; chmod 700 it";
        return false;
    }
    if ((status.st_mode & 077) != 0) {
        chmod(dir.c_str(), status.st_mode & 0700);  // card numbers: the owner's alone
    }
    return true;
}

bool WriteDurably(const std::string &dir, const std::string &name, const std::string &bytes,
                  std::string *why) {
    const std::string path = dir + "/" + name;
    // In the same folder, so that rename stays within one file system and replaces in one step.
    // CreateNew removes a leftover of this name, so two writes of one name must not overlap.
    const std::string temporary = dir + "/.tmp-" + name;
    const int fd = CreateNew(temporary);
    if (fd < 0) {
        *why = Failed("cannot write in", dir);
        return false;
    }
    if (!WriteAll(fd, bytes, 0)) {
        *why = Failed("cannot write in", dir);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    close(fd);
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        *why = Failed("cannot write in", dir);
        unlink(temporary.c_str());
        return false;
    }
    if (!SyncDirectory(dir)) {
        *why = Failed("cannot sync", dir);
        return false;
    }
    return true;
}

bool OverwriteInPlace(const std::string &dir, const std::string &name, const std::string &bytes,
                      std::string *why) {
    const std::string path = dir + "/" + name;
    // Without O_CREAT a missing file is an error, and without O_TRUNC the bytes past the new ones
    // stay: 10 bytes over a file of 100 leave the last 90.
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = Failed("cannot write", path);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < static_cast<off_t>(bytes.size())) {
        *why = path + " is not a file of " + std::to_string(bytes.size()) + " bytes";
        close(fd);
        return false;
    }
    // Unlike WriteDurably's rename this is not one step: a crash midway can leave new bytes
    // followed by old ones.
    const bool written = WriteAll(fd, bytes, 0);
    if (!written) {
        *why = Failed("cannot write", path);
    }
    close(fd);
    return written;
}

bool ReadRegularFile(const std::string &path, size_t most, std::string *bytes, std::string *why) {
    // O_NONBLOCK keeps open from waiting for a writer where the path is a named pipe; the S_ISREG
    // test then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP ? "a link" : std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool good = fstat(fd, &status) == 0;
    if (!good || !S_ISREG(status.st_mode)) {
        *why = good ? "not a file" : std::strerror(errno);
        close(fd);
        return false;
    }
    if (status.st_size > static_cast<off_t>(most)) {
        *why = "larger than " + std::to_string(most) + " bytes";
        close(fd);
        return false;
    }
    bytes->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *why = std::strerror(errno);
            good = false;
            break;
        }
        // Counted again here because the file can grow after fstat. With `most` at 5000, reads of
        // 4096 and 904 pass; 4096 and 905 are refused, and `bytes` keeps the first 4096.
        if (got == 0 || bytes->size() + static_cast<size_t>(got) > most) {
            good = got == 0;
            if (!good) {
                *why = "larger than " + std::to_string(most) + " bytes";
            }
            break;
        }
        bytes->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return good;
}

std::unique_ptr<DirectoryLock> LockDirectory(const std::string &dir, std::string *why) {
    const std::string path = dir + "/lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = Failed("cannot open", path);
        return nullptr;
    }
    // LOCK_NB fails at once instead of waiting for the holder. The kernel drops a flock with its
    // last descriptor, so a crashed process leaves no stale lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *why = errno == EWOULDBLOCK ? dir + " is in use by another preadcard-read"
                                    : Failed("cannot lock", path);
        close(fd);
        return nullptr;
    }
    return std::make_unique<FlockLock>(fd);
}

}  // namespace zelvik
