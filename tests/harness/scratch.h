// Scratch files of a test: under $TMPDIR (CTest points it into the build
// folder), else /tmp. Never /tmp by name: a machine whose /tmp is a small
// tmpfs fills it when many tests run at once.
#ifndef ZELVIK_TESTS_HARNESS_SCRATCH_H
#define ZELVIK_TESTS_HARNESS_SCRATCH_H

#include <cstdlib>
#include <string>
#include <vector>

namespace harness {

// A template for mkstemp or mkdtemp: "$TMPDIR/NAME-XXXXXX", as a writable
// buffer with its NUL.
inline std::vector<char> ScratchTemplate(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    const std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + name + "-XXXXXX";
    return std::vector<char>(path.c_str(), path.c_str() + path.size() + 1);
}

}  // namespace harness

#endif
