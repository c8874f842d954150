/*
 * Builds a mock sysfs and /dev tree through umockdev, in which an added tty is a pty whose master
 * side the test holds. add_tty() describes the parent, then the tty, then links the two and resets
 * the terminal settings; later calls find the tty by its name. A tty can leave in two ways:
 * pull_out() hides its entries so that plug_back() can restore them, while unplug() removes the
 * device from the testbed.
 */
#include "sim/testbed.h"

#include <filesystem>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// The termios of a tty nobody has configured yet, as the kernel hands it out.
termios fresh_tty_termios() {
    // A throwaway pty supplies the settings, so they are the running kernel's own defaults and not
    // a list kept here.
    int m = -1, s = -1;
    termios t{};
    if (::openpty(&m, &s, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::tcgetattr(s, &t);
    ::close(s);
    ::close(m);
    return t;
}

void add(UMockdevTestbed* tb, const std::string& text) {
    GError* err = nullptr;
    if (!umockdev_testbed_add_from_string(tb, text.c_str(), &err)) {
        std::string msg = err ? err->message : "unknown error";
        // The message is copied first, because it is freed together with the error.
        if (err) g_error_free(err);
        throw std::runtime_error("umockdev: " + msg);
    }
}

}  // namespace

std::string usb_id_path(int socket) {
    return "pci-0000:00:14.0-usb-0:" + std::to_string(socket) + ":1.0";
}

bool Testbed::active() {
    // umockdev redirects /sys and /dev through this preloaded library; without it the same paths
    // would reach the real machine.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "umockdev-preload") != nullptr;
}

Testbed::Testbed() {
    if (!active()) throw std::runtime_error("not running under umockdev-wrapper");
    tb_ = umockdev_testbed_new();
}

Testbed::~Testbed() {
    if (tb_) g_object_unref(tb_);
}

int Testbed::add_tty(const TtySpec& desc) {
    // Names stay in the map after unplug(), so a name serves only once in a testbed's life.
    if (ttys_.count(desc.name)) throw std::runtime_error("tty added twice: " + desc.name);

    // Parent device and where the tty hangs under it, as the kernel lays them out.
    std::string parent, parent_subsystem, major = "4";
    int usb_port = 0;
    if (desc.is_virtual) {
        // An empty parent marks a virtual tty further down: it gets no parent entry and no
        // `device` link.
        parent.clear();
    } else if (desc.bus == "usb") {
        // Port numbers 1-1 .. 1-9 sort in the order they are added.
        if (++usb_ports_ > 9) throw std::runtime_error("at most nine USB ttys");
        // A tenth port would break the order: as text, 1-10 sorts before 1-2.
        usb_port = usb_ports_;
        std::string port = "1-" + std::to_string(usb_port);
        parent = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + port + "/" + port + ":1.0";
        parent_subsystem = "usb";
        major = "166";
    } else if (desc.bus == "pci") {
        // Slots 00:03.x sort before the USB controller at 00:14.0.
        parent = "/sys/devices/pci0000:00/0000:00:03." + std::to_string(pci_slots_++);
        parent_subsystem = "pci";
    } else {
        parent = "/sys/devices/platform/serial8250." + std::to_string(uarts_++);
        parent_subsystem = "platform";
    }
    const std::string syspath =
        (desc.is_virtual ? std::string("/sys/devices/virtual") : parent) + "/tty/" + desc.name;

    // A USB port given back by unplug() is handed out again with the same parent path, whose entry
    // is already there from the first time.
    if (!parent.empty() && !parents_.count(parent)) {
        // P: lines take paths without the leading /sys, which substr(4) cuts off.
        add(tb_, "P: " + parent.substr(4) + "\nE: SUBSYSTEM=" + parent_subsystem + "\n");
        parents_.insert(parent);
    }

    std::string text = "P: " + syspath.substr(4) + "\nN: " + desc.name + "\n";
    text += "E: SUBSYSTEM=tty\nE: DEVNAME=" + dev_path(desc.name) + "\n";
    // An unset field writes no line, so the property is absent and not empty.
    auto prop = [&](const char* key, const std::optional<std::string>& v) {
        if (v) text += std::string("E: ") + key + "=" + *v + "\n";
    };
    if (!desc.is_virtual && !desc.bus.empty()) prop("ID_BUS", desc.bus);
    prop("ID_SERIAL_SHORT", desc.serial);
    prop("ID_VENDOR", desc.vendor);
    prop("ID_MODEL", desc.model);
    prop("ID_VENDOR_FROM_DATABASE", desc.vendor_from_database);
    prop("ID_MODEL_FROM_DATABASE", desc.model_from_database);
    prop("ID_VENDOR_ID", desc.vendor_id);
    prop("ID_MODEL_ID", desc.model_id);
    prop("ID_PATH", desc.id_path);
    // One counter serves every kind of tty, so no two share a device number even under the same
    // major.
    text += "A: dev=" + major + ":" + std::to_string(64 + minors_++) + "\n";
    add(tb_, text);

    // umockdev makes no `device` link; the kernel does, and listing relies on it.
    if (!parent.empty()) {
        // The link sits in the directory parent/tty/name, so three steps up lead above the parent
        // and its last path part leads back down: ../../../1-2:1.0 for the second USB port.
        const std::string target = "../../../" + parent.substr(parent.rfind('/') + 1);
        umockdev_testbed_set_attribute_link(tb_, syspath.c_str(), "device", target.c_str());
    }

    int master = umockdev_testbed_get_dev_fd(tb_, dev_path(desc.name).c_str());
    if (master < 0) throw std::runtime_error("no pty for " + desc.name);
    // umockdev ports start raw; a real tty starts cooked.
    termios t = fresh_tty_termios();
    ::tcsetattr(master, TCSANOW, &t);
    ttys_[desc.name] = Tty{syspath, master, usb_port};
    return master;
}

namespace {

// Hang up as the kernel does for a vanished USB device: every open file of
// the tty sees it at once.
void hang_up(int master) {
    // Opens the slave through the master, without needing its path. O_NOCTTY keeps it from
    // becoming this process's controlling terminal.
    int peer = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (peer >= 0) {
        ::ioctl(peer, TIOCVHANGUP);
        ::close(peer);
    }
}

}  // namespace

void Testbed::pull_out(const std::string& name) {
    auto it = ttys_.find(name);
    if (it == ttys_.end()) throw std::runtime_error("no such tty: " + name);
    // The hang-up reaches ports already open; the renames below hide the tty from new listings and
    // opens.
    hang_up(it->second.master);
    const std::string root = root_dir();
    // Moved aside inside the testbed's root, not deleted: plug_back() looks for exactly these dot
    // names.
    std::filesystem::rename(root + "/sys/class/tty/" + name, root + "/.class-" + name);
    std::filesystem::rename(root + dev_path(name), root + "/.dev-" + name);
}

void Testbed::plug_back(const std::string& name) {
    if (ttys_.find(name) == ttys_.end()) throw std::runtime_error("no such tty: " + name);
    const std::string root = root_dir();
    // Only the names return. The master fd is the same as before, but nothing here revives a port
    // that was hung up, so the program has to open the tty again.
    std::filesystem::rename(root + "/.class-" + name, root + "/sys/class/tty/" + name);
    std::filesystem::rename(root + "/.dev-" + name, root + dev_path(name));
}

// The map entry stays, marked as holding no USB port. With ports 1 to 3 in use, unplugging the
// third makes 3 the next number again, while unplugging the first leaves 1 unused.
void Testbed::unplug(const std::string& name) {
    auto it = ttys_.find(name);
    if (it == ttys_.end()) throw std::runtime_error("no such tty: " + name);
    hang_up(it->second.master);
    umockdev_testbed_remove_device(tb_, it->second.syspath.c_str());
    // Only the last port can be handed out again without a later tty
    // sorting before one added earlier.
    if (it->second.usb_port != 0 && it->second.usb_port == usb_ports_) --usb_ports_;
    // Without this, a second call for the same name could give back a number that another tty
    // holds by then.
    it->second.usb_port = 0;
}

int Testbed::master_fd(const std::string& name) const {
    auto it = ttys_.find(name);
    return it == ttys_.end() ? -1 : it->second.master;
}

std::string Testbed::syspath(const std::string& name) const {
    auto it = ttys_.find(name);
    return it == ttys_.end() ? std::string() : it->second.syspath;
}

std::string Testbed::root_dir() const {
    // The string is the caller's to free; g_free also accepts null.
    gchar* dir = umockdev_testbed_get_root_dir(tb_);
    std::string out = dir ? dir : "";
    g_free(dir);
    return out;
}

}  // namespace sim
