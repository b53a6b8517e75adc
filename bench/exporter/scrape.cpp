// prometheus-coax-exporter against a simulated 16-node network:
//   - a scrape (every adapter read, the text Prometheus receives over HTTP)
//     beside the raw round-trip floor times the exchanges it makes; goal 1.5;
//     where its time goes (the collector's read, the text, the HTTP round);
//     measured twice: with the threads where the scheduler puts them, and
//     with every thread on one processor, as the other benchmarks do;
//   - resident memory after 100 scrapes and after 10,000; goal: flat;
//   - wake-ups of an idle exporter between scrapes; goal 0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <prometheus/exposer.h>
#include <prometheus/text_serializer.h>

#include "coaxsim/simulator.hpp"
#include "collector.hpp"
#include "idle_cost.hpp"
#include "raw_pingpong.hpp"
#include "reader.hpp"
#include "virtual_cable.hpp"

namespace {

constexpr int kRounds = 200;

// One scrape as Prometheus makes it: GET the path, read the whole answer.
std::size_t httpScrape(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::size_t total = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n";
        if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buf[16384];
            ssize_t n;
            while ((n = recv(fd, buf, sizeof buf, 0)) > 0) total += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return total;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The figures of one condition, medians of kRounds each.
struct Rounds {
    double scrapeUs = 0;  // over HTTP, as Prometheus scrapes
    double collectUs = 0;  // the collector's read alone, every adapter read
    double textUs = 0;  // what it collected, written as Prometheus' text
    double floorUs = 0;  // one raw round trip
    std::size_t floorSamples = 0;
    std::size_t exchanges = 0;
    std::size_t bytes = 0;
};

template <typename F>
double timedUs(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// kRounds scrapes over HTTP, each followed by as many raw round trips as it
// made exchanges and by the collector's read and the text on their own, so
// that all of them are taken in the same state of the machine. *after100,
// when given, gets the resident memory after the first 100.
Rounds scrapeRounds(coaxsim::Simulator& sim, coaxbench::RawPingPong& floor, coaxexporter::Collector& collector,
                    long* after100) {
    Rounds r;
    std::vector<double> scrapes, collects, texts, floorSamples;
    const prometheus::TextSerializer serializer;
    for (int i = 0; i < kRounds; ++i) {
        if (after100 && i == 100) *after100 = residentKiB();
        sim.clearRequests();
        scrapes.push_back(timedUs([&] { r.bytes = httpScrape(19100); }));
        r.exchanges = sim.requests().size();
        const auto raw = floor.rounds(r.exchanges);
        floorSamples.insert(floorSamples.end(), raw.begin(), raw.end());
        sim.clearRequests();
        std::vector<prometheus::MetricFamily> families;
        collects.push_back(timedUs([&] { families = collector.Collect(); }));
        std::string text;
        texts.push_back(timedUs([&] { text = serializer.Serialize(families); }));
    }
    sim.clearRequests();
    r.scrapeUs = coaxbench::median(scrapes);
    r.collectUs = coaxbench::median(collects);
    r.textUs = coaxbench::median(texts);
    r.floorUs = coaxbench::median(floorSamples);
    r.floorSamples = floorSamples.size();
    return r;
}

void printRounds(const Rounds& r) {
    std::printf("  scrape over HTTP                    %10.1f us  (%zu exchanges)\n", r.scrapeUs, r.exchanges);
    coaxbench::printBesideFloor(r.scrapeUs, r.exchanges, r.floorUs, r.floorSamples, "scrape / floor", "goal <= 1.50");
    std::printf("  where it goes: collector's read %.1f us (%.2fx floor), text %.1f us, HTTP and the rest %.1f us\n",
                r.collectUs, r.floorUs > 0 ? r.collectUs / (r.floorUs * static_cast<double>(r.exchanges)) : 0.0,
                r.textUs, r.scrapeUs - r.collectUs - r.textUs);
}

}  // namespace

int main() {
    coaxtest::enterPrivateNetns();
    if (!coaxtest::inPrivateNetns()) {
        std::fprintf(stderr, "bench_exporter_scrape: %s (run as root)\n", coaxtest::netnsProblem().c_str());
        return 1;
    }
    std::string why;
    auto cable = coaxtest::VirtualCable::create("bx", &why);
    if (!cable) {
        std::fprintf(stderr, "bench_exporter_scrape: no virtual cable: %s\n", why.c_str());
        return 1;
    }
    coaxbench::RawPingPong floor(cable->hostEnd(), cable->adapterEnd(), 40, 476);
    if (!floor.ok()) return 1;
    coaxsim::Simulator sim(cable->adapterEnd(), 0xfc, coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed));
    if (!sim.start(&why)) {
        std::fprintf(stderr, "bench_exporter_scrape: simulator: %s\n", why.c_str());
        return 1;
    }

    // Idle first, in a process of its own: an exporter that has served one
    // scrape and then waits for the next.
    const std::string host = cable->hostEnd();
    const coaxbench::IdleCost idle = coaxbench::measureIdle([host] {
        static auto collector = std::make_shared<coaxexporter::Collector>(coaxexporter::makeSourceFinder({host}),
                                                                          coaxexporter::CollectorOptions{});
        static prometheus::Exposer exposer("127.0.0.1:19101", 2);
        exposer.RegisterCollectable(collector);
        httpScrape(19101);
    });

    auto collector = std::make_shared<coaxexporter::Collector>(coaxexporter::makeSourceFinder({host}),
                                                               coaxexporter::CollectorOptions{});
    prometheus::Exposer exposer("127.0.0.1:19100", 2);
    exposer.RegisterCollectable(collector);
    long after100 = -1;
    const Rounds spread = scrapeRounds(sim, floor, *collector, &after100);
    const bool pinned = coaxbench::pinProcessToOneProcessor();
    const Rounds onOne = pinned ? scrapeRounds(sim, floor, *collector, nullptr) : Rounds{};

    // Memory after 10,000 scrapes, beside that after the first 100. The
    // simulator shares this process and keeps its last 10,000 requests: its
    // record is emptied after every scrape, as in the rounds above, so that
    // both figures hold the same record and the difference is the exporter's.
    for (int i = kRounds; i < 10000; ++i) {
        httpScrape(19100);
        sim.clearRequests();
    }
    const long after10000 = residentKiB();
    sim.stop();

    std::printf("prometheus-coax-exporter, a 16-node mixed network (medians of %d scrapes, %zu bytes each)\n", kRounds,
                spread.bytes);
    printRounds(spread);
    if (pinned) {
        std::printf("every thread on one processor:\n");
        printRounds(onOne);
    } else std::printf("every thread on one processor: not measured (the process could not be pinned)\n");
    std::printf("  resident memory after 100 scrapes    %8ld KiB\n", after100);
    std::printf("  resident memory after 10000 scrapes  %8ld KiB  (goal: flat; %+ld KiB)\n", after10000,
                after10000 - after100);
    // The exporter's own goal is stricter than the general one.
    if (idle.ok())
        std::printf("  idle exporter between scrapes        %8.1f wake-ups/s  (goal 0), %.3f %% CPU (goal < %.2f)\n",
                    idle.wakeupsPerSecond, idle.cpuPercent, coaxbench::kIdleCpuGoalPercent);
    else std::printf("  idle exporter between scrapes: not measured\n");
    return 0;
}
