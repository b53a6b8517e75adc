#include "capture.hpp"

#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace devlink::capture {
namespace {

constexpr int kSnapLength = 1500;
constexpr int kPromiscuous = 1;
constexpr int kReadTimeoutMs = 5;
// The kernel's ring for captured frames. Management traffic is a few
// frames of at most 1.5 kB at a time, but an adapter's device messages may
// come in bursts of a hundred; each frame takes a slot of about 2 kB (the
// snap length and the ring's header), so 1 MiB holds some 500 of them. The
// size is what opening and closing a capture costs (the kernel maps the ring
// at activation): libpcap's default of 2 MiB takes tens of milliseconds.
constexpr int kBufferBytes = 1 << 20;
constexpr bpf_u_int32 kFilterNetmask = 0xff;

std::atomic<bool> gImmediate{true};

std::string activationError(pcap_t* p, int rc) {
    std::string text = pcap_statustostr(rc);
    const char* detail = pcap_geterr(p);
    if (detail && *detail) text += std::string(": ") + detail;
    return text;
}

pcap_t* openLive(const std::string& name, int ringBytes, std::string& error) {
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(name.c_str(), err);
    if (!p) {
        error = err;
        return nullptr;
    }
    pcap_set_snaplen(p, kSnapLength);
    pcap_set_promisc(p, kPromiscuous);
    pcap_set_timeout(p, kReadTimeoutMs);
    pcap_set_immediate_mode(p, gImmediate.load() ? 1 : 0);
    pcap_set_buffer_size(p, ringBytes > 0 ? ringBytes : kBufferBytes);
    int rc = pcap_activate(p);
    if (rc < 0) {
        error = activationError(p, rc);
        pcap_close(p);
        return nullptr;
    }
    return p;
}

}  // namespace

pcap* open(const std::string& name, bool& offline, std::string& error, int ringBytes) {
    offline = false;
    std::string liveError;
    if (pcap_t* p = openLive(name, ringBytes, liveError)) return p;

    char err[PCAP_ERRBUF_SIZE] = {};
    if (pcap_t* p = pcap_open_offline(name.c_str(), err)) {
        offline = true;
        return p;
    }
    // Name the live failure unless the name is a file that failed to read as
    // a capture: that is what the user meant.
    struct stat st {};
    error = ::stat(name.c_str(), &st) == 0 ? std::string(err) : liveError;
    return nullptr;
}

bool setFilter(pcap* capture, const std::string& expression, std::string& error) {
    bpf_program program{};
    if (pcap_compile(capture, &program, expression.c_str(), 1, kFilterNetmask) != 0) {
        error = pcap_geterr(capture);
        return false;
    }
    pcap_setfilter(capture, &program);
    pcap_freecode(&program);
    return true;
}

SendResult send(pcap* capture, const std::uint8_t* frame, std::size_t length, std::string& error) {
    errno = 0;
    if (pcap_sendpacket(capture, frame, static_cast<int>(length)) == 0) return SendResult::Sent;
    // A packet socket whose interface was deleted says ENXIO (ENODEV on
    // older kernels). When the send is what takes the socket's pending
    // error, the reading side never sees it, so the send must tell.
    const int cause = errno;
    error = pcap_geterr(capture);
    return cause == ENXIO || cause == ENODEV ? SendResult::InterfaceGone : SendResult::Failed;
}

ReadResult next(pcap* capture, std::span<const std::uint8_t>& frame, std::string& error) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    switch (pcap_next_ex(capture, &header, &data)) {
        case 1:
            if (header->caplen < header->len) return ReadResult::Truncated;
            frame = {data, header->caplen};
            return ReadResult::Frame;
        case 0: return ReadResult::Timeout;
        case PCAP_ERROR_BREAK: return ReadResult::End;
        default: error = pcap_geterr(capture); return ReadResult::Error;
    }
}

bool makeNonBlocking(pcap* capture) {
    char err[PCAP_ERRBUF_SIZE] = {};
    return pcap_get_selectable_fd(capture) >= 0 && pcap_setnonblock(capture, 1, err) == 0;
}

bool takeIncomingOnly(pcap* capture) { return pcap_setdirection(capture, PCAP_D_IN) == 0; }

std::uint64_t dropped(pcap* capture) {
    pcap_stat stats{};
    if (!capture || pcap_stats(capture, &stats) != 0) return 0;
    return stats.ps_drop;
}

Wakeup::Wakeup() : _fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Wakeup::~Wakeup() {
    if (_fd >= 0) ::close(_fd);
}

void Wakeup::signal() {
    const std::uint64_t one = 1;
    if (_fd >= 0) (void)!::write(_fd, &one, sizeof one);
}

void Wakeup::clear() {
    std::uint64_t count = 0;
    if (_fd >= 0) (void)!::read(_fd, &count, sizeof count);
}

bool Wakeup::wait(std::chrono::microseconds timeout) {
    if (_fd < 0) return false;
    pollfd pfd{_fd, POLLIN, 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    const timespec limit{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    if (::ppoll(&pfd, 1, &limit, nullptr) <= 0) return false;
    clear();
    return true;
}

WaitResult waitForFrame(pcap* capture, Wakeup& wakeup, int timeoutMs) {
    pollfd pfds[2] = {{pcap_get_selectable_fd(capture), POLLIN, 0}, {wakeup.fd(), POLLIN, 0}};
    const nfds_t count = wakeup.fd() >= 0 ? 2 : 1;
    const int ready = ::poll(pfds, count, wakeup.fd() >= 0 ? timeoutMs : (timeoutMs < 0 ? 5 : timeoutMs));
    if (ready <= 0) return WaitResult::TimedOut;
    if (count == 2 && (pfds[1].revents & POLLIN)) {
        wakeup.clear();
        return WaitResult::Woken;
    }
    // readable, or an error the next read reports
    return WaitResult::Frame;
}

void interrupt(pcap* capture) {
    if (capture) pcap_breakloop(capture);
}

void close(pcap* capture) {
    if (capture) pcap_close(capture);
}

void setImmediateDelivery(bool immediate) { gImmediate = immediate; }

}  // namespace devlink::capture
