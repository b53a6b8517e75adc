// prometheus-coax-exporter against a simulated 16-node network:
//   - a scrape (every adapter read, the text Prometheus receives over HTTP)
//     beside the raw round-trip floor times the exchanges it makes; goal 1.5;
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
    std::vector<double> scrapes, floorSamples;
    std::size_t exchanges = 0, bytes = 0;
    long after100 = -1;
    for (int i = 0; i < kRounds; ++i) {
        if (i == 100) after100 = residentKiB();
        sim.clearRequests();
        const auto t0 = std::chrono::steady_clock::now();
        bytes = httpScrape(19100);
        const auto t1 = std::chrono::steady_clock::now();
        exchanges = sim.requests().size();
        scrapes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        const auto raw = floor.rounds(exchanges);
        floorSamples.insert(floorSamples.end(), raw.begin(), raw.end());
    }
    const double scrapeUs = coaxbench::median(scrapes);
    const double floorUs = coaxbench::median(floorSamples);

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
                bytes);
    std::printf("  scrape over HTTP                    %10.1f us  (%zu exchanges)\n", scrapeUs, exchanges);
    coaxbench::printBesideFloor(scrapeUs, exchanges, floorUs, floorSamples.size(), "scrape / floor", "goal <= 1.50");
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
