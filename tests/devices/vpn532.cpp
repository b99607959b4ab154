// A virtual PN532 NFC controller on a pseudo-terminal, as a PN532 board on
// a USB-serial adapter shows itself: libnfc's pn532_uart driver talks to it
// as to the real chip.
//
//   vpn532 --link PATH [--uid HEX]
//
// It makes a pseudo-terminal, points the symbolic link PATH at its terminal
// side (as udev's /dev/serial/by-id links do) and prints "ready". Then it
// answers the PN532 serial frames that arrive: normal and extended
// information frames (00 00 FF LEN LCS TFI ... DCS 00) with an ACK frame and
// a response frame, and it ignores the host's ACK (an abort). It implements
// the commands that libnfc sends to open a device and read a card's UID:
// Diagnose (communication test), GetFirmwareVersion (PN532 v1.6),
// GetGeneralStatus, ReadRegister and WriteRegister (a register file that
// keeps what is written), SetParameters, SAMConfiguration, PowerDown,
// RFConfiguration (the RF field and time-outs), InListPassiveTarget (a card
// of ISO/IEC 14443 type A at 106 kbps; other modulations find nothing),
// InCommunicateThru (no target answers), InDeselect and InRelease. Any other
// command gets the PN532's syntax error frame.
//
// Lines on standard input change what it does next:
//   uid HEX   a card with this UID (4, 7 or 10 bytes) lies in the field
//   nocard    the field is empty
//   broken    the next response frame has a wrong data checksum
//   silent    no more answers, not even ACK frames, until "wake"
//   wake      answers again
//   gone      the device disappears: the terminal closes, the link goes
//   back      the device comes back at the same link
//   field     prints "field on" or "field off" before its "ok"
//   count     prints "selects N": how many InListPassiveTarget so far
//   quit
// It answers each line with "ok" once done.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "hex.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kHostToPn532 = 0xD4;
constexpr uint8_t kPn532ToHost = 0xD5;
const Bytes kAck = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
const Bytes kSyntaxError = {0x00, 0x00, 0xFF, 0x01, 0xFF, 0x7F, 0x81, 0x00};

class Pn532 {
  public:
    explicit Pn532(std::string link) : link_(std::move(link)) {}

    bool Appear() {
        int terminal = -1;
        char name[256];
        if (openpty(&controller_, &terminal, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            return false;
        }
        termios raw;
        tcgetattr(terminal, &raw);
        cfmakeraw(&raw);
        tcsetattr(terminal, TCSANOW, &raw);
        // Held open so that the controller side stays up between the host's
        // opens of the terminal.
        terminal_ = terminal;
        unlink(link_.c_str());
        if (symlink(name, link_.c_str()) != 0) {
            std::perror("symlink");
            return false;
        }
        input_.clear();
        return true;
    }

    void Disappear() {
        unlink(link_.c_str());
        if (controller_ >= 0) {
            close(controller_);
            close(terminal_);
        }
        controller_ = terminal_ = -1;
        input_.clear();
    }

    int fd() const { return controller_; }

    // Reads what the host sent and answers every whole frame in it.
    void Serve() {
        uint8_t buffer[512];
        const ssize_t n = read(controller_, buffer, sizeof(buffer));
        if (n <= 0) {
            return;
        }
        input_.insert(input_.end(), buffer, buffer + n);
        while (TakeFrame()) {
        }
    }

    Bytes uid = {0x04, 0x03, 0x02, 0x01};
    bool card = true;
    bool broken = false;
    bool silent = false;
    bool field = false;
    int selects = 0;

  private:
    // Takes the first whole frame off the input and answers it. False when
    // no whole frame is there yet.
    bool TakeFrame() {
        // Wake-up bytes (55) and preambles (00) before the start code.
        size_t start = 0;
        while (start + 1 < input_.size() && !(input_[start] == 0x00 && input_[start + 1] == 0xFF)) {
            ++start;
        }
        if (start + 1 >= input_.size()) {
            return false;
        }
        size_t at = start + 2;
        if (input_.size() < at + 2) {
            return false;
        }
        size_t length = input_[at];
        const uint8_t length_check = input_[at + 1];
        if (length == 0x00 && length_check == 0xFF) {  // the host's ACK: abort
            input_.erase(input_.begin(), input_.begin() + static_cast<long>(at + 2));
            return true;
        }
        at += 2;
        if (length == 0xFF && length_check == 0xFF) {  // extended frame
            if (input_.size() < at + 3) {
                return false;
            }
            length = (static_cast<size_t>(input_[at]) << 8) | input_[at + 1];
            at += 3;
        } else if (static_cast<uint8_t>(length + length_check) != 0) {
            input_.erase(input_.begin(), input_.begin() + static_cast<long>(at));
            return true;  // not a frame: skip its start
        }
        if (input_.size() < at + length + 2) {
            return false;
        }
        const Bytes data(input_.begin() + static_cast<long>(at),
                         input_.begin() + static_cast<long>(at + length));
        uint8_t sum = input_[at + length];
        for (uint8_t b : data) {
            sum = static_cast<uint8_t>(sum + b);
        }
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(at + length + 2));
        if (silent) {
            return true;
        }
        if (sum != 0 || data.size() < 2 || data[0] != kHostToPn532) {
            Write({0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00});  // NACK: send it again
            return true;
        }
        Write(kAck);
        Answer(data[1], Bytes(data.begin() + 2, data.end()));
        return true;
    }

    void Answer(uint8_t command, const Bytes &args) {
        Bytes out;
        switch (command) {
            case 0x00:  // Diagnose: the communication test echoes its data
                out = args;
                break;
            case 0x02:  // GetFirmwareVersion: PN532, version 1.6, all card types
                out = {0x32, 0x01, 0x06, 0x07};
                break;
            case 0x04:  // GetGeneralStatus: no error, field, no target, SAM
                out = {0x00, static_cast<uint8_t>(field ? 1 : 0), 0x00, 0x00};
                break;
            case 0x06:  // ReadRegister: a value for each address
                for (size_t i = 0; i + 1 < args.size(); i += 2) {
                    out.push_back(registers_[static_cast<uint16_t>(args[i] << 8 | args[i + 1])]);
                }
                break;
            case 0x08:  // WriteRegister
                for (size_t i = 0; i + 2 < args.size(); i += 3) {
                    registers_[static_cast<uint16_t>(args[i] << 8 | args[i + 1])] = args[i + 2];
                }
                break;
            case 0x12:  // SetParameters
            case 0x14:  // SAMConfiguration
                break;
            case 0x16:  // PowerDown
                out = {0x00};
                field = false;
                break;
            case 0x32:  // RFConfiguration; item 1 is the RF field
                if (args.size() >= 2 && args[0] == 0x01) {
                    field = (args[1] & 0x03) != 0;
                }
                break;
            case 0x4A:  // InListPassiveTarget
                ++selects;
                field = true;
                // Only the type A card: other modulations find nothing.
                if (!card || args.size() < 2 || args[1] != 0x00) {
                    out = {0x00};
                    break;
                }
                out = {0x01, 0x01};
                out.push_back(0x00);  // SENS_RES: single, double or triple UID
                out.push_back(uid.size() == 4 ? 0x04 : uid.size() == 7 ? 0x44 : 0x84);
                out.push_back(0x08);  // SEL_RES: MIFARE Classic 1K
                out.push_back(static_cast<uint8_t>(uid.size()));
                out.insert(out.end(), uid.begin(), uid.end());
                break;
            case 0x42:  // InCommunicateThru: no target answers in time
                out = {0x01};
                break;
            case 0x44:  // InDeselect
            case 0x52:  // InRelease
                out = {0x00};
                break;
            default:
                std::cerr << "vpn532: command " << std::hex << int(command) << " not implemented\n";
                Write(kSyntaxError);
                return;
        }
        out.insert(out.begin(), static_cast<uint8_t>(command + 1));
        out.insert(out.begin(), kPn532ToHost);
        Write(Frame(out));
    }

    Bytes Frame(const Bytes &data) {
        const uint8_t length = static_cast<uint8_t>(data.size());
        Bytes frame = {0x00, 0x00, 0xFF, length, static_cast<uint8_t>(-length)};
        uint8_t sum = 0;
        for (uint8_t b : data) {
            frame.push_back(b);
            sum = static_cast<uint8_t>(sum + b);
        }
        frame.push_back(static_cast<uint8_t>(-sum + (broken ? 1 : 0)));
        broken = false;
        frame.push_back(0x00);
        return frame;
    }

    void Write(const Bytes &bytes) {
        if (write(controller_, bytes.data(), bytes.size()) < 0) {
            std::perror("vpn532: write");
        }
    }

    std::string link_;
    int controller_ = -1;
    int terminal_ = -1;
    Bytes input_;
    std::map<uint16_t, uint8_t> registers_;
};

bool Command(Pn532 &chip, const std::string &line) {
    const std::string word = line.substr(0, line.find(' '));
    const std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "uid") {
        Bytes uid;
        if (!ParseHex(rest, &uid) || uid.empty()) {
            std::cout << "bad uid" << std::endl;
        } else {
            chip.uid = uid;
        }
        chip.card = true;
    } else if (word == "nocard") {
        chip.card = false;
    } else if (word == "broken") {
        chip.broken = true;
    } else if (word == "silent") {
        chip.silent = true;
    } else if (word == "wake") {
        chip.silent = false;
    } else if (word == "gone") {
        chip.Disappear();
    } else if (word == "back") {
        if (chip.fd() < 0 && !chip.Appear()) {
            return false;
        }
    } else if (word == "field") {
        std::cout << (chip.field ? "field on" : "field off") << std::endl;
    } else if (word == "count") {
        std::cout << "selects " << chip.selects << std::endl;
    } else if (word == "quit") {
        return false;
    } else {
        std::cout << "unknown " << word << std::endl;
    }
    std::cout << "ok" << std::endl;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string link;
    Bytes uid = {0x04, 0x03, 0x02, 0x01};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--link") {
            link = argv[i + 1];
        } else if (option == "--uid" && (!ParseHex(argv[i + 1], &uid) || uid.empty())) {
            std::cerr << "vpn532: bad --uid\n";
            return 2;
        }
    }
    if (link.empty()) {
        std::cerr << "usage: vpn532 --link PATH [--uid HEX]\n";
        return 2;
    }
    Pn532 chip(link);
    chip.uid = uid;
    if (!chip.Appear()) {
        return 1;
    }
    std::cout << "ready" << std::endl;

    std::string pending;
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {chip.fd(), POLLIN, 0}};
        const nfds_t count = chip.fd() >= 0 ? 2 : 1;
        if (poll(fds, count, -1) < 0) {
            continue;
        }
        if (count == 2 && (fds[1].revents & POLLIN) != 0) {
            chip.Serve();
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char c;
            const ssize_t n = read(STDIN_FILENO, &c, 1);
            if (n <= 0) {
                break;
            }
            if (c != '\n') {
                pending += c;
                continue;
            }
            const std::string line = pending;
            pending.clear();
            if (!Command(chip, line)) {
                break;
            }
        }
    }
    chip.Disappear();
    return 0;
}
