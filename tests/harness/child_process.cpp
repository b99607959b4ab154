#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

namespace harness {

ChildProcess StartChild(const char *path, const std::vector<std::string> &args) {
    ChildProcess child;
    // Close-on-exec: a process that a harness starts later (pcscd, say)
    // must not hold this child's pipes open, or the child never sees the
    // end of its input. dup2 below clears the flag on the child's own ends.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        return child;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return child;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path));
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its helpers along
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execv(path, argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (child.pid < 0) {
        close(in[1]);
        close(out[0]);
        return child;
    }
    child.to_child = in[1];
    child.from_child = out[0];
    return child;
}

std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

std::string CommandOutput(const std::string &command, int *status) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return output;
    }
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    const int result = pclose(pipe);
    if (status != nullptr) {
        *status = result;
    }
    return output;
}

}  // namespace harness
