#include "options.hpp"

#include <getopt.h>

#include <cstdlib>

namespace coaxexporter {
namespace {

enum : int { kListen = 1000, kPath, kInterface, kLogLevel, kTimeout, kVersion };

bool validPort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long port = std::strtol(text.c_str(), nullptr, 10);
    return port >= 1 && port <= 65535;
}

}  // namespace

std::string listeningPortsOf(const std::string& address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || !validPort(address.substr(colon + 1))) return {};
    const std::string host = address.substr(0, colon);
    if (host.empty()) return "+" + address.substr(colon + 1);
    if (host.front() == '[' && host.back() != ']') return {};
    return address;
}

bool parseDuration(const std::string& text, std::chrono::milliseconds& out) {
    const std::size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || digits > 6) return false;
    const long value = std::strtol(text.substr(0, digits).c_str(), nullptr, 10);
    const std::string unit = text.substr(digits);
    if (unit == "ms") out = std::chrono::milliseconds(value);
    else if (unit == "s") out = std::chrono::seconds(value);
    else if (unit == "m") out = std::chrono::minutes(value);
    else return false;
    return out.count() > 0;
}

std::string helpText() {
    return std::string(
               "usage: prometheus-coax-exporter [options]\n"
               "\n"
               "Serves the state of the coax (MoCA) adapters cabled to this machine's Ethernet\n"
               "interfaces as Prometheus metrics. Every adapter is read when Prometheus scrapes,\n"
               "each on a link of its own and all at once; nothing is read between scrapes.\n"
               "\n"
               "options:\n"
               "  --web.listen-address=ADDRESS  address to listen on for HTTP (default \"") +
           kDefaultListenAddress +
           "\")\n"
           "  --web.telemetry-path=PATH     path under which the metrics are served (default \"/metrics\")\n"
           "  --interface=NAME              watch the adapter on this interface; repeat for more\n"
           "                                (default: every Ethernet interface where one answers)\n"
           "  --adapter.timeout=DURATION    longest time one scrape reads an adapter (default 5s)\n"
           "  --log.level=LEVEL             debug, info, warn or error (default info)\n"
           "  --version                     show the version\n"
           "  -h, --help                    this text\n"
           "\n"
           "Capturing on an interface needs CAP_NET_RAW.\n";
}

ParseOutcome parseOptions(int argc, char** argv, Options& options, std::string& error) {
    static const option kLong[] = {
        {"web.listen-address", required_argument, nullptr, kListen},
        {"web.telemetry-path", required_argument, nullptr, kPath},
        {"interface", required_argument, nullptr, kInterface},
        {"adapter.timeout", required_argument, nullptr, kTimeout},
        {"log.level", required_argument, nullptr, kLogLevel},
        {"version", no_argument, nullptr, kVersion},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, ":h", kLong, nullptr)) != -1) {
        switch (c) {
            case kListen:
                options.listenAddress = optarg;
                if (listeningPortsOf(options.listenAddress).empty()) {
                    error = "--web.listen-address takes HOST:PORT or :PORT, not '" + options.listenAddress + "'";
                    return ParseOutcome::Usage;
                }
                break;
            case kPath:
                options.telemetryPath = optarg;
                if (options.telemetryPath.empty() || options.telemetryPath.front() != '/') {
                    error = "--web.telemetry-path must start with /";
                    return ParseOutcome::Usage;
                }
                break;
            case kInterface:
                if (*optarg == '\0') {
                    error = "--interface needs a name";
                    return ParseOutcome::Usage;
                }
                options.interfaces.emplace_back(optarg);
                break;
            case kTimeout:
                if (!parseDuration(optarg, options.adapterTimeout)) {
                    error = "--adapter.timeout takes a duration such as 5s or 500ms";
                    return ParseOutcome::Usage;
                }
                break;
            case kLogLevel:
                if (!parseLevel(optarg, options.logLevel)) {
                    error = "--log.level takes debug, info, warn or error";
                    return ParseOutcome::Usage;
                }
                break;
            case kVersion: return ParseOutcome::Version;
            case 'h': return ParseOutcome::Help;
            case ':': error = std::string(argv[optind - 1]) + " needs a value"; return ParseOutcome::Usage;
            default: error = "unknown option " + std::string(argv[optind - 1]); return ParseOutcome::Usage;
        }
    }
    if (optind < argc) {
        error = "unexpected argument " + std::string(argv[optind]);
        return ParseOutcome::Usage;
    }
    return ParseOutcome::Run;
}

}  // namespace coaxexporter
