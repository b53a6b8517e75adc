#include "pcap_link.hpp"

#include <pcap/pcap.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "coax/mgmt_frame.hpp"

namespace coaxsim {

namespace mgmt = coax::mgmt;

namespace {

constexpr int kSnapLength = 2048;
constexpr int kReadTimeoutMs = 5;
// Requests come in runs. For this long after a frame the link keeps looking
// for the next one, yielding the processor between looks, instead of
// sleeping on the capture: an adapter is always listening, and a request
// that finds the agent awake is answered without a thread wake-up.
constexpr std::chrono::microseconds kLinger{300};

// Once a capture has seen ENETDOWN, libpcap cannot tell an interface taken
// down from one that went away until it looks again: it asks for waits no
// longer than its required time-out, each followed by a read, or a deletion
// that comes after the interface went down would never be noticed.
int waitLimit(pcap_t* cap, int timeoutMs) {
    const timeval* required = pcap_get_required_select_timeout(cap);
    if (!required) return timeoutMs;
    const int ms = static_cast<int>(required->tv_sec * 1000 + (required->tv_usec + 999) / 1000);
    return timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

class PcapLink final : public FrameLink {
public:
    PcapLink(pcap_t* cap, int fd) : cap_(cap), fd_(fd), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~PcapLink() override {
        pcap_close(cap_);
        if (wakeFd_ >= 0) close(wakeFd_);
    }
    PcapLink(const PcapLink&) = delete;
    PcapLink& operator=(const PcapLink&) = delete;

    Receive receive(std::vector<std::uint8_t>& frame, std::string* error) override {
        const bool lingering = Clock::now() - lastFrameAt_ < kLinger;
        if (!lingering) {
            // The capture's own read time-out does not fire while the line
            // is quiet, so the wait is ours and the read never blocks. An
            // idle line costs nothing: the wait has no time limit, and
            // interrupt() ends it.
            pollfd pfds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            const nfds_t count = wakeFd_ >= 0 ? 2 : 1;
            const int ready = poll(pfds, count, waitLimit(cap_, wakeFd_ >= 0 ? -1 : kReadTimeoutMs));
            if (ready < 0 && errno == EINTR) return Receive::Nothing;
            if (ready == 0 && !pcap_get_required_select_timeout(cap_)) return Receive::Nothing;
            if (ready < 0) {
                setError(error, std::string("waiting for frames failed: ") + std::strerror(errno));
                return Receive::Failed;
            }
            if (count == 2 && (pfds[1].revents & POLLIN)) {
                std::uint64_t taken = 0;
                (void)!read(wakeFd_, &taken, sizeof taken);
                return Receive::Nothing;
            }
        }
        pcap_pkthdr* hdr = nullptr;
        const u_char* data = nullptr;
        const int rc = pcap_next_ex(cap_, &hdr, &data);
        if (rc == 1) {
            lastFrameAt_ = Clock::now();
            // A cut frame cannot be answered faithfully; treat it as unseen.
            if (hdr->caplen < hdr->len) return Receive::Nothing;
            frame.assign(data, data + hdr->caplen);
            return Receive::Frame;
        }
        if (rc == 0 || rc == PCAP_ERROR_BREAK) {
            if (lingering) sched_yield();
            return Receive::Nothing;
        }
        setError(error, std::string("capture read failed: ") + pcap_geterr(cap_));
        return Receive::Failed;
    }

    void interrupt() override {
        const std::uint64_t one = 1;
        if (wakeFd_ >= 0) (void)!write(wakeFd_, &one, sizeof one);
    }

    bool send(std::span<const std::uint8_t> frame, std::string* error) override {
        if (pcap_sendpacket(cap_, frame.data(), static_cast<int>(frame.size())) == 0) return true;
        setError(error, std::string("send failed: ") + pcap_geterr(cap_));
        return false;
    }

private:
    using Clock = std::chrono::steady_clock;

    pcap_t* cap_;
    int fd_;
    int wakeFd_;
    Clock::time_point lastFrameAt_{};
};

std::string activationError(int rc, const std::string& name, pcap_t* cap) {
    switch (rc) {
        case PCAP_ERROR_NO_SUCH_DEVICE: return "no such interface: " + name;
        case PCAP_ERROR_PERM_DENIED:
            return "no permission to capture on " + name + ": run as root or grant CAP_NET_RAW and CAP_NET_ADMIN";
        case PCAP_ERROR_IFACE_NOT_UP: return "interface " + name + " is not up";
        default: return "cannot open " + name + ": " + pcap_geterr(cap);
    }
}

}  // namespace

std::string captureFilter(std::uint8_t deviceNode) {
    std::string f = "ether[12:2]=0x8870 and (ether dst " + mgmt::nodeMacText(deviceNode);
    if (deviceNode != mgmt::kAnyDeviceNode) f += " or ether dst " + mgmt::nodeMacText(mgmt::kAnyDeviceNode);
    return f + ")";
}

std::unique_ptr<FrameLink> openPcapLink(const std::string& name, std::uint8_t deviceNode, std::string* error) {
    if (name.empty()) {
        setError(error, "no interface given");
        return nullptr;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* cap = pcap_create(name.c_str(), errbuf);
    if (!cap) {
        setError(error, "cannot open " + name + ": " + errbuf);
        return nullptr;
    }
    auto fail = [&](std::string text) -> std::unique_ptr<FrameLink> {
        setError(error, std::move(text));
        pcap_close(cap);
        return nullptr;
    };
    pcap_set_snaplen(cap, kSnapLength);
    pcap_set_promisc(cap, 1);
    pcap_set_timeout(cap, kReadTimeoutMs);
    pcap_set_immediate_mode(cap, 1);
    const int rc = pcap_activate(cap);
    if (rc < 0) return fail(activationError(rc, name, cap));
    if (pcap_datalink(cap) != DLT_EN10MB) return fail(name + " is not an Ethernet interface");
    if (pcap_setdirection(cap, PCAP_D_IN) != 0)
        return fail("cannot restrict " + name + " to inbound frames: " + pcap_geterr(cap));

    const std::string expr = captureFilter(deviceNode);
    bpf_program prog{};
    if (pcap_compile(cap, &prog, expr.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0)
        return fail("capture filter '" + expr + "' rejected: " + pcap_geterr(cap));
    const int set = pcap_setfilter(cap, &prog);
    pcap_freecode(&prog);
    if (set != 0) return fail("cannot install capture filter on " + name + ": " + pcap_geterr(cap));
    if (pcap_setnonblock(cap, 1, errbuf) != 0) return fail("cannot make " + name + " non-blocking: " + errbuf);
    const int fd = pcap_get_selectable_fd(cap);
    if (fd < 0) return fail("no pollable descriptor for " + name);
    return std::make_unique<PcapLink>(cap, fd);
}

}  // namespace coaxsim
