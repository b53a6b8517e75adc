/*
 * Opens a live capture on one interface and uses it both to send raw frames and to receive
 * management frames addressed to the host node. open builds the capture in order: create, set
 * options, activate, restrict to inbound traffic, compile and install a filter on ethertype 0x8870
 * and the host MAC, then switch to non-blocking and fetch a pollable descriptor. Any failed step
 * returns null with the capture library's message in *error. receive alternates non-blocking reads
 * with short polls until a frame arrives or the deadline passes. Impl owns the capture handle and
 * closes it when destroyed.
 */
#include "host_client.hpp"

#include <pcap/pcap.h>
#include <poll.h>

#include "coax/mgmt_frame.hpp"

namespace simtest {

struct HostClient::Impl {
    pcap_t* cap = nullptr;
    int fd = -1;
    ~Impl() {
        if (cap) pcap_close(cap);
    }
};

HostClient::HostClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HostClient::~HostClient() = default;

std::unique_ptr<HostClient> HostClient::open(const std::string& iface, std::string* error) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    auto impl = std::make_unique<Impl>();
    impl->cap = pcap_create(iface.c_str(), errbuf);
    if (!impl->cap) {
        *error = errbuf;
        return nullptr;
    }
    // 2048 bytes covers a full Ethernet frame; immediate mode hands each packet over without
    // buffering delay.
    pcap_set_snaplen(impl->cap, 2048);
    pcap_set_promisc(impl->cap, 1);
    pcap_set_timeout(impl->cap, 5);
    pcap_set_immediate_mode(impl->cap, 1);
    bpf_program prog{};
    const std::string expr = "ether[12:2]=0x8870 and ether dst " + coax::mgmt::nodeMacText(coax::mgmt::kHostNode);
    if (pcap_activate(impl->cap) < 0 || pcap_setdirection(impl->cap, PCAP_D_IN) != 0 ||
        pcap_compile(impl->cap, &prog, expr.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
        *error = pcap_geterr(impl->cap);
        return nullptr;
    }
    const int set = pcap_setfilter(impl->cap, &prog);
    // The compiled program is freed once installed, whether installing succeeded or not.
    pcap_freecode(&prog);
    if (set != 0 || pcap_setnonblock(impl->cap, 1, errbuf) != 0 || (impl->fd = pcap_get_selectable_fd(impl->cap)) < 0) {
        *error = pcap_geterr(impl->cap);
        return nullptr;
    }
    return std::unique_ptr<HostClient>(new HostClient(std::move(impl)));
}

bool HostClient::send(std::span<const std::uint8_t> frame) {
    return pcap_sendpacket(impl_->cap, frame.data(), static_cast<int>(frame.size())) == 0;
}

std::optional<Frame> HostClient::receive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pcap_pkthdr* hdr = nullptr;
        const u_char* data = nullptr;
        // Returns only the captured bytes, caplen, which the 2048-byte snapshot length bounds.
        if (pcap_next_ex(impl_->cap, &hdr, &data) == 1) return Frame(data, data + hdr->caplen);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{impl_->fd, POLLIN, 0};
        // Waits at most 50 ms per round so the deadline is rechecked; the poll result is ignored
        // and the loop simply tries to read again.
        poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

}  // namespace simtest
