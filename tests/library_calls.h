// The library's open and read calls as the library tests make them: outputs
// start as markers, so that a call that writes nothing shows.
#ifndef ZELVIK_TESTS_LIBRARY_CALLS_H
#define ZELVIK_TESTS_LIBRARY_CALLS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/uObj.h"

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

// libnfc looks for devices on the machine's USB and PC/SC readers too; a
// test sees only the devices that it starts itself, whatever is plugged in.
inline void HideAttachedNfcDevices() {
    unsetenv("LIBNFC_DEVICE");
    unsetenv("LIBNFC_DEFAULT_DEVICE");
    setenv("LIBNFC_AUTO_SCAN", "false", 1);
}

// A device that the machine's libnfc configuration (/etc/nfc) names cannot be
// hidden that way: a test that needs libnfc to find nothing skips there.
inline bool MachineConfiguresNfcDevice() {
    FILE *pipe = popen("LIBNFC_AUTO_SCAN=false nfc-scan-device 2>&1", "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    return output.find("NFC device(s) found") != std::string::npos;
}

}  // namespace library

#endif
