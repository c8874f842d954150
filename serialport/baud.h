// The line speeds a port can be opened at, in baud and as termios names them.
// One list for both directions: opening a port looks up the termios speed of
// a baud rate, and whoever reads a tty's speed back (the simulated nodes pace
// their answers by it) looks up its baud rate, so a rate added here is known
// to both.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <optional>

namespace serialport {

struct BaudRate {
    uint32_t baud;
    speed_t speed;
};

inline constexpr std::array<BaudRate, 14> kBaudRates{{
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {921600, B921600},
    {1000000, B1000000},
    {2000000, B2000000},
}};

// The termios speed of `baud`; nothing for a rate a port cannot be opened at.
constexpr std::optional<speed_t> speed_for(uint32_t baud) {
    for (const BaudRate& r : kBaudRates)
        if (r.baud == baud) return r.speed;
    return std::nullopt;
}

// The baud rate of a termios speed; nothing for a speed not in the list.
constexpr std::optional<uint32_t> baud_of(speed_t speed) {
    for (const BaudRate& r : kBaudRates)
        if (r.speed == speed) return r.baud;
    return std::nullopt;
}

}  // namespace serialport
