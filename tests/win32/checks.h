// A small check library for the Win32 test programs, which run under Wine
// where no test framework of Debian's is built for Windows.
#ifndef ZELVIK_TESTS_WIN32_CHECKS_H
#define ZELVIK_TESTS_WIN32_CHECKS_H

#include <cstdio>
#include <string>

namespace checks {

// Counts passed and failed checks and turns the totals into a process exit code. The CheckEqual
// overloads compare two values, put both into the message and hand the result to Check, which does
// the counting. Being inline, the two counters are shared by all source files of a program, so
// Summary belongs after the last check.
inline int g_failures = 0;
inline int g_passes = 0;

// Encodes each unit in one, two or three bytes by its size: U+8BFB becomes E8 AF BB.
inline std::string Utf8(const std::wstring &text) {
    std::string out;
    for (wchar_t c : text) {
        const unsigned u = static_cast<unsigned>(c);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

inline void Check(bool ok, const std::string &what) {
    if (ok) {
        ++g_passes;
    } else {
        ++g_failures;
        std::printf("FAIL: %s\n", what.c_str());
        // Flushed at once so that the message survives if the program later crashes or hangs.
        std::fflush(stdout);
    }
}

inline void CheckEqual(const std::wstring &actual, const std::wstring &expected,
                       const std::string &what) {
    Check(actual == expected,
          what + ": got \"" + Utf8(actual) + "\", expected \"" + Utf8(expected) + "\"");
}

inline void CheckEqual(const std::string &actual, const std::string &expected,
                       const std::string &what) {
    Check(actual == expected, what + ": got \"" + actual + "\", expected \"" + expected + "\"");
}

inline void CheckEqual(long actual, long expected, const std::string &what) {
    Check(actual == expected,
          what + ": got " + std::to_string(actual) + ", expected " + std::to_string(expected));
}

inline int Summary(const char *name) {
    std::printf("%s: %d checks passed, %d failed\n", name, g_passes, g_failures);
    // A run without a single passed check counts as failed, so a program that tested nothing can't
    // look successful.
    return g_failures == 0 && g_passes > 0 ? 0 : 1;
}

}  // namespace checks

#endif
