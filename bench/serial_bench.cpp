// Port listing against the plain udev enumeration it replaces, and one
// readings exchange with a simulated GNSS node over a pty. Run on the real
// machine (not under umockdev): the listing cost depends on its ttys.

#include <benchmark/benchmark.h>
#include <libudev.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "serialport/serialport.h"
#include "sim/pty_node.h"

namespace {

void BM_ListPorts(benchmark::State& state) {
    size_t count = 0;
    for (auto _ : state) {
        auto ports = serialport::list_ports();
        if (!ports) {
            state.SkipWithError(ports.error().description.c_str());
            return;
        }
        count = ports.value().size();
        benchmark::DoNotOptimize(ports);
    }
    state.counters["ports"] = static_cast<double>(count);
}
BENCHMARK(BM_ListPorts)->Unit(benchmark::kMillisecond);

// What a listing without the pre-filter costs: every tty through libudev,
// reading the properties discovery looks at.
void BM_FullUdevEnumeration(benchmark::State& state) {
    size_t count = 0;
    for (auto _ : state) {
        udev* u = udev_new();
        udev_enumerate* e = udev_enumerate_new(u);
        udev_enumerate_add_match_subsystem(e, "tty");
        udev_enumerate_scan_devices(e);
        count = 0;
        for (auto* l = udev_enumerate_get_list_entry(e); l; l = udev_list_entry_get_next(l)) {
            udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(l));
            if (!d) continue;
            for (const char* key :
                 {"ID_BUS", "ID_SERIAL_SHORT", "ID_VENDOR_FROM_DATABASE", "ID_VENDOR",
                  "ID_MODEL_FROM_DATABASE", "ID_MODEL", "ID_VENDOR_ID", "ID_MODEL_ID"})
                benchmark::DoNotOptimize(udev_device_get_property_value(d, key));
            benchmark::DoNotOptimize(udev_device_get_devnode(d));
            udev_device_unref(d);
            ++count;
        }
        udev_enumerate_unref(e);
        udev_unref(u);
    }
    state.counters["ttys"] = static_cast<double>(count);
}
BENCHMARK(BM_FullUdevEnumeration)->Unit(benchmark::kMillisecond);

// ReqReadings out (4 bytes), the 44-byte answer back, against a simulated
// node that answers at once: the overhead of our port, the pty and a thread
// wake-up, with the median and 99th percentile of single exchanges.
void BM_GnssReadingsExchange(benchmark::State& state) {
    const auto node = sim::PtyNode::start(sim::DeviceKind::GnssNode);
    if (!node) {
        state.SkipWithError("openpty failed");
        return;
    }
    auto port = serialport::Port::open(node->path(), 115200);
    if (!port) {
        state.SkipWithError(port.error().description.c_str());
        return;
    }
    const std::vector<uint8_t> request = sim::frame(0, usb_messages::MsgType::ReqReadings, {});
    std::vector<uint8_t> answer(44);
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!port.value().write_all(request) || !port.value().read_exact(answer)) {
            state.SkipWithError("exchange failed");
            return;
        }
        auto t1 = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))];
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_GnssReadingsExchange)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
