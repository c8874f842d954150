// A umockdev testbed with serial ports in it, for tests that run under
// umockdev-wrapper: real libudev then lists the ports added here, and opening
// /dev/<name> opens a pty whose master side the test (or a sim::Device) holds.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace sim {

// One tty and the udev properties it carries. Unset texts are left out.
struct TtySpec {
    std::string name = "ttyACM0";  // the node becomes /dev/<name>
    // ID_BUS. "usb" places the tty under a USB interface, "pci" under a PCI
    // serial card, anything else (or "") under a built-in UART; each gets the
    // sysfs `device` link the kernel makes.
    std::string bus = "usb";
    std::optional<std::string> serial{};                // ID_SERIAL_SHORT
    std::optional<std::string> vendor{};                // ID_VENDOR
    std::optional<std::string> model{};                 // ID_MODEL
    std::optional<std::string> vendor_from_database{};  // ID_VENDOR_FROM_DATABASE
    std::optional<std::string> model_from_database{};   // ID_MODEL_FROM_DATABASE
    std::optional<std::string> vendor_id = "1209";      // ID_VENDOR_ID (hex text)
    std::optional<std::string> model_id = "0001";       // ID_MODEL_ID (hex text)
    // ID_PATH, where udev's path rules place the device on the buses, e.g.
    // "pci-0000:00:14.0-usb-0:2:1.0" (see usb_id_path).
    std::optional<std::string> id_path{};
    // A console-like tty that no device backs: no `device` link at all.
    bool is_virtual = false;
};

// The ID_PATH udev gives a device in the testbed's USB socket 1-<socket> (the
// sockets are handed out from 1 in the order USB ttys are added).
std::string usb_id_path(int socket);

class Testbed {
  public:
    // True when this process runs under umockdev-wrapper.
    static bool active();

    // Throws std::runtime_error when not active(): without the wrapper, libudev
    // would see the machine's real ports.
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Adds the tty and returns the master fd of its pty (owned by the testbed;
    // bind a sim::Device to it, declared after the Testbed). The port starts
    // in a fresh tty's cooked state, so a program that forgets raw mode shows.
    // USB ttys are listed in the order they are added (up to nine of them),
    // after PCI ttys and before built-in ones.
    int add_tty(const TtySpec& desc);

    // Unplug: hangs up the tty (an open port sees a hang-up) and removes it,
    // so opening /dev/<name> fails with ENOENT. The master fd stays valid
    // until the Testbed goes. The name cannot be added again (umockdev keeps
    // its pty), but a USB tty added next under another name goes into the
    // USB port this one left when it was the last one taken, so a device can
    // be unplugged and plugged back in any number of times.
    void unplug(const std::string& name);

    // Unplug for a while: hangs up the tty as unplug() does, then takes its
    // class entry and device node out of the mocked tree, so listing leaves it
    // out and opening it fails with ENOENT, while its pty stays as it is.
    // plug_back() puts them back: the same port on the same pty, so any number
    // of replugs costs no descriptor (umockdev keeps each pty it ever made).
    void pull_out(const std::string& name);
    void plug_back(const std::string& name);

    int master_fd(const std::string& name) const;
    static std::string dev_path(const std::string& name) { return "/dev/" + name; }
    // The tty's folder under /sys.
    std::string syspath(const std::string& name) const;
    // Where the mocked /sys and /dev really live, for tests that tamper with
    // a device node (e.g. replace it by a plain file to make opening fail).
    std::string root_dir() const;

  private:
    struct Tty {
        std::string syspath;
        int master = -1;
        int usb_port = 0;  // 0: not on USB
    };
    UMockdevTestbed* tb_ = nullptr;
    std::map<std::string, Tty> ttys_;
    std::set<std::string> parents_;  // added once; umockdev refuses them twice
    int usb_ports_ = 0;
    int pci_slots_ = 0;
    int uarts_ = 0;
    int minors_ = 0;
};

}  // namespace sim
