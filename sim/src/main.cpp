// coaxsim: answers the management protocol on a network interface as a
// coax adapter would, until interrupted.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coax/version.hpp"
#include "coaxsim/boot_rom_handover.hpp"
#include "coaxsim/simulator.hpp"

namespace {

// The main thread sleeps in a read of this pipe until a stop signal or the
// agent's end writes to it: an idle simulator makes no wake-ups.
int gWake[2] = {-1, -1};

void wake() {
    const char byte = 1;
    // write is async-signal-safe; a full pipe already holds a wake-up
    (void)!::write(gWake[1], &byte, 1);
}

volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gAgentEnded = 0;  // its interface went away

extern "C" void onSignal(int) {
    gStop = 1;
    wake();
}

// SIGUSR1: the last node of the table leaves the network, or joins it again.
volatile std::sig_atomic_t gNodeToggles = 0;

extern "C" void onNodeToggle(int) {
    gNodeToggles = gNodeToggles + 1;
    wake();
}

void usage(std::FILE* out) {
    std::fputs(
        "Usage: coaxsim --interface NAME [options]\n"
        "Answers the adapter management protocol (EtherType 0x8870) on NAME as a\n"
        "simulated coax adapter until SIGINT or SIGTERM. SIGUSR1 makes the last node\n"
        "of the network leave; the next SIGUSR1 brings it back.\n"
        "\n"
        "  -i, --interface NAME    interface the host reaches the adapter on (required)\n"
        "  -d, --device-node N     own device node, 0..255, decimal or 0x-hex (default 0xfc)\n"
        "  -n, --nodes N           nodes on the coax network, 1..16 (default 3)\n"
        "  -m, --moca VERSION      node versions: 2.0, 1.1, 1.0 or mixed (default 2.0)\n"
        "  -b, --band D|E          band of the adapter: D 1150..1600 MHz (default),\n"
        "                          E 500..600 MHz; sets the factory parameter block\n"
        "      --privacy on|off    link privacy of the factory block (default off)\n"
        "      --password TEXT     privacy password, 12..17 characters (needed with\n"
        "                          --privacy on; never printed)\n"
        "      --closed-network    the other nodes keep the factory privacy: a block\n"
        "                          enabled with other privacy settings leaves the\n"
        "                          adapter alone on the coax\n"
        "      --link-down         report no link on the coax network\n"
        "      --fw-version WORD   firmware version word, decimal or 0x-hex\n"
        "      --new-fw-version WORD  version word reported after a good download\n"
        "                          (default: the second number plus one)\n"
        "      --no-boot-rom       FwUpgrade is only noted; the boot ROM never runs\n"
        "      --start-in-boot-rom the adapter starts in its boot ROM, asking for a\n"
        "                          download; the agent answers after it\n"
        "      --boot-rom-silent-after FRAME|init\n"
        "                          the boot ROM answers nothing once Program frame\n"
        "                          FRAME (or the Init) has come\n"
        "      --boot-rom-early-last-ack\n"
        "                          the boot ROM answers the Init with its last ACK,\n"
        "                          before any Program frame\n"
        "      --enable-fails KIND EnableOp of an acceptable block answers failed,\n"
        "                          phy or mac (-1, -3, -4) and the link stays down\n"
        "      --oversend LIST     answers larger than the host's records, any of\n"
        "                          fmr (4 full-mesh-rate records of 200 bytes),\n"
        "                          power (power-state count 300, 247 words sent),\n"
        "                          profile (link-profile length field 4), comma-separated\n"
        "  -v, --verbose           print one line per frame received\n"
        "  -h, --help              show this text\n"
        "      --version           show the version\n",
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

// "fmr,power,profile" or any part of it.
bool parseOversend(const char* text, coaxsim::Oversend* out) {
    std::string list = text;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, end - start);
        if (item == "fmr") {
            out->fmrRecords = 4;
            out->fmrExtraEntries = 8;
        } else if (item == "power") {
            out->powerStateCount = 300;
        } else if (item == "profile") {
            out->linkProfileLength = 4;
        } else {
            return false;
        }
        start = end + 1;
    }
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
        {"band", required_argument, nullptr, 'b'},
        {"privacy", required_argument, nullptr, 'P'},
        {"password", required_argument, nullptr, 'W'},
        {"oversend", required_argument, nullptr, 'O'},
        {"enable-fails", required_argument, nullptr, 'E'},
        {"closed-network", no_argument, nullptr, 'C'},
        {"link-down", no_argument, nullptr, 'L'},
        {"fw-version", required_argument, nullptr, 'F'},
        {"new-fw-version", required_argument, nullptr, 'N'},
        {"no-boot-rom", no_argument, nullptr, 'R'},
        {"start-in-boot-rom", no_argument, nullptr, 'S'},
        {"boot-rom-silent-after", required_argument, nullptr, 'Q'},
        {"boot-rom-early-last-ack", no_argument, nullptr, 'A'},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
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
    coaxsim::Band band = coaxsim::Band::D;
    bool privacy = false;
    std::optional<std::string> password;
    coaxsim::Oversend oversend;
    bool bootRom = true;
    bool startInBootRom = false;
    bool closedNetwork = false;
    std::optional<std::int32_t> enableFailure;
    std::optional<std::uint32_t> newFw;
    coaxsim::bootrom::Config romConfig;

    int c;
    while ((c = getopt_long(argc, argv, "i:d:n:m:b:vh", kOptions, nullptr)) != -1) {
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
            case 'b':
                if (std::strcmp(optarg, "D") == 0 || std::strcmp(optarg, "d") == 0) band = coaxsim::Band::D;
                else if (std::strcmp(optarg, "E") == 0 || std::strcmp(optarg, "e") == 0) band = coaxsim::Band::E;
                else return fail(std::string("band must be D or E: ") + optarg);
                break;
            case 'P':
                if (std::strcmp(optarg, "on") == 0) privacy = true;
                else if (std::strcmp(optarg, "off") == 0) privacy = false;
                else return fail(std::string("privacy must be on or off: ") + optarg);
                break;
            case 'W': {
                const std::size_t n = std::strlen(optarg);
                // The length only: the text itself is never shown.
                if (n < coaxsim::kPasswordMin || n > coaxsim::kPasswordMax)
                    return fail("password must be 12..17 characters, not " + std::to_string(n));
                password = optarg;
                break;
            }
            case 'O':
                if (!parseOversend(optarg, &oversend))
                    return fail(std::string("oversend takes fmr, power and profile, comma-separated: ") + optarg);
                break;
            case 'E':
                if (std::strcmp(optarg, "failed") == 0) enableFailure = -1;
                else if (std::strcmp(optarg, "phy") == 0) enableFailure = -3;
                else if (std::strcmp(optarg, "mac") == 0) enableFailure = -4;
                else return fail(std::string("enable-fails takes failed, phy or mac: ") + optarg);
                break;
            case 'C': closedNetwork = true; break;
            case 'L': linkDown = true; break;
            case 'F':
                if (!parseNumber(optarg, 0xffffffffUL, &fwVersion))
                    return fail(std::string("bad firmware version word: ") + optarg);
                haveFw = true;
                break;
            case 'N': {
                unsigned long word = 0;
                if (!parseNumber(optarg, 0xffffffffUL, &word))
                    return fail(std::string("bad firmware version word: ") + optarg);
                newFw = static_cast<std::uint32_t>(word);
                break;
            }
            case 'R': bootRom = false; break;
            case 'S': startInBootRom = true; break;
            case 'Q': {
                unsigned long frame = 0;
                if (std::strcmp(optarg, "init") == 0) romConfig.faults.silentAfterInit = true;
                else if (parseNumber(optarg, 0xffff, &frame))
                    romConfig.faults.silentAfterFrame = static_cast<int>(frame);
                else return fail(std::string("boot-rom-silent-after takes a frame number or init: ") + optarg);
                break;
            }
            case 'A': romConfig.faults.earlyLastAck = true; break;
            case 'v': verbose = true; break;
            case 'h': usage(stdout); return 0;
            case 'V': std::printf("coaxsim %s\n", coax::kVersion); return 0;
            default: usage(stderr); return 2;
        }
    }
    if (optind < argc) return fail(std::string("unexpected argument: ") + argv[optind]);
    if (interfaceName.empty()) {
        usage(stderr);
        return 2;
    }

    if (privacy && !password) return fail("--privacy on needs --password (12..17 characters)");
    if (!privacy && password) return fail("--password is only used with --privacy on");

    coaxsim::ScenarioOptions options;
    options.nodes = nodes;
    options.mix = mix;
    options.band = band;
    if (privacy) options.privacyPassword = password;
    options.closedNetwork = closedNetwork;
    coaxsim::Scenario scenario = coaxsim::makeScenario(options);
    scenario.linkUp = !linkDown;
    scenario.oversend = oversend;
    scenario.enableFailure = enableFailure;
    if (haveFw) scenario.fwVersion = static_cast<std::uint32_t>(fwVersion);

    coaxsim::Simulator sim(interfaceName, static_cast<std::uint8_t>(deviceNode), scenario);
    if (verbose) sim.setLogSink([](const std::string& line) { std::fprintf(stderr, "coaxsim: %s\n", line.c_str()); });

    // After FwUpgrade the boot ROM takes the interface until a download ends.
    std::unique_ptr<coaxsim::BootRomHandOver> handOver;
    if (bootRom) {
        handOver = std::make_unique<coaxsim::BootRomHandOver>(sim, interfaceName, romConfig);
        if (newFw) handOver->setNewFirmwareVersion(*newFw);
        handOver->setLogSink([](const std::string& line) { std::fprintf(stderr, "coaxsim: %s\n", line.c_str()); });
    }

    if (::pipe2(gWake, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
    sim.onStoppedByItself([] {
        gAgentEnded = 1;
        wake();
    });

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    struct sigaction toggle {};
    toggle.sa_handler = onNodeToggle;
    sigemptyset(&toggle.sa_mask);
    sigaction(SIGUSR1, &toggle, nullptr);

    std::string error;
    if (!sim.start(&error)) return fail(error);
    if (startInBootRom && !sim.enterBootRom()) return fail("the boot ROM could not start");
    std::fprintf(stderr, "coaxsim: answering on %s as %s (%lu nodes, band %s, privacy %s)\n", interfaceName.c_str(),
                 coax::mgmt::nodeMacText(static_cast<std::uint8_t>(deviceNode)).c_str(), nodes,
                 band == coaxsim::Band::E ? "E" : "D", privacy ? "on" : "off");

    // Asleep in the read until a signal (stop, or a node to toggle) or the
    // agent's end writes to the pipe.
    const std::vector<coaxsim::NodeInfo> allNodes = scenario.nodes;
    std::sig_atomic_t toggles = 0;
    char byte = 0;
    while (!gStop && !gAgentEnded && sim.running()) {
        if (::read(gWake[0], &byte, 1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (gNodeToggles == toggles || allNodes.size() < 2) continue;
        toggles = gNodeToggles;
        const bool left = toggles % 2 == 1;
        sim.setNodes(left ? std::vector<coaxsim::NodeInfo>(allNodes.begin(), allNodes.end() - 1) : allNodes);
        std::fprintf(stderr, "coaxsim: node %u %s the network\n", unsigned(allNodes.back().nodeId),
                     left ? "left" : "joined");
    }
    const std::string linkError = sim.linkError();
    sim.stop();
    handOver.reset();
    if (!linkError.empty()) return fail(linkError);
    return 0;
}
