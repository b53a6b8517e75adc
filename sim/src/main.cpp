// coaxsim: answers the management protocol on a network interface as a
// coax adapter would, until interrupted.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "coaxsim/simulator.hpp"

namespace {

volatile std::sig_atomic_t gStop = 0;

extern "C" void onSignal(int) { gStop = 1; }

void usage(std::FILE* out) {
    std::fputs(
        "Usage: coaxsim --interface NAME [options]\n"
        "Answers the adapter management protocol (EtherType 0x8870) on NAME as a\n"
        "simulated coax adapter until SIGINT or SIGTERM.\n"
        "\n"
        "  -i, --interface NAME    interface the host reaches the adapter on (required)\n"
        "  -d, --device-node N     own device node, 0..255, decimal or 0x-hex (default 0xfc)\n"
        "  -n, --nodes N           nodes on the coax network, 1..16 (default 3)\n"
        "  -m, --moca VERSION      node versions: 2.0, 1.1, 1.0 or mixed (default 2.0)\n"
        "      --link-down         report no link on the coax network\n"
        "      --fw-version WORD   firmware version word, decimal or 0x-hex\n"
        "  -v, --verbose           print one line per frame received\n"
        "  -h, --help              show this text\n",
        out);
}

bool parseNumber(const char* text, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > max || text[0] == '-') return false;
    *out = v;
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "coaxsim: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    static const option kOptions[] = {
        {"interface", required_argument, nullptr, 'i'},
        {"device-node", required_argument, nullptr, 'd'},
        {"nodes", required_argument, nullptr, 'n'},
        {"moca", required_argument, nullptr, 'm'},
        {"link-down", no_argument, nullptr, 'L'},
        {"fw-version", required_argument, nullptr, 'F'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    std::string interfaceName;
    unsigned long deviceNode = coax::mgmt::kDefaultDeviceNode;
    unsigned long nodes = 3;
    coaxsim::VersionMix mix = coaxsim::VersionMix::AllV2;
    bool linkDown = false;
    bool verbose = false;
    bool haveFw = false;
    unsigned long fwVersion = 0;

    int c;
    while ((c = getopt_long(argc, argv, "i:d:n:m:vh", kOptions, nullptr)) != -1) {
        switch (c) {
        case 'i': interfaceName = optarg; break;
        case 'd':
            if (!parseNumber(optarg, 0xff, &deviceNode)) return fail(std::string("bad device node: ") + optarg);
            break;
        case 'n':
            if (!parseNumber(optarg, coaxsim::kMaxNodes, &nodes) || nodes == 0)
                return fail(std::string("node count must be 1..16: ") + optarg);
            break;
        case 'm':
            if (std::strcmp(optarg, "2.0") == 0) mix = coaxsim::VersionMix::AllV2;
            else if (std::strcmp(optarg, "1.1") == 0) mix = coaxsim::VersionMix::AllV1_1;
            else if (std::strcmp(optarg, "1.0") == 0) mix = coaxsim::VersionMix::AllV1_0;
            else if (std::strcmp(optarg, "mixed") == 0) mix = coaxsim::VersionMix::Mixed;
            else return fail(std::string("MoCA version must be 2.0, 1.1, 1.0 or mixed: ") + optarg);
            break;
        case 'L': linkDown = true; break;
        case 'F':
            if (!parseNumber(optarg, 0xffffffffUL, &fwVersion)) return fail(std::string("bad firmware version word: ") + optarg);
            haveFw = true;
            break;
        case 'v': verbose = true; break;
        case 'h': usage(stdout); return 0;
        default: usage(stderr); return 2;
        }
    }
    if (optind < argc) return fail(std::string("unexpected argument: ") + argv[optind]);
    if (interfaceName.empty()) {
        usage(stderr);
        return 2;
    }

    coaxsim::Scenario scenario = coaxsim::makeScenario(nodes, mix);
    scenario.linkUp = !linkDown;
    if (haveFw) scenario.fwVersion = static_cast<std::uint32_t>(fwVersion);

    coaxsim::Simulator sim(interfaceName, static_cast<std::uint8_t>(deviceNode), scenario);
    if (verbose) sim.setLogSink([](const std::string& line) { std::fprintf(stderr, "coaxsim: %s\n", line.c_str()); });

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::string error;
    if (!sim.start(&error)) return fail(error);
    std::fprintf(stderr, "coaxsim: answering on %s as %s (%lu nodes)\n", interfaceName.c_str(),
                 coax::mgmt::nodeMacText(static_cast<std::uint8_t>(deviceNode)).c_str(), nodes);

    while (!gStop && sim.running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string linkError = sim.linkError();
    sim.stop();
    if (!linkError.empty()) return fail(linkError);
    return 0;
}
