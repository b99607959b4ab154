/*
 * Starts a real pcscd and virtual card programs, and holds the test back until each change shows
 * through the PC/SC client calls. Pcscd::Start must come before VirtualCard::Start, because a card
 * counts as started only once WaitForCard sees it through pcscd. Each object owns its child
 * through pid_, -1 meaning none, so Start needs a stopped object and a second Stop does nothing.
 */
#include "pcsc_harness.h"

#include "child_process.h"

#include <PCSC/winscard.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#ifndef VCARD_PATH
#error "VCARD_PATH must name the vcard program"
#endif

namespace harness {

const char kSlot0[] = "Virtual PCD 00 00";
const char kSlot1[] = "Virtual PCD 00 01";
const char kSecurityKeyAtr[] = "3BFD1300008131FE158073C021C057597562694B657940";

// Does not check its argument: `slot` must be 0 to 3, as VirtualCard::Start asserts.
const char *SlotReader(int slot) {
    static const char *const kReaders[] = {kSlot0, kSlot1, "Plugged PCD 00 00",
                                           "Plugged PCD 00 01"};
    return kReaders[slot];
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(15);

// Gives -1 when no pcscd lets this process in and 0 when one answers without readers; Pcscd::Start
// relies on that difference.
int CountReaders() {
    SCARDCONTEXT context;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return -1;
    }
    DWORD size = 0;
    int count = 0;
    // Without a buffer, the call only tells the size needed.
    const LONG rv = SCardListReaders(context, nullptr, nullptr, &size);
    if (rv == SCARD_S_SUCCESS) {
        std::vector<char> names(size);
        SCardListReaders(context, nullptr, names.data(), &size);
        // The names lie end to end and an empty one closes the list: "A\0B\0\0" counts 2.
        for (const char *p = names.data(); *p != '\0'; p += std::strlen(p) + 1) {
            ++count;
        }
    }
    SCardReleaseContext(context);
    return count;
}

bool SocketExists() {
    struct stat info;
    return stat("/run/pcscd/pcscd.comm", &info) == 0;
}

}  // namespace

bool PcscdAsksPolkit() {
    return system(PCSCD_PATH " --help 2>&1 | grep -q -- --disable-polkit") == 0;
}

void Pcscd::Start(const std::string &config_dir, int readers, bool refused) {
    ASSERT_LT(pid_, 0);
    ASSERT_LT(CountReaders(), 0) << "another pcscd serves this machine; stop it first "
                                    "(systemctl stop pcscd.socket pcscd)";
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        // In a process group of its own, pcscd does not get the signals that a terminal sends to
        // the test's group, such as Ctrl-C's.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its pcscd along
        if (refused) {
            // Set after the fork, so the test's own environment stays as it was.
            setenv("ZELVIK_PCSCD_POLKIT", "refuse", 1);
        }
        execl(PCSCD_PATH, "pcscd", "--foreground", "--error", "--config", config_dir.c_str(),
              static_cast<char *>(nullptr));
        // Leaves without running the test program's exit handlers; the parent's waitpid below then
        // reports the early end.
        _exit(127);
    }
    const auto deadline = Clock::now() + kPatience;
    // A pcscd that refuses every client can only be seen by its socket.
    while (refused ? !SocketExists() : CountReaders() != readers) {
        int status;
        // With WNOHANG, 0 means that the child is still running.
        ASSERT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "pcscd ended at start";
        ASSERT_LT(Clock::now(), deadline) << "pcscd did not list " << readers << " readers";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Waits for the child after the signal, so that no zombie is left and pid_ can be cleared for
// another Start.
bool Pcscd::End(int signal) {
    if (pid_ <= 0) {
        return false;
    }
    kill(pid_, signal);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return true;
}

void Pcscd::Kill() {
    End(SIGKILL);  // leaves its socket behind; the next pcscd removes it
}

void Pcscd::Stop() {
    if (!End(SIGTERM)) {
        return;
    }
    const auto deadline = Clock::now() + kPatience;
    // The process is already gone here; this waits for its socket file too, and gives up quietly
    // at the deadline.
    while (SocketExists() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void VirtualCard::Start(int slot, const std::string &uid_hex, const std::string &atr_hex) {
    ASSERT_LT(pid_, 0);
    ASSERT_TRUE(slot >= 0 && slot < 4);
    slot_ = slot;
    // Slots 2 and 3 are slots 0 and 1 of the other reader: 3 passes "--slot 1", while slot_ keeps
    // 3 for the reader's name.
    std::vector<std::string> arguments = {"--slot", std::to_string(slot % 2), "--uid", uid_hex};
    if (!atr_hex.empty()) {
        arguments.insert(arguments.end(), {"--atr", atr_hex});
    }
    const ChildProcess child = StartChild(VCARD_PATH, arguments);
    ASSERT_GE(child.pid, 0);
    pid_ = child.pid;
    to_card_ = child.to_child;
    from_card_ = child.from_child;
    WaitPresent(true);
}

void VirtualCard::Command(const std::string &line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(to_card_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::string answer;
    // Lines before "ok" are dropped; an empty one means that the card's output ended.
    do {
        answer = ReadLine(from_card_);
        ASSERT_FALSE(answer.empty()) << "vcard ended";
    } while (answer != "ok");
}

void VirtualCard::WaitPresent(bool present) {
    WaitForCard(SlotReader(slot_), present);
}

void VirtualCard::Stop() {
    if (pid_ <= 0) {
        return;
    }
    close(to_card_);  // vcard leaves when its input ends and it is away
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    close(from_card_);
    pid_ = -1;
}

void WaitForCard(const char *reader, bool present) {
    SCARDCONTEXT context;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context),
              SCARD_S_SUCCESS);
    SCARD_READERSTATE state{};
    state.szReader = reader;
    // UNAWARE makes the first call return the present state at once, so a state already reached
    // costs no wait.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const auto deadline = Clock::now() + kPatience;
    bool reached = false;
    while (Clock::now() < deadline) {
        SCardGetStatusChange(context, 100, &state, 1);
        // A mute card counts as absent, so waiting for a card goes on until it has answered its
        // reset.
        const bool has_card = (state.dwEventState & SCARD_STATE_PRESENT) != 0 &&
                              (state.dwEventState & SCARD_STATE_MUTE) == 0;
        if (has_card == present) {
            reached = true;
            break;
        }
        // Handing the state back lets the next call sleep until a change or 100 ms, instead of
        // returning at once each time.
        state.dwCurrentState = state.dwEventState;
    }
    // Released before the assertion, which returns from the function when it fails.
    SCardReleaseContext(context);
    ASSERT_TRUE(reached) << reader << (present ? " never saw the card" : " kept the card");
}

}  // namespace harness
