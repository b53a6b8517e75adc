// One management exchange against the simulated adapter, beside the floor:
// a raw libpcap ping-pong of the same frames between the same two ends.
//
//   (a) mdif_GetVersion round trip, immediate delivery (as shipped)
//   (b) raw ping-pong: 28-byte request, 92-byte answer (the floor)
//   (c) (a) with buffered delivery
//   (d) mdif_LinkGetVersion on a link handle, one adapter
//   (e) the same on two adapters on two cables at once, from two threads
//   (f), (g) the raw ping-pong on one of those cables, and on both at once
//       from two threads: what the machine itself gives two pairs of
//       threads that answer each other (on two processors, the simulated
//       adapters share them with the links, as real adapters would not)
//
// Prints medians, a/b (goal <= 1.1), c/a, e/d (goal <= 1.2), and what an attached link and
// the simulated adapter cost while the line is silent (each in a process of
// its own, on a cable of its own). Needs root: it makes its own network namespace and cable.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capture.hpp"
#include "idle_cost.hpp"
#include "coaxsim/simulator.hpp"
#include "devlink/mdif.h"
#include "raw_pingpong.hpp"
#include "virtual_cable.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 2000;
constexpr int kBufferedRounds = 100;
constexpr int kBlock = 100;
// As long as the floor waits before its rounds.
constexpr std::chrono::milliseconds kQuiet{1};

// mdif_GetVersion round trips. With a floor given they come in blocks, each
// followed by as many raw round trips, so both are taken in the same state
// of the machine; each block starts after the same short quiet spell.
std::vector<double> getVersionRounds(const std::string& host, int rounds, coaxbench::RawPingPong* floor = nullptr,
                                     std::vector<double>* floorSamples = nullptr) {
    std::vector<double> samples;
    if (!mdif_Attach(host.c_str(), MDIF_DEVICE_NODE)) return samples;
    get_version_info info;
    for (int i = 0; i < rounds; ++i) {
        if (floor && i % kBlock == 0) std::this_thread::sleep_for(kQuiet);
        const auto t0 = Clock::now();
        const std::uint32_t r = mdif_GetVersion(&info);
        const auto t1 = Clock::now();
        if (r != 0) {
            std::fprintf(stderr, "mdif_GetVersion failed: %s\n", mdif_InterpretErrorCode(MDIF_RESP_GETPARAM, r));
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (floor && (i + 1) % kBlock == 0) {
            const auto raw = floor->rounds(kBlock);
            floorSamples->insert(floorSamples->end(), raw.begin(), raw.end());
        }
    }
    mdif_Detach();
    return samples;
}

std::vector<double> handleRounds(mdif_link* link, int rounds) {
    std::vector<double> samples;
    get_version_info info;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        const std::uint32_t r = mdif_LinkGetVersion(link, &info);
        const auto t1 = Clock::now();
        if (r != 0) {
            std::fprintf(stderr, "mdif_LinkGetVersion failed: %s\n", mdif_InterpretErrorCode(MDIF_RESP_GETPARAM, r));
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return samples;
}

// (d) and (e): one adapter read alone, then two read at once from two
// threads, on handles of their own; medians of every exchange.
struct TwoAdapters {
    double oneUs = 0;
    double twoUs = 0;
    double floorOneUs = 0;
    double floorTwoUs = 0;
};

// Runs `rounds` on a and b at once, each on a thread of its own, starting
// together; the samples of both.
template <typename Rounds>
std::vector<double> together(Rounds rounds) {
    std::vector<double> samplesA, samplesB;
    std::atomic<int> ready{0};
    auto run = [&](int which, std::vector<double>& out) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        out = rounds(which);
    };
    std::thread ta(run, 0, std::ref(samplesA));
    std::thread tb(run, 1, std::ref(samplesB));
    ta.join();
    tb.join();
    samplesA.insert(samplesA.end(), samplesB.begin(), samplesB.end());
    return samplesA;
}
TwoAdapters twoAdapters() {
    TwoAdapters result;
    std::string why;
    auto first = coaxtest::VirtualCable::create("b1", &why);
    auto second = coaxtest::VirtualCable::create("b2", &why);
    if (!first || !second) {
        std::fprintf(stderr, "bench_devlink_roundtrip: no second pair of cables: %s\n", why.c_str());
        return result;
    }
    coaxsim::Simulator simA(first->adapterEnd()), simB(second->adapterEnd());
    if (!simA.start(&why) || !simB.start(&why)) return result;
    mdif_link* a = mdif_LinkOpen(first->hostEnd().c_str(), MDIF_DEVICE_NODE, nullptr);
    mdif_link* b = mdif_LinkOpen(second->hostEnd().c_str(), MDIF_DEVICE_NODE, nullptr);
    if (a && b) {
        handleRounds(a, 100);  // warm up
        result.oneUs = coaxbench::median(handleRounds(a, kRounds));
        result.twoUs = coaxbench::median(together([&](int which) { return handleRounds(which ? b : a, kRounds); }));
    }
    // The floor's frames pass beside the simulators, which do not see them.
    coaxbench::RawPingPong floorA(first->hostEnd(), first->adapterEnd(), 28, 92);
    coaxbench::RawPingPong floorB(second->hostEnd(), second->adapterEnd(), 28, 92);
    if (floorA.ok() && floorB.ok()) {
        result.floorOneUs = coaxbench::median(floorA.rounds(kRounds));
        result.floorTwoUs =
            coaxbench::median(together([&](int which) { return (which ? floorB : floorA).rounds(kRounds); }));
    }
    mdif_LinkClose(a);
    mdif_LinkClose(b);
    simA.stop();
    simB.stop();
    return result;
}

}  // namespace

int main() {
    coaxtest::enterPrivateNetns();
    if (!coaxtest::inPrivateNetns()) {
        std::fprintf(stderr, "bench_devlink_roundtrip: %s (run as root)\n", coaxtest::netnsProblem().c_str());
        return 1;
    }
    std::string why;
    auto cable = coaxtest::VirtualCable::create("bx", &why);
    if (!cable) {
        std::fprintf(stderr, "bench_devlink_roundtrip: no virtual cable: %s\n", why.c_str());
        return 1;
    }

    coaxbench::RawPingPong floor(cable->hostEnd(), cable->adapterEnd(), 28, 92);
    if (!floor.ok()) return 1;
    std::vector<double> floorSamples;

    coaxsim::Simulator sim(cable->adapterEnd());
    if (!sim.start(&why)) {
        std::fprintf(stderr, "bench_devlink_roundtrip: simulator: %s\n", why.c_str());
        return 1;
    }
    mdif_Init(nullptr, nullptr);
    const double immediateUs = coaxbench::median(getVersionRounds(cable->hostEnd(), kRounds, &floor, &floorSamples));
    const double floorUs = coaxbench::median(floorSamples);

    // An attached link with nothing to do, and an agent that hears nothing.
    auto silent = coaxtest::VirtualCable::create("bq", &why);
    coaxbench::IdleCost idleLink, idleAgent;
    if (silent) {
        const std::string host = silent->hostEnd(), adapter = silent->adapterEnd();
        idleLink = coaxbench::measureIdle([&] { mdif_Attach(host.c_str(), MDIF_DEVICE_NODE); });
        idleAgent = coaxbench::measureIdle([&] {
            static coaxsim::Simulator agent(adapter);
            agent.start();
        });
    }

    const TwoAdapters two = twoAdapters();

    devlink::capture::setImmediateDelivery(false);
    const double bufferedUs = coaxbench::median(getVersionRounds(cable->hostEnd(), kBufferedRounds));
    devlink::capture::setImmediateDelivery(true);

    // The same with every thread of the process on one processor, where
    // neither side pays for wake-ups across processors.
    std::vector<double> pinnedFloorSamples;
    double pinnedUs = 0;
    if (coaxbench::pinProcessToOneProcessor())
        pinnedUs = coaxbench::median(getVersionRounds(cable->hostEnd(), kRounds, &floor, &pinnedFloorSamples));
    const double pinnedFloorUs = coaxbench::median(pinnedFloorSamples);
    sim.stop();

    std::printf("devlink round trip on a virtual cable (medians)\n");
    std::printf("  (a) mdif_GetVersion, immediate delivery   %10.1f us  (%d rounds)\n", immediateUs, kRounds);
    std::printf("  (b) raw libpcap ping-pong (floor)         %10.1f us  (%d rounds, in blocks between those of (a))\n",
                floorUs, kRounds);
    std::printf("  (c) mdif_GetVersion, buffered delivery    %10.1f us  (%d rounds)\n", bufferedUs, kBufferedRounds);
    std::printf("  a/b = %.2f   (goal <= 1.10)\n", floorUs > 0 ? immediateUs / floorUs : 0.0);
    std::printf("  c/a = %.1f\n", immediateUs > 0 ? bufferedUs / immediateUs : 0.0);
    std::printf("  (d) mdif_LinkGetVersion, one adapter      %10.1f us  (%d rounds)\n", two.oneUs, kRounds);
    std::printf("  (e) two adapters at once, two threads     %10.1f us  (%d rounds each)\n", two.twoUs, kRounds);
    std::printf("  e/d = %.2f   (goal <= 1.20)\n", two.oneUs > 0 ? two.twoUs / two.oneUs : 0.0);
    std::printf("  (f) raw ping-pong, one cable              %10.1f us  (%d rounds)\n", two.floorOneUs, kRounds);
    std::printf("  (g) raw ping-pong, two cables at once     %10.1f us  (%d rounds each)\n", two.floorTwoUs, kRounds);
    std::printf("  g/f = %.2f   (the machine's own figure for two at once, beside e/d)\n",
                two.floorOneUs > 0 ? two.floorTwoUs / two.floorOneUs : 0.0);
    std::printf("silent line, each in a process of its own:\n");
    coaxbench::printIdleCost("attached library", idleLink);
    coaxbench::printIdleCost("coaxsim agent   ", idleAgent);
    std::printf("every thread on one processor:\n");
    std::printf("  (a) mdif_GetVersion, immediate delivery   %10.1f us  (%d rounds)\n", pinnedUs, kRounds);
    std::printf("  (b) raw libpcap ping-pong (floor)         %10.1f us  (%d rounds, in blocks between those of (a))\n",
                pinnedFloorUs, kRounds);
    std::printf("  a/b = %.2f   (goal <= 1.10)\n", pinnedFloorUs > 0 ? pinnedUs / pinnedFloorUs : 0.0);
    return 0;
}
