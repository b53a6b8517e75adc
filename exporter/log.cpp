#include "log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "coax/timestamp.hpp"

namespace coaxexporter {
namespace {
std::atomic<Level> gLevel{Level::Info};
std::mutex gWrite;  // scrapes log from several threads; lines never interleave

const char* levelName(Level level) {
    switch (level) {
        case Level::Debug: return "debug";
        case Level::Info: return "info";
        case Level::Warn: return "warn";
        case Level::Error: return "error";
    }
    return "info";
}

}  // namespace

bool parseLevel(std::string_view text, Level& level) {
    for (Level l : {Level::Debug, Level::Info, Level::Warn, Level::Error}) {
        if (text == levelName(l)) {
            level = l;
            return true;
        }
    }
    return false;
}

void setLogLevel(Level level) { gLevel = level; }

std::string logfmtValue(std::string_view value) {
    bool plain = !value.empty();
    for (const char c : value)
        if (c <= ' ' || c == '"' || c == '=' || c == '\\' || static_cast<unsigned char>(c) >= 0x7f) plain = false;
    if (plain) return std::string(value);
    std::string quoted = "\"";
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            quoted += hex;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

void logEvent(Level level, std::string_view message, std::initializer_list<Field> fields) {
    if (level < gLevel.load()) return;
    std::string line = "ts=" + coax::utcTimestamp() + " level=" + levelName(level) + " msg=" + logfmtValue(message);
    for (const Field& f : fields) line += " " + std::string(f.first) + "=" + logfmtValue(f.second);
    line += '\n';
    const std::lock_guard lock(gWrite);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace coaxexporter
