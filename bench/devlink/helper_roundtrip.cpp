// One management exchange against the simulated adapter, by a process that
// captures itself and by one that goes through the capture helper:
//
//   (a) mdif_GetVersion round trip, the process's own capture
//   (h) the same through coax-capture-helper (the process without
//       CAP_NET_RAW, as coaxctl and Coax Console run when installed)
//
// The two come in alternating blocks, each on a link attached for it, so
// both are taken in the same state of the machine. Prints the medians and
// h/a (goal <= 2). Needs root: it makes its own network namespace and cable,
// and takes CAP_NET_RAW out of its effective set for the helper's blocks.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coaxsim/simulator.hpp"
#include "devlink/mdif.h"
#include "raw_pingpong.hpp"
#include "capture_right.hpp"
#include "virtual_cable.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlocks = 20;
constexpr int kBlock = 100;

bool mayOpenPacketSocket() {
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// One block of round trips on a link attached for it; false on a failure.
bool block(const std::string& host, std::vector<double>& samples) {
    if (!mdif_Attach(host.c_str(), MDIF_DEVICE_NODE)) return false;
    get_version_info info;
    bool ok = true;
    for (int i = 0; i < kBlock && ok; ++i) {
        const auto t0 = Clock::now();
        const std::uint32_t r = mdif_GetVersion(&info);
        const auto t1 = Clock::now();
        if (r != 0) {
            std::fprintf(stderr, "mdif_GetVersion failed: %s\n", mdif_InterpretErrorCode(MDIF_RESP_GETPARAM, r));
            ok = false;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    mdif_Detach();
    return ok;
}

}  // namespace

int main() {
    coaxtest::enterPrivateNetns();
    if (!coaxtest::inPrivateNetns()) {
        std::fprintf(stderr, "bench_devlink_helper_roundtrip: %s (run as root)\n", coaxtest::netnsProblem().c_str());
        return 1;
    }
    setenv("COAX_CAPTURE_HELPER", CAPTURE_HELPER, 1);
    std::string why;
    auto cable = coaxtest::VirtualCable::create("bh", &why);
    if (!cable) {
        std::fprintf(stderr, "bench_devlink_helper_roundtrip: no virtual cable: %s\n", why.c_str());
        return 1;
    }
    coaxsim::Simulator sim(cable->adapterEnd());
    if (!sim.start(&why)) {
        std::fprintf(stderr, "bench_devlink_helper_roundtrip: simulator: %s\n", why.c_str());
        return 1;
    }
    mdif_Init(nullptr, nullptr);
    std::vector<double> direct, helper;
    for (int b = 0; b < kBlocks; ++b) {
        if (!block(cable->hostEnd(), direct)) return 1;
        if (!coaxtest::setRawCapture(false) || mayOpenPacketSocket()) {
            std::fprintf(stderr, "bench_devlink_helper_roundtrip: cannot give up CAP_NET_RAW\n");
            return 1;
        }
        const bool ok = block(cable->hostEnd(), helper);
        coaxtest::setRawCapture(true);
        if (!ok) return 1;
    }
    sim.stop();
    const double directUs = coaxbench::median(direct);
    const double helperUs = coaxbench::median(helper);
    std::printf("devlink round trip on a virtual cable, own capture and through the capture helper (medians)\n");
    std::printf("  (a) mdif_GetVersion, own capture          %10.1f us  (%zu rounds)\n", directUs, direct.size());
    std::printf("  (h) mdif_GetVersion, through the helper   %10.1f us  (%zu rounds, in blocks between those of (a))\n",
                helperUs, helper.size());
    std::printf("  h/a = %.2f   (goal <= 2.00)\n", directUs > 0 ? helperUs / directUs : 0.0);
    return 0;
}
