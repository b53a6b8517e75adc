#include "raw_pingpong.hpp"

#include <pcap/pcap.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace coaxbench {
namespace {

pcap_t* openImmediate(const std::string& name) {
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(name.c_str(), err);
    if (!p) return nullptr;
    pcap_set_snaplen(p, 2048);
    pcap_set_promisc(p, 1);
    pcap_set_timeout(p, 5);
    pcap_set_immediate_mode(p, 1);
    if (pcap_activate(p) < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", name.c_str(), pcap_geterr(p));
        pcap_close(p);
        return nullptr;
    }
    pcap_setdirection(p, PCAP_D_IN);
    return p;
}

std::vector<unsigned char> frame(std::size_t size, unsigned char dstNode, unsigned char srcNode) {
    std::vector<unsigned char> f(std::max<std::size_t>(size, 14), 0);
    const unsigned char prefix[] = {0x02, 0x00, 0x00, 0x0a, 0x08};
    std::copy(prefix, prefix + 5, f.begin());
    f[5] = dstNode;
    std::copy(prefix, prefix + 5, f.begin() + 6);
    f[11] = srcNode;
    f[12] = 0x88;
    f[13] = 0x70;
    return f;
}

}  // namespace

std::vector<double> rawPingPong(const std::string& hostEnd, const std::string& adapterEnd, std::size_t requestSize,
                                std::size_t answerSize, int rounds) {
    std::vector<double> samples;
    pcap_t* h = openImmediate(hostEnd);
    pcap_t* a = openImmediate(adapterEnd);
    if (!h || !a) {
        if (h) pcap_close(h);
        if (a) pcap_close(a);
        return samples;
    }
    const auto request = frame(requestSize, 0xfc, 0xfe);
    const auto answer = frame(answerSize, 0xfe, 0xfc);
    std::atomic<bool> stop{false};
    std::thread responder([&] {
        pcap_pkthdr* hdr;
        const u_char* data;
        while (!stop) {
            const int rc = pcap_next_ex(a, &hdr, &data);
            if (rc == 1)
                pcap_sendpacket(a, answer.data(), static_cast<int>(answer.size()));
            else if (rc < 0)
                break;
        }
    });
    for (int i = 0; i < rounds; ++i) {
        pcap_pkthdr* hdr;
        const u_char* data;
        const auto t0 = std::chrono::steady_clock::now();
        pcap_sendpacket(h, request.data(), static_cast<int>(request.size()));
        int rc;
        while ((rc = pcap_next_ex(h, &hdr, &data)) == 0) {
        }
        if (rc < 0) break;
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    stop = true;
    pcap_breakloop(a);
    responder.join();
    pcap_close(h);
    pcap_close(a);
    return samples;
}

double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace coaxbench
