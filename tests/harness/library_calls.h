// The library's open and read calls as the library tests make them: outputs
// start as markers, so that a call that writes nothing shows.
#ifndef ZELVIK_TESTS_LIBRARY_CALLS_H
#define ZELVIK_TESTS_LIBRARY_CALLS_H

#include <gtest/gtest.h>

#include <cstdint>

#include "preadcard/preadcard.h"

namespace library {

struct Read {
    bool ok;
    uint32_t number;
    uint32_t extra;
};

inline Read ReadCard() {
    Read read{false, 0xEEEEEEEE, 0xEEEEEEEE};
    read.ok = ReadIdCard(&read.number, &read.extra) != 0;
    return read;
}

// Opens the port, expecting it to open (or not); returns the port value.
inline int32_t OpenPort(bool expect_ok = true) {
    int32_t port = 99;
    EXPECT_EQ(GetReadCardPort(&port) != 0, expect_ok) << "port value " << port;
    return port;
}

}  // namespace library

#endif
