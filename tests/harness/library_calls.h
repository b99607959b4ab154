// The library's open and read calls as the library tests make them: outputs
// start as markers, so that a call that writes nothing shows.
#ifndef ZELVIK_TESTS_LIBRARY_CALLS_H
#define ZELVIK_TESTS_LIBRARY_CALLS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "preadcard/preadcard.h"

namespace library {

struct Read {
    bool ok;
    uint32_t number;
    uint32_t extra;
    PreadcardCardInfo info;  // ReadIdCardInfo's, where it was asked too
};

// Reads with ReadIdCard; then, unless `once`, again with ReadIdCardInfo,
// which must give the same success, number and UID length (the card and
// reader stay as they are between the two).
inline Read ReadCard(bool once = false) {
    Read read{false, 0xEEEEEEEE, 0xEEEEEEEE, {}};
    read.ok = ReadIdCard(&read.number, &read.extra) != 0;
    if (!once) {
        std::memset(&read.info, 0xEE, sizeof(read.info));
        read.info.size = sizeof(read.info);
        const bool ok = ReadIdCardInfo(&read.info) != 0;
        EXPECT_EQ(ok, read.ok) << "ReadIdCardInfo's result";
        EXPECT_EQ(read.info.card_number, read.number) << "ReadIdCardInfo's number";
        if (read.extra != 0xEEEEEEEE) {
            EXPECT_EQ(read.info.uid_length, read.extra) << "ReadIdCardInfo's UID length";
        }
        EXPECT_EQ(read.info.size, sizeof(read.info));
        EXPECT_EQ(ok, read.info.outcome == PREADCARD_OUTCOME_NUMBER ||
                          read.info.outcome == PREADCARD_OUTCOME_NO_CARD);
    }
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
