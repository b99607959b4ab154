// A real pcscd with vsmartcard's two-slot virtual reader, and virtual cards
// (tests/devices/vcard.cpp) that the tests steer line by line.
#ifndef ZELVIK_TESTS_PCSC_HARNESS_H
#define ZELVIK_TESTS_PCSC_HARNESS_H

#include <sys/types.h>

#include <string>

namespace harness {

extern const char kSlot0[];  // "Virtual PCD 00 00"
extern const char kSlot1[];  // "Virtual PCD 00 01"
// The reader of a slot: 0 and 1 as above; 2 and 3 are slots 0 and 1 of the
// reader that PCSC_PLUGGED_CONFIG_DIR names "Plugged PCD 00 00" and
// "Plugged PCD 00 01".
const char *SlotReader(int slot);

// A security key's ATR (a YubiKey's, through its CCID interface): a contact
// card that is always in its reader and answers GET DATA with 6E 00.
extern const char kSecurityKeyAtr[];

// Whether the machine's pcscd asks polkit about its clients (pcsc-lite 2).
bool PcscdAsksPolkit();

class Pcscd {
  public:
    ~Pcscd() { Stop(); }
    // Starts pcscd in the foreground with the readers configured in
    // `config_dir`, and waits until it lists `readers` readers. Fails the
    // test when another pcscd already serves this machine. `refused`: a
    // pcscd that asks polkit and is told no for every client (see
    // tests/devices/pcscd); it waits only for the socket.
    void Start(const std::string &config_dir, int readers, bool refused = false);
    void Stop();
    // Kills pcscd outright (SIGKILL), as a crash would.
    void Kill();
    bool running() const { return pid_ > 0; }

  private:
    bool End(int signal);  // false when none was running
    pid_t pid_ = -1;
};

class VirtualCard {
  public:
    ~VirtualCard() { Stop(); }
    // Starts a card in a slot (0 to 3, see SlotReader) and waits until pcscd sees it; with
    // an ATR (hex) other than the contactless MIFARE card's.
    void Start(int slot, const std::string &uid_hex, const std::string &atr_hex = "");
    // Sends one command line (see vcard.cpp) and waits for its "ok".
    void Command(const std::string &line);
    // Waits until pcscd sees the card in its slot (true) or the slot empty.
    void WaitPresent(bool present);
    void Stop();

  private:
    pid_t pid_ = -1;
    int to_card_ = -1;
    int from_card_ = -1;
    int slot_ = 0;
};

// Waits until pcscd reports the reader's slot with or without a card.
void WaitForCard(const char *reader, bool present);

}  // namespace harness

#endif
