// The exporter's log: one line per event on standard error, in the
// key=value form Prometheus' own programs write, filtered by --log.level.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace coaxexporter {

enum class Level { Debug, Info, Warn, Error };

// "debug", "info", "warn" or "error"; false for anything else.
bool parseLevel(std::string_view text, Level& level);
void setLogLevel(Level level);

using Field = std::pair<std::string_view, std::string>;
// ts=2026-12-13T16:09:12.345Z level=info msg="adapter found" interface=cx0h
void logEvent(Level level, std::string_view message, std::initializer_list<Field> fields = {});

// The value as logfmt writes it: bare when it is one plain word, else quoted
// with \" and \\ escaped and control characters as \n, \t or \xHH.
std::string logfmtValue(std::string_view value);

}  // namespace coaxexporter
