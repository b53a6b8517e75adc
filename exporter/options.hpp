// The exporter's command line, in the form Prometheus' exporters share.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "log.hpp"

namespace coaxexporter {

// Outside 9100-9999, the range Prometheus' list of exporter ports has
// handed out in full; no widely used exporter listens here.
inline constexpr const char* kDefaultListenAddress = ":10060";

struct Options {
    std::string listenAddress = kDefaultListenAddress;
    std::string telemetryPath = "/metrics";
    std::vector<std::string> interfaces;  // empty: every Ethernet interface
    Level logLevel = Level::Info;
    std::chrono::milliseconds adapterTimeout{5000};
};

enum class ParseOutcome { Run, Help, Version, Usage };

// On Usage, `error` says what was wrong, in one line.
ParseOutcome parseOptions(int argc, char** argv, Options& options, std::string& error);
std::string helpText();

// ":10060" -> "+10060" (every address, IPv4 and IPv6), "127.0.0.1:10060" and
// "[::1]:10060" as they are; empty when the address has no valid port.
std::string listeningPortsOf(const std::string& listenAddress);

// "5s", "500ms", "1m": Prometheus' duration form, whole units only.
bool parseDuration(const std::string& text, std::chrono::milliseconds& out);

}  // namespace coaxexporter
