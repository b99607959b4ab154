/*
 * Runs the vpn532 program as a child process, with one pipe to its input and one from its output,
 * so that a test can drive it line by line. Start forks it and waits for its "ready" line. After
 * that Command sends one line and collects what comes back until "ok", and FieldOn and Selects
 * interpret those answers. Stop ends the child by closing its input, then removes the link and its
 * folder. A second Start needs a Stop in between, because pid_ marks a running child.
 */
#include "nfc_harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#ifndef VPN532_PATH
#error "VPN532_PATH must name the vpn532 program"
#endif

namespace harness {

void VirtualPn532::Start(const std::string &uid_hex) {
    ASSERT_LT(pid_, 0);
    char folder[] = "/tmp/zelvik-pn532.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    link_ = folder_ + "/ttyPN532";
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its device along
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(VPN532_PATH, "vpn532", "--link", link_.c_str(), "--uid",
              uid_hex.empty() ? "04030201" : uid_hex.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // While the parent held its own copy of out[1], ReadLine would wait forever after the child's
    // exit instead of seeing the end of input.
    close(in[0]);
    close(out[1]);
    to_device_ = in[1];
    from_device_ = out[0];
    ASSERT_EQ(ReadLine(), "ready");
    if (uid_hex.empty()) {
        Command("nocard");
    }
}

std::string VirtualPn532::ReadLine() {
    std::string line;
    char c;
    while (read(from_device_, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

std::vector<std::string> VirtualPn532::Command(const std::string &line) {
    std::vector<std::string> said;
    const std::string text = line + "\n";
    EXPECT_EQ(write(to_device_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    for (;;) {
        const std::string answer = ReadLine();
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
    // sizeof counts the terminating NUL, so the offset is 8: in "selects 3" it skips the word and
    // the space, and atoi starts at "3".
    return said.size() == 1 ? std::atoi(said[0].c_str() + sizeof("selects")) : -1;
}

void VirtualPn532::Stop() {
    if (pid_ <= 0) {
        return;
    }
    close(to_device_);  // vpn532 leaves when its input ends
    int status;
    waitpid(pid_, &status, 0);
    close(from_device_);
    pid_ = -1;
    unlink(link_.c_str());
    rmdir(folder_.c_str());
}

}  // namespace harness
