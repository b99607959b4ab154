// Durable files on Linux and other POSIX systems: fsync on the file and on
// its folder, rename(2) to replace, flock(2) to hold a folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/durable_file.h"

namespace zelvik {

namespace {

std::string Failed(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Writes all of `bytes` to `fd`, and syncs it.
bool WriteAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return fsync(fd) == 0;
}

bool SyncDirectory(const std::string &dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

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
    std::filesystem::create_directories(dir, error);
    if (error) {
        *why = "cannot make " + dir + ": " + error.message();
        return false;
    }
    struct stat status {};
    if (stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        *why = dir + " is not a folder";
        return false;
    }
    if ((status.st_mode & 077) != 0 && status.st_uid == geteuid()) {
        chmod(dir.c_str(), status.st_mode & 0700);  // card numbers: the owner's alone
    }
    return true;
}

bool WriteDurably(const std::string &dir, const std::string &name, const std::string &bytes,
                  std::string *why) {
    const std::string path = dir + "/" + name;
    const std::string temporary = dir + "/.tmp-" + name;
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = Failed("cannot write", temporary);
        return false;
    }
    if (!WriteAll(fd, bytes)) {
        *why = Failed("cannot write", temporary);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    close(fd);
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        *why = Failed("cannot write", path);
        unlink(temporary.c_str());
        return false;
    }
    if (!SyncDirectory(dir)) {
        *why = Failed("cannot sync", dir);
        return false;
    }
    return true;
}

std::unique_ptr<DirectoryLock> LockDirectory(const std::string &dir, std::string *why) {
    const std::string path = dir + "/lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = Failed("cannot open", path);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *why = errno == EWOULDBLOCK ? dir + " is in use by another preadcard-read"
                                    : Failed("cannot lock", path);
        close(fd);
        return nullptr;
    }
    return std::make_unique<FlockLock>(fd);
}

}  // namespace zelvik
