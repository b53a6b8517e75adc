// The data of the rates view for a 16-node mixed network: one MAC-control
// read, one full-mesh read per node and the PHY-rate calculation, against
// the simulated adapter, beside the raw round-trip floor times the number
// of exchanges it takes. Goal: within 3x of that floor.
//
// Measured twice: as the scheduler places the threads, and with every thread
// of the process on one processor (see pinProcessToOneProcessor), where
// neither side pays for wake-ups across processors.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "adapterops.hpp"
#include "coaxsim/simulator.hpp"
#include "devlink/mdif.h"
#include "raw_pingpong.hpp"
#include "virtual_cable.hpp"

namespace {

constexpr int kRounds = 200;

struct Figures {
    double viewUs = 0;
    double floorUs = 0;
    std::size_t exchanges = 0;
    std::size_t floorRounds = 0;
};

// kRounds views; after each, as many raw round trips as it made exchanges,
// so both are taken in the same state of the machine.
std::optional<Figures> measure(coaxsim::Simulator& sim, coaxbench::RawPingPong& floor) {
    std::vector<double> samples, floorSamples;
    Figures f;
    for (int i = 0; i < kRounds; ++i) {
        sim.clearRequests();
        adapterops::RatesView view;
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint32_t r = adapterops::readRates(view);
        const auto t1 = std::chrono::steady_clock::now();
        if (r != 0 || view.nodes.size() != 15) {
            std::fprintf(stderr, "bench_devlink_rates: rates view failed: %s\n",
                         mdif_InterpretErrorCode(MDIF_RESP_GETPARAM, r));
            return std::nullopt;
        }
        f.exchanges = sim.requests().size();
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        const auto raw = floor.rounds(f.exchanges);
        floorSamples.insert(floorSamples.end(), raw.begin(), raw.end());
    }
    f.viewUs = coaxbench::median(samples);
    f.floorUs = coaxbench::median(floorSamples);
    f.floorRounds = floorSamples.size();
    return f;
}

void print(const char* condition, const Figures& f) {
    std::printf("%s\n", condition);
    std::printf("  rates view                          %10.1f us  (%zu exchanges, %d rounds)\n", f.viewUs, f.exchanges,
                kRounds);
    coaxbench::printBesideFloor(f.viewUs, f.exchanges, f.floorUs, f.floorRounds, "view / floor", "goal <= 3.00");
}

}  // namespace

int main() {
    coaxtest::enterPrivateNetns();
    if (!coaxtest::inPrivateNetns()) {
        std::fprintf(stderr, "bench_devlink_rates: %s (run as root)\n", coaxtest::netnsProblem().c_str());
        return 1;
    }
    std::string why;
    auto cable = coaxtest::VirtualCable::create("br", &why);
    if (!cable) {
        std::fprintf(stderr, "bench_devlink_rates: no virtual cable: %s\n", why.c_str());
        return 1;
    }
    // Request and answer sizes of the exchanges that dominate: link-profile
    // reads (40-byte request, answer with a 436-byte profile).
    coaxbench::RawPingPong floor(cable->hostEnd(), cable->adapterEnd(), 40, 476);
    if (!floor.ok()) return 1;

    coaxsim::Simulator sim(cable->adapterEnd(), 0xfc, coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed));
    if (!sim.start(&why)) {
        std::fprintf(stderr, "bench_devlink_rates: simulator: %s\n", why.c_str());
        return 1;
    }
    mdif_Init(nullptr, nullptr);
    if (!mdif_Attach(cable->hostEnd().c_str(), MDIF_DEVICE_NODE)) {
        std::fprintf(stderr, "bench_devlink_rates: cannot attach\n");
        return 1;
    }
    const auto scheduled = measure(sim, floor);
    std::optional<Figures> pinned;
    if (scheduled && coaxbench::pinProcessToOneProcessor()) pinned = measure(sim, floor);
    mdif_Detach();
    sim.stop();
    if (!scheduled || !pinned) return 1;

    std::printf("rates view of a 16-node mixed network (medians)\n");
    print("threads where the scheduler puts them:", *scheduled);
    print("every thread on one processor:", *pinned);
    return 0;
}
