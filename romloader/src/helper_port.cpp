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

// What the helper relays, through the loader's own filter.
class HelperFeed {
public:
    HelperFeed(std::unique_ptr<coax::capture::HelperLink> helper, bpf_program program)
        : helper_(std::move(helper)),
          program_(program) {}
    ~HelperFeed() { pcap_freecode(&program_); }
    HelperFeed(const HelperFeed&) = delete;
    HelperFeed& operator=(const HelperFeed&) = delete;

    int fd() const { return helper_->fd(); }
    bool send(std::span<const std::uint8_t> frame) { return helper_->send(frame); }
    void startLooking() { helper_->startLooking(); }
    void stopLooking() { helper_->stopLooking(); }

    // A frame that passes the loader's filter, 0 when none is waiting, or
    // -1 once the helper has ended (its capture failed: the interface went
    // away).
    int take(std::span<const std::uint8_t>* frame) {
        for (;;) {
            const int n = helper_->receive(buffer_, sizeof buffer_);
            if (n < 0) return -1;
            if (n == 0) return 0;
            pcap_pkthdr header{};
            header.caplen = header.len = static_cast<bpf_u_int32>(n);
            if (pcap_offline_filter(&program_, &header, buffer_) == 0) continue;
            *frame = {buffer_, static_cast<std::size_t>(n)};
            return 1;
        }
    }

private:
    std::unique_ptr<coax::capture::HelperLink> helper_;
    bpf_program program_;
    std::uint8_t buffer_[kRecvBufferSize];
};

constexpr const char* kHelperEnded = "the capture helper has ended";

class HelperPort final : public Port {
public:
    explicit HelperPort(std::unique_ptr<HelperFeed> feed) : feed_(std::move(feed)) {}

    int next(std::span<const std::uint8_t>* frame) override {
        int rc = take(frame);
        if (rc != 0) return rc;
        // The boot ROM answers within microseconds, and the relay through the
        // helper adds a hop; a short look before sleeping saves the wake-up
        // that would otherwise come with every answer.
        // While it looks, the helper does not knock for each frame.
        const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
        feed_->startLooking();
        while (rc == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
            rc = take(frame);
        }
        feed_->stopLooking();
        if (rc != 0) return rc;
        // One more look after the last: a frame that came meanwhile had no knock.
        if ((rc = take(frame)) != 0) return rc;
        // The same wait as a capture of its own.
        return waitForFrame(feed_->fd()) ? take(frame) : 0;
    }

    int send(std::span<const std::uint8_t> frame) override { return feed_->send(frame) ? 0 : -1; }

    std::string error() const override { return kHelperEnded; }

private:
    int take(std::span<const std::uint8_t>* frame) {
        const int rc = feed_->take(frame);
        return rc < 0 ? kGone : rc;
    }

    std::unique_ptr<HelperFeed> feed_;
};

// The boot-ROM listener's capture through the helper.
class HelperPolledCapture final : public PolledCapture {
public:
    explicit HelperPolledCapture(std::unique_ptr<HelperFeed> feed) : feed_(std::move(feed)) {}
    int fd() const override { return feed_->fd(); }
    int take(std::span<const std::uint8_t>* frame) override { return feed_->take(frame); }
    std::string error() const override { return kHelperEnded; }

private:
    std::unique_ptr<HelperFeed> feed_;
};

std::unique_ptr<HelperFeed> startHelper(const std::string& ifname, std::string* why,
                                        coax::capture::StartFailure* failure) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, kSnapLength);
    bpf_program program{};
    const bool compiled = dead && pcap_compile(dead, &program, kFilter, 1, PCAP_NETMASK_UNKNOWN) == 0;
    if (dead) pcap_close(dead);
    if (!compiled) {
        *why = std::string("cannot compile the filter ") + kFilter;
        return nullptr;
    }
    auto helper = coax::capture::HelperLink::start(ifname, why, failure);
    if (!helper) {
        pcap_freecode(&program);
        return nullptr;
    }
    return std::make_unique<HelperFeed>(std::move(helper), program);
}

}  // namespace

std::unique_ptr<Port> openHelperPort(const std::string& ifname, std::string* why,
                                     coax::capture::StartFailure* failure) {
    auto feed = startHelper(ifname, why, failure);
    return feed ? std::make_unique<HelperPort>(std::move(feed)) : nullptr;
}

std::unique_ptr<PolledCapture> openHelperPolledCapture(const std::string& ifname, std::string* why,
                                                       coax::capture::StartFailure* failure) {
    auto feed = startHelper(ifname, why, failure);
    return feed ? std::make_unique<HelperPolledCapture>(std::move(feed)) : nullptr;
}

}  // namespace romloader::link
