/*
 * Runs the vpn532 program as a child in a scratch folder of its own and talks to it in lines: a
 * command goes down one pipe, and the lines up to "ok" come back on the other. Start must succeed
 * before any command, and Stop ends the child and removes the folder.
 */
#include "nfc_harness.h"

#include "child_process.h"
#include "scratch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#ifndef VPN532_PATH
#error "VPN532_PATH must name the vpn532 program"
#endif

namespace harness {

void VirtualPn532::Start(const std::string &uid_hex) {
    ASSERT_LT(pid_, 0);
    std::vector<char> scratch = ScratchTemplate("zelvik-pn532");
    char *folder = scratch.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    link_ = folder_ + "/ttyPN532";
    // The program gets a UID in either case; for an empty one, the "nocard" command below takes
    // that card away again.
    const ChildProcess child =
        StartChild(VPN532_PATH, {"--link", link_, "--uid", uid_hex.empty() ? "04030201" : uid_hex});
    ASSERT_GE(child.pid, 0);
    pid_ = child.pid;
    to_device_ = child.to_child;
    from_device_ = child.from_child;
    ASSERT_EQ(ReadLine(from_device_), "ready");
    if (uid_hex.empty()) {
        Command("nocard");
    }
}

std::vector<std::string> VirtualPn532::Command(const std::string &line) {
    std::vector<std::string> said;
    const std::string text = line + "\n";
    EXPECT_EQ(write(to_device_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    for (;;) {
        const std::string answer = ReadLine(from_device_);
        // ReadLine gives "" at the end of the output, so an empty line ends the wait instead of
        // looping forever.
        if (answer.empty()) {
            ADD_FAILURE() << "vpn532 ended";
            break;
        }
        if (answer == "ok") {
            break;
        }
        said.push_back(answer);
    }
    return said;
}

bool VirtualPn532::FieldOn() {
    const auto said = Command("field");
    return said.size() == 1 && said[0] == "field on";
}

int VirtualPn532::Selects() {
    const auto said = Command("count");
    // sizeof counts the literal's NUL, which makes up for the space: in "selects 3" it skips 8
    // characters and lands on the 3.
    return said.size() == 1 ? std::atoi(said[0].c_str() + sizeof("selects")) : -1;
}

void VirtualPn532::Stop() {
    // Makes the destructor's call harmless after an explicit Stop, or when no child was started.
    if (pid_ <= 0) {
        return;
    }
    // vpn532 leaves when its input ends; the signal ends it too when
    // another process still holds that input open.
    close(to_device_);
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    close(from_device_);
    pid_ = -1;
    // The link goes first, since rmdir removes only an empty folder.
    unlink(link_.c_str());
    rmdir(folder_.c_str());
}

void HideAttachedNfcDevices() {
    unsetenv("LIBNFC_DEVICE");
    unsetenv("LIBNFC_DEFAULT_DEVICE");
    setenv("LIBNFC_AUTO_SCAN", "false", 1);
}

bool MachineConfiguresNfcDevice() {
    return CommandOutput("LIBNFC_AUTO_SCAN=false nfc-scan-device 2>&1")
               .find("NFC device(s) found") != std::string::npos;
}

}  // namespace harness
