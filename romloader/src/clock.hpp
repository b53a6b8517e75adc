// Time sources of the loader. Timers and the log's repeat summary measure on
// a monotonic clock so that a wall-clock step cannot fire or hold a timer;
// tests replace that clock to drive time explicitly.
#pragma once

#include <cstdint>

namespace romloader::clock {

using Source = std::int64_t (*)();

// Microseconds on the monotonic clock (or the installed test source).
std::int64_t monotonicMicros();
// Installs a replacement source; null restores the system clock.
void setSource(Source source);

}  // namespace romloader::clock
