// A virtual MIFARE Classic 1K card for vsmartcard's vpcd reader driver.
//
// It connects to a vpcd slot (TCP, 31963 + slot), retrying until pcscd
// listens, and answers vpcd's frames: a 2-byte big-endian length, then the
// payload. A 1-byte payload is a control (0x00 power off, 0x01 power on,
// 0x02 reset, 0x04 send the ATR); anything else is an APDU.
//
//   vcard [--slot N] [--uid HEX] [--atr HEX]
//
// The ATR is a MIFARE Classic 1K's as a PC/SC contactless reader makes it
// (3B 8F 80 01 ...) unless --atr gives another, such as a contact card's.
// Slots 0 and 1 are the first vpcd reader's, 2 and 3 a second one's.
//
// Lines on standard input change what it does next:
//   uid HEX     GET DATA answers HEX 90 00 (4, 7 or 10 bytes, or any)
//   sw XXXX     GET DATA answers this status word alone
//   raw HEX     GET DATA answers exactly these bytes
//   vanish      the next APDU gets no answer: the card is pulled away
//   remove      leave the reader now
//   insert      come back to the reader
//   quit
// It answers each line with "ok" once done, and prints "present" each time
// it is connected and "away" when it leaves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "hex.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kAtr = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                    0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};

// Slot 0's port, as tests/devices/pcsc*/vpcd.conf give it to vpcd.
constexpr int kFirstPort = 31963;

struct Card {
    Bytes atr = kAtr;
    Bytes get_data_answer = {0x04, 0x03, 0x02, 0x01, 0x90, 0x00};
    bool vanish = false;
    bool want_present = true;
    int port = kFirstPort;
    int fd = -1;
};

void QuickAck(int fd) {
    // vpcd writes the length and the payload apart; without this each
    // exchange waits out a delayed acknowledgement.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
}

bool ReadExactly(int fd, uint8_t *buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = recv(fd, buffer + done, length - done, 0);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
        QuickAck(fd);
    }
    return true;
}

bool Send(int fd, const Bytes &payload) {
    Bytes frame = {static_cast<uint8_t>(payload.size() >> 8),
                   static_cast<uint8_t>(payload.size() & 0xFF)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

void Leave(Card *card) {
    if (card->fd >= 0) {
        close(card->fd);
        card->fd = -1;
        std::cout << "away" << std::endl;
    }
}

bool TryConnect(Card *card) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(card->port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return false;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    QuickAck(fd);
    card->fd = fd;
    std::cout << "present" << std::endl;
    return true;
}

// Answers one frame from vpcd; false when the connection is gone.
bool Serve(Card *card) {
    uint8_t header[2];
    if (!ReadExactly(card->fd, header, 2)) {
        return false;
    }
    Bytes payload((static_cast<size_t>(header[0]) << 8) | header[1]);
    if (!ReadExactly(card->fd, payload.data(), payload.size())) {
        return false;
    }
    if (payload.size() == 1) {
        return payload[0] != 0x04 || Send(card->fd, card->atr);
    }
    if (card->vanish) {
        card->vanish = false;
        card->want_present = false;
        return false;
    }
    const Bytes get_data = {0xFF, 0xCA, 0x00, 0x00, 0x00};
    if (payload == get_data) {
        return Send(card->fd, card->get_data_answer);
    }
    return Send(card->fd, {0x6D, 0x00});  // instruction not supported
}

bool Command(Card *card, const std::string &line) {
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    Bytes bytes;
    if (verb == "uid" && ParseHex(argument, &bytes)) {
        bytes.push_back(0x90);
        bytes.push_back(0x00);
        card->get_data_answer = bytes;
    } else if ((verb == "sw" || verb == "raw") && ParseHex(argument, &bytes)) {
        card->get_data_answer = bytes;
    } else if (verb == "vanish") {
        card->vanish = true;
    } else if (verb == "remove") {
        card->want_present = false;
        Leave(card);
    } else if (verb == "insert") {
        card->want_present = true;
    } else if (verb == "quit") {
        return false;
    } else {
        std::cerr << "vcard: unknown command: " << line << std::endl;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Card card;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--slot") {
            card.port = kFirstPort + std::atoi(argv[i + 1]);
        } else if (option == "--uid") {
            Command(&card, std::string("uid ") + argv[i + 1]);
        } else if (option == "--atr" && ParseHex(argv[i + 1], &card.atr) && !card.atr.empty()) {
        } else {
            std::cerr << "usage: vcard [--slot N] [--uid HEX] [--atr HEX]" << std::endl;
            return 2;
        }
    }
    std::string input;
    bool stdin_open = true;
    for (;;) {
        if (card.fd < 0 && card.want_present) {
            TryConnect(&card);  // retried every 50 ms until vpcd listens
        }
        const bool waiting = card.fd < 0 && card.want_present;
        if (!stdin_open && card.fd < 0 && !waiting) {
            return 0;  // nobody left to talk to
        }
        pollfd fds[2] = {{stdin_open ? STDIN_FILENO : -1, POLLIN, 0}, {card.fd, POLLIN, 0}};
        if (poll(fds, 2, waiting ? 50 : -1) < 0) {
            continue;
        }
        if (card.fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Serve(&card)) {
            Leave(&card);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n <= 0) {
                stdin_open = false;
                continue;
            }
            input.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (!Command(&card, line)) {
                    Leave(&card);
                    return 0;
                }
                std::cout << "ok" << std::endl;
            }
        }
    }
}
