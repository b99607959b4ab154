// A virtual PN532 (tests/devices/vpn532.cpp) on a pseudo-terminal, steered line by
// line, for libnfc's pn532_uart driver.
#ifndef ZELVIK_TESTS_NFC_HARNESS_H
#define ZELVIK_TESTS_NFC_HARNESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace harness {

class VirtualPn532 {
  public:
    ~VirtualPn532() { Stop(); }
    // Starts the device with a card of this UID in its field ("" for none)
    // and waits until its link is there.
    void Start(const std::string &uid_hex);
    // Sends one command line (see vpn532.cpp); returns the lines that came
    // before its "ok".
    std::vector<std::string> Command(const std::string &line);
    void Stop();
    // The device's serial port, a link to its terminal, as udev makes them.
    const std::string &link() const { return link_; }
    // The PREADCARD_READER value that names this device.
    std::string setting() const { return "nfc:" + connstring(); }
    std::string connstring() const { return "pn532_uart:" + link_; }
    bool FieldOn();
    int Selects();

  private:
    pid_t pid_ = -1;
    int to_device_ = -1;
    int from_device_ = -1;
    std::string folder_;
    std::string link_;
};

// libnfc looks for devices on the machine's USB and PC/SC readers too; a
// test sees only the devices that it starts itself, whatever is plugged in.
void HideAttachedNfcDevices();

// A device that the machine's libnfc configuration (/etc/nfc) names cannot be
// hidden that way: a test that needs libnfc to find nothing skips there.
bool MachineConfiguresNfcDevice();

}  // namespace harness

#endif
