/*
 * Times two in-memory steps of the message code, a CRC over one frame and the check of a
 * configuration answer, on fixed bytes built before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <numeric>

#include "usb_messages/usb_messages.h"

namespace {

// The CRC of the longest frame, a readings answer (44 bytes).
void BM_CalcCrc44(benchmark::State& state) {
    std::array<uint8_t, usb_messages::frame_size(usb_messages::MsgType::Readings)> frame;
    std::iota(frame.begin(), frame.end(), uint8_t{0});
    for (auto _ : state) {
        // The compiler must assume the bytes may have changed here, so it cannot compute the CRC
        // once and reuse it.
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(
            usb_messages::calc_crc(usb_messages::CRC_TABLE, frame, frame.size()));
    }
}
BENCHMARK(BM_CalcCrc44);

void BM_ConfigAnswerCheck(benchmark::State& state) {
    std::array<uint8_t, usb_messages::kConfigAnswerSize> answer{0x45, 0x02, 0x01, 10,  1,  0, 2, 1,
                                                                0xF4, 0x01, 32,   155, 10, 5, 0, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(answer);
        auto r = usb_messages::check_config_answer(answer);
        // Using the result keeps the check from being dropped as dead code.
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ConfigAnswerCheck);

}  // namespace
