// Timer layer internals beyond the exported mm_tmr_* functions.
#pragma once

#include <cstdint>
#include <vector>

namespace romloader::timers {

constexpr std::uint32_t kMinTimeoutMicros = 1000;
constexpr std::size_t kNameLength = 32;

// Handles of the pending timers, earliest expiry first.
std::vector<int> pendingHandles();
int pendingCount();
// Microseconds until mm_tmr_Expire() would fire the earliest pending timer
// (0 when it is due now), or -1 when none is pending.
std::int64_t microsToNextExpiry();

}  // namespace romloader::timers
