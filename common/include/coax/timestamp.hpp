// Now in UTC, ISO 8601 with milliseconds ("2026-12-13T16:09:12.345Z"): the
// time stamp of the tools' event lines and the exporter's log.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace coax {

inline std::string utcTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03ldZ", now.tv_nsec / 1000000);
    return text;
}

}  // namespace coax
