// A helper program that a test starts and steers through its standard input
// and output, and that ends with the test if the test dies.
#ifndef ZELVIK_TESTS_CHILD_PROCESS_H
#define ZELVIK_TESTS_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace harness {

struct ChildProcess {
    pid_t pid = -1;
    int to_child = -1;    // its standard input
    int from_child = -1;  // its standard output
};

// Starts `path` with `args` (without argv[0]); pid stays -1 on failure.
ChildProcess StartChild(const char *path, const std::vector<std::string> &args);

// One line of the child's output, without its newline; "" at its end.
std::string ReadLine(int fd);

// Runs a shell command and returns what it wrote; its exit status goes to
// `status` when given.
std::string CommandOutput(const std::string &command, int *status = nullptr);

}  // namespace harness

#endif
