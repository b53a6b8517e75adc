#include "pause.hpp"

#include <sys/prctl.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace adapterops {

namespace {

// A timer wake-up comes some tens of microseconds late on a virtual machine;
// the last stretch of a pause is waited out on the clock instead.
constexpr std::chrono::microseconds kWakeUpMargin{60};

timespec asTimespec(std::chrono::steady_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

void pauseMilliseconds(unsigned ms) { pauseUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)); }

void pauseUntil(std::chrono::steady_clock::time_point end) {
    // std::chrono::steady_clock is CLOCK_MONOTONIC on Linux
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    // 1 ns is the least slack an ordinary thread can have (0 would mean
    // "back to the default")
    const bool lowered = slack > 1 && prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    if (const auto wake = end - kWakeUpMargin; wake > std::chrono::steady_clock::now()) {
        const timespec at = asTimespec(wake);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {}
    }
    if (lowered) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
    while (std::chrono::steady_clock::now() < end) {}
}

}  // namespace adapterops
