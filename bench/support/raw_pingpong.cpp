/*
 * Measures the raw round trip between the two ends of a cable with libpcap alone. The constructor
 * opens an inbound, immediate capture on each end, filtered to the floor's EtherType, and starts a
 * responder thread that answers every frame on the adapter end with the fixed answer. once() sends
 * the request from the host end and waits for that answer, and rounds() repeats it after a short
 * settle.
 */
#include "raw_pingpong.hpp"

#include <pcap/pcap.h>
#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace coaxbench {
namespace {

constexpr unsigned char kFloorEtherType[] = {0x88, 0xb5};
// Longer than the link and the simulator keep polling after a frame.
constexpr std::chrono::milliseconds kSettle{1};

pcap_t* openImmediate(const std::string& name) {
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(name.c_str(), err);
    if (!p) return nullptr;
    pcap_set_snaplen(p, 2048);
    pcap_set_promisc(p, 1);
    // The 5 ms timeout bounds each pcap_next_ex wait, so once() and the responder regularly return
    // to their loops.
    pcap_set_timeout(p, 5);
    pcap_set_immediate_mode(p, 1);
    if (pcap_activate(p) < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", name.c_str(), pcap_geterr(p));
        pcap_close(p);
        return nullptr;
    }
    // Inbound only, so an end never captures the frames it sends itself.
    pcap_setdirection(p, PCAP_D_IN);
    bpf_program program{};
    // If the filter does not compile, every inbound frame is taken.
    if (pcap_compile(p, &program, "ether proto 0x88b5", 1, PCAP_NETMASK_UNKNOWN) == 0) {
        pcap_setfilter(p, &program);
        pcap_freecode(&program);
    }
    return p;
}

std::vector<unsigned char> frame(std::size_t size, unsigned char dstNode, unsigned char srcNode) {
    // The frame is at least 14 bytes so the header fits; the payload stays zero.
    std::vector<unsigned char> f(std::max<std::size_t>(size, 14), 0);
    const unsigned char prefix[] = {0x02, 0x00, 0x00, 0x0a, 0x08};
    std::copy(prefix, prefix + 5, f.begin());
    f[5] = dstNode;
    std::copy(prefix, prefix + 5, f.begin() + 6);
    f[11] = srcNode;
    f[12] = kFloorEtherType[0];
    f[13] = kFloorEtherType[1];
    return f;
}

}  // namespace

RawPingPong::RawPingPong(const std::string& hostEnd, const std::string& adapterEnd, std::size_t requestSize,
                         std::size_t answerSize)
    : host_(openImmediate(hostEnd)),
      adapter_(openImmediate(adapterEnd)),
      request_(frame(requestSize, 0xfc, 0xfe)),
      answer_(frame(answerSize, 0xfe, 0xfc)) {
    // With either end missing, no responder starts and ok() stays false.
    if (!ok()) return;
    responder_ = std::thread([this] {
        pcap_pkthdr* hdr;
        const u_char* data;
        while (!stop_) {
            const int rc = pcap_next_ex(adapter_, &hdr, &data);
            // A timeout (0) just loops again; an error ends the responder.
            if (rc == 1) pcap_sendpacket(adapter_, answer_.data(), static_cast<int>(answer_.size()));
            else if (rc < 0) break;
        }
    });
}

RawPingPong::~RawPingPong() {
    stop_ = true;
    // This wakes a responder that is waiting in pcap_next_ex. It is joined before the handles
    // close, because it still uses adapter_.
    if (adapter_) pcap_breakloop(adapter_);
    if (responder_.joinable()) responder_.join();
    if (host_) pcap_close(host_);
    if (adapter_) pcap_close(adapter_);
}

double RawPingPong::once() {
    pcap_pkthdr* hdr;
    const u_char* data;
    const auto t0 = std::chrono::steady_clock::now();
    pcap_sendpacket(host_, request_.data(), static_cast<int>(request_.size()));
    int rc;
    // Loops over timeouts until the answer or an error arrives.
    while ((rc = pcap_next_ex(host_, &hdr, &data)) == 0) {}
    if (rc < 0) return -1;
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<double> RawPingPong::rounds(std::size_t count) {
    std::this_thread::sleep_for(kSettle);
    std::vector<double> samples;
    for (std::size_t i = 0; i < count; ++i) {
        const double us = once();
        // The first failure ends the rounds, so fewer than count samples can come back.
        if (us < 0) break;
        samples.push_back(us);
    }
    return samples;
}

double median(std::vector<double> samples) {
    // An empty list gives 0; an even count gives the upper of the two middle values.
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void printBesideFloor(double measuredUs, std::size_t exchanges, double floorUs, std::size_t floorRounds,
                      const char* ratioName, const char* goal) {
    // A 50 us floor with 423 exchanges gives 21150 us; a measured 42300 us then prints a ratio of
    // 2.00.
    const double floorTotal = floorUs * static_cast<double>(exchanges);
    std::printf("  raw round trip (floor)              %10.1f us  (%zu rounds, between the runs)\n", floorUs,
                floorRounds);
    std::printf("  floor x exchanges                   %10.1f us\n", floorTotal);
    std::printf("  %s = %.2f   (%s)\n", ratioName, floorTotal > 0 ? measuredUs / floorTotal : 0.0, goal);
}

bool pinProcessToOneProcessor() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool ok = true;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // Keeps going past a thread that fails, so every thread is tried, and any one failure
        // makes the result false.
        ok = sched_setaffinity(static_cast<pid_t>(std::atoi(entry->d_name)), sizeof one, &one) == 0 && ok;
    }
    closedir(tasks);
    return ok;
}

}  // namespace coaxbench
