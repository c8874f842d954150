// One libFuzzer entry point per decoder, picked by a compile definition.
// Every decoder must take any bytes; the wire records must also survive a
// decode-encode-decode round trip unchanged.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "src/records/config.h"
#include "src/records/types.h"
#include "usb_messages/usb_messages.h"

namespace {

// Decoders are handed exactly their payload size by the link code; pad or cut.
template <size_t N>
std::array<uint8_t, N> fixed(const uint8_t* data, size_t size) {
    // Value-initialised, so a short input is padded with zeros: 3 input bytes with N = 16 leave
    // bytes 3 to 15 zero.
    std::array<uint8_t, N> a{};
    std::memcpy(a.data(), data, size < N ? size : N);
    return a;
}

// Aborting makes libFuzzer treat a broken invariant as a crash and keep the input that caused it.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_CONFIG_ANSWER)
    const auto a = fixed<16>(data, size);
    const auto r = usb_messages::check_config_answer(a);
    if (r) {
        // The payload is a view into a, not a copy, so a must outlive r. It starts after 3 bytes,
        // which leaves at most 16 - 3 = 13.
        check(r.value().payload.data() == a.data() + 3, "payload in place");
        check(r.value().payload.size() <= 13, "payload fits the answer");
        (void)config_from_answer(r.value());
    } else {
        check(std::strcmp(r.error().text, usb_messages::fault_text(r.error().fault)) == 0,
              "fault text");
    }
#elif defined(FUZZ_CONFIG_GNSS)
    const auto c = ConfigGnss::from_bytes(fixed<ConfigGnss::kSize>(data, size));
    // Compares records rather than bytes, so different wire bytes may decode to the same record,
    // but encoding a decoded record must lose nothing.
    check(ConfigGnss::from_bytes(c.to_bytes()) == c, "gnss round trip");
#elif defined(FUZZ_CONFIG_RX)
    const auto c = ConfigRx::from_bytes(fixed<ConfigRx::kSize>(data, size));
    check(ConfigRx::from_bytes(c.to_bytes()) == c, "rx round trip");
#elif defined(FUZZ_STATUS_GNSS)
    const auto s = SystemStatusGnss::from_bytes(fixed<SystemStatusGnss::kSize>(data, size));
    // Both enums must land in 0 to 2 whatever byte arrived.
    check(static_cast<uint8_t>(s.imu) <= 2 && static_cast<uint8_t>(s.mag) <= 2, "status range");
    check(SystemStatusGnss::from_bytes(s.to_bytes()) == s, "status round trip");
#elif defined(FUZZ_READINGS)
    const auto bytes = fixed<GnssReadings::kSize>(data, size);
    const auto r = GnssReadings::from_bytes(bytes);
    // Compared as bytes, because a NaN float never equals itself and would fail a comparison of
    // records.
    check(r.to_bytes() == bytes, "readings round trip");
    (void)r.attitude.to_euler();
#elif defined(FUZZ_CHANNEL_DATA)
    const auto bytes = fixed<ChannelData::kSize>(data, size);
    const auto d = ChannelData::from_bytes(bytes);
    check(d.has_value() == (bytes[0] != 0), "presence flag");
    // An absent record is encoded as kNoData, which must decode to absent again.
    const auto again = ChannelData::from_bytes(d ? d->to_bytes() : ChannelData::kNoData);
    check(again == d, "channel data round trip");
#elif defined(FUZZ_LINK_STATS)
    const auto bytes = fixed<LinkStats::kSize>(data, size);
    const auto s = LinkStats::from_bytes(bytes);
    // These two stay zero for any input, so the byte comparison below passes only if other fields
    // hold the wire bytes.
    check(s.rf_mode == 0 && s.downlink_rssi == 0, "whole record");
    check(s.to_bytes() == bytes, "link stats round trip");
    (void)tx_power_text(s.uplink_tx_power);
#else
#error "no FUZZ_<NAME> target chosen"
#endif
    return 0;
}
