#include "tools/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelvik {

namespace {

constexpr off_t kMostSecretBytes = 64 * 1024;

}  // namespace

bool ReadSecretFile(const std::string &path, std::string *secret, std::string *why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMostSecretBytes) {
        *why = path + " is not a file of a secret";
        close(fd);
        return false;
    }
    if ((status.st_mode & S_IROTH) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(status.st_mode & 07777));
        *why = path + " may be read by every user (mode " + mode + "): chmod o-r it";
        close(fd);
        return false;
    }
    secret->clear();
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            secret->append(buffer, static_cast<size_t>(got));
        }
    }
    const int error = errno;
    close(fd);
    if (got < 0) {
        *why = "cannot read " + path + ": " + std::strerror(error);
        return false;
    }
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
