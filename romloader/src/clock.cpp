#include "clock.hpp"

#include <ctime>

namespace romloader::clock {
namespace {
Source g_source = nullptr;
}

std::int64_t monotonicMicros() {
    if (g_source) return g_source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

void setSource(Source source) { g_source = source; }

}  // namespace romloader::clock
