// The data of the rates view for a 16-node mixed network: one MAC-control
// read, one full-mesh read per node and the PHY-rate calculation, against
// the simulated adapter, beside the raw round-trip floor times the number
// of exchanges it takes. Goal: within 3x of that floor.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "adapterops.hpp"
#include "coaxsim/simulator.hpp"
#include "devlink/mdif.h"
#include "raw_pingpong.hpp"
#include "virtual_cable.hpp"

namespace {

constexpr int kRounds = 200;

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
    // reads (40-byte request, answer with a 436-byte profile). Floor samples
    // are taken between the views, so both see the machine alike.
    coaxbench::RawPingPong floor(cable->hostEnd(), cable->adapterEnd(), 40, 476);
    if (!floor.ok()) return 1;
    std::vector<double> floorSamples;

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
    std::vector<double> samples;
    std::size_t exchanges = 0;
    for (int i = 0; i < kRounds; ++i) {
        sim.clearRequests();
        adapterops::RatesView view;
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint32_t r = adapterops::readRates(view);
        const auto t1 = std::chrono::steady_clock::now();
        if (r != 0 || view.nodes.size() != 15) {
            std::fprintf(stderr, "bench_devlink_rates: rates view failed: %s\n",
                         mdif_InterpretErrorCode(MDIF_RESP_GETPARAM, r));
            return 1;
        }
        exchanges = sim.requests().size();
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        for (std::size_t k = 0; k < exchanges; ++k) floorSamples.push_back(floor.once());
    }
    const double floorUs = coaxbench::median(floorSamples);
    mdif_Detach();
    sim.stop();

    const double viewUs = coaxbench::median(samples);
    const double floorTotal = floorUs * static_cast<double>(exchanges);
    std::printf("rates view of a 16-node mixed network (medians)\n");
    std::printf("  rates view                          %10.1f us  (%zu exchanges, %d rounds)\n", viewUs, exchanges,
                kRounds);
    std::printf("  raw round trip (floor)              %10.1f us  (%zu rounds, between the views)\n", floorUs,
                floorSamples.size());
    std::printf("  floor x exchanges                   %10.1f us\n", floorTotal);
    std::printf("  view / floor = %.2f   (goal <= 3.00)\n", floorTotal > 0 ? viewUs / floorTotal : 0.0);
    return 0;
}
