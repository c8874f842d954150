// The one clock the link, the tile store and the window schedule by.
#pragma once

#include <chrono>

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
