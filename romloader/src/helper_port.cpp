// The port of a process that may not capture: frames reach the wire through
// coax-capture-helper, and the loader's own filter is applied here to what
// the helper relays, so the receive path sees what a capture of its own
// would have shown it.
#include <pcap/pcap.h>

#include <chrono>
#include <thread>

#include "client.hpp"
#include "link.hpp"

namespace romloader::link {
namespace {

constexpr auto kLookBeforeSleeping = std::chrono::microseconds(200);

class HelperPort final : public Port {
public:
    HelperPort(std::unique_ptr<coax::capture::HelperLink> helper, bpf_program program)
        : helper_(std::move(helper)),
          program_(program) {}
    ~HelperPort() override { pcap_freecode(&program_); }

    int next(std::span<const std::uint8_t>* frame) override {
        int rc = take(frame);
        if (rc != 0) return rc;
        // The boot ROM answers within microseconds, and the relay through the
        // helper adds a hop; a short look before sleeping saves the wake-up
        // that would otherwise come with every answer.
        const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
            if ((rc = take(frame)) != 0) return rc;
        }
        // The same wait as a capture of its own.
        return waitForFrame(helper_->fd()) ? take(frame) : 0;
    }

    int send(std::span<const std::uint8_t> frame) override { return helper_->send(frame) ? 0 : -1; }

    std::string error() const override { return "the capture helper has ended"; }

private:
    // A frame that passes the loader's filter, 0 when none is waiting, or
    // kGone once the helper has ended (its capture failed: the interface
    // went away).
    int take(std::span<const std::uint8_t>* frame) {
        for (;;) {
            const int n = helper_->receive(buffer_, sizeof buffer_);
            if (n < 0) return kGone;
            if (n == 0) return 0;
            pcap_pkthdr header{};
            header.caplen = header.len = static_cast<bpf_u_int32>(n);
            if (pcap_offline_filter(&program_, &header, buffer_) == 0) continue;
            *frame = {buffer_, static_cast<std::size_t>(n)};
            return 1;
        }
    }

    std::unique_ptr<coax::capture::HelperLink> helper_;
    bpf_program program_;
    std::uint8_t buffer_[kRecvBufferSize];
};

}  // namespace

std::unique_ptr<Port> openHelperPort(const std::string& ifname, std::string* why) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, kSnapLength);
    bpf_program program{};
    const bool compiled = dead && pcap_compile(dead, &program, kFilter, 1, PCAP_NETMASK_UNKNOWN) == 0;
    if (dead) pcap_close(dead);
    if (!compiled) {
        *why = std::string("cannot compile the filter ") + kFilter;
        return nullptr;
    }
    auto helper = coax::capture::HelperLink::start(ifname, why);
    if (!helper) {
        pcap_freecode(&program);
        return nullptr;
    }
    return std::make_unique<HelperPort>(std::move(helper), program);
}

}  // namespace romloader::link
