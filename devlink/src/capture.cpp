#include "capture.hpp"

#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "client.hpp"
#include "coax/capture_rules.hpp"
#include "protocol.hpp"

namespace devlink::capture {

// Either a capture of the process's own (live or a file) or the helper's
// relay with the link's filter, compiled here and applied to what it relays.
struct Capture {
    explicit Capture(pcap_t* own = nullptr) : pcap(own) {}
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    pcap_t* pcap;
    std::unique_ptr<coax::capture::HelperLink> helper;
    bpf_program program{};
    bool hasProgram = false;
    // The frame last read through the helper; like libpcap's own buffer, it
    // holds until the next read.
    std::uint8_t buffer[coax::capture::kMessageMax];

    ~Capture() {
        if (hasProgram) pcap_freecode(&program);
        if (pcap) pcap_close(pcap);
    }
};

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

pcap_t* openLive(const std::string& name, int ringBytes, std::string& error, bool& denied) {
    denied = false;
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
        denied = rc == PCAP_ERROR_PERM_DENIED;
        error = activationError(p, rc);
        pcap_close(p);
        return nullptr;
    }
    return p;
}

}  // namespace

Capture* open(const std::string& name, bool& offline, std::string& error, int ringBytes) {
    offline = false;
    std::string liveError;
    bool denied = false;
    if (pcap_t* p = openLive(name, ringBytes, liveError, denied)) return new Capture(p);

    char err[PCAP_ERRBUF_SIZE] = {};
    if (pcap_t* p = pcap_open_offline(name.c_str(), err)) {
        offline = true;
        return new Capture(p);
    }
    // Name the live failure unless the name is a file that failed to read as
    // a capture: that is what the user meant.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        error = err;
        return nullptr;
    }
    if (!denied) {
        error = liveError;
        return nullptr;
    }
    // A process without the right to capture goes through the helper that
    // has it. Until the link's filter is set, nothing it relays is taken.
    std::string why;
    auto failure = coax::capture::StartFailure::Unavailable;
    auto helper = coax::capture::HelperLink::start(name, &why, &failure);
    if (!helper) {
        // A helper that could not serve leaves the process's own refusal as
        // the reason; one that could capture knows what is wrong with the
        // interface.
        error = failure == coax::capture::StartFailure::Unavailable
                    ? liveError + " (nor could the capture helper: " + why + ")"
                    : why;
        return nullptr;
    }
    auto* capture = new Capture();
    capture->helper = std::move(helper);
    return capture;
}

bool setFilter(Capture* capture, const std::string& expression, std::string& error) {
    bpf_program program{};
    if (capture->helper) {
        pcap_t* dead = pcap_open_dead(DLT_EN10MB, kSnapLength);
        if (!dead) {
            error = "the capture library cannot compile filters";
            return false;
        }
        const bool compiled = pcap_compile(dead, &program, expression.c_str(), 1, kFilterNetmask) == 0;
        if (!compiled) error = pcap_geterr(dead);
        pcap_close(dead);
        if (!compiled) return false;
        if (capture->hasProgram) pcap_freecode(&capture->program);
        capture->program = program;
        capture->hasProgram = true;
        return true;
    }
    if (pcap_compile(capture->pcap, &program, expression.c_str(), 1, kFilterNetmask) != 0) {
        error = pcap_geterr(capture->pcap);
        return false;
    }
    pcap_setfilter(capture->pcap, &program);
    pcap_freecode(&program);
    return true;
}

SendResult send(Capture* capture, const std::uint8_t* frame, std::size_t length, std::string& error) {
    if (capture->helper) {
        // The helper drops, and logs, what it may not send; saying so here
        // keeps a refused frame from passing for a sent one.
        const std::span<const std::uint8_t> bytes(frame, length);
        if (const std::string refusal = coax::capture::refusalOf(bytes); !refusal.empty()) {
            error = "the capture helper does not send this frame: " + refusal;
            return SendResult::Failed;
        }
        if (capture->helper->send(bytes)) return SendResult::Sent;
        error = "the capture helper has ended";
        return SendResult::InterfaceGone;
    }
    errno = 0;
    if (pcap_sendpacket(capture->pcap, frame, static_cast<int>(length)) == 0) return SendResult::Sent;
    // A packet socket whose interface was deleted says ENXIO (ENODEV on
    // older kernels). When the send is what takes the socket's pending
    // error, the reading side never sees it, so the send must tell.
    const int cause = errno;
    error = pcap_geterr(capture->pcap);
    return cause == ENXIO || cause == ENODEV ? SendResult::InterfaceGone : SendResult::Failed;
}

ReadResult next(Capture* capture, std::span<const std::uint8_t>& frame, std::string& error) {
    if (capture->helper) {
        for (;;) {
            const int n = capture->helper->receive(capture->buffer, sizeof capture->buffer);
            if (n == 0) return ReadResult::Timeout;
            if (n < 0) {
                // It ends when its capture fails, that is when the interface
                // has gone away, or when it was killed.
                error = "the capture helper has ended";
                return ReadResult::Error;
            }
            pcap_pkthdr header{};
            header.caplen = header.len = static_cast<bpf_u_int32>(n);
            if (!capture->hasProgram || pcap_offline_filter(&capture->program, &header, capture->buffer) == 0) continue;
            frame = {capture->buffer, static_cast<std::size_t>(n)};
            return ReadResult::Frame;
        }
    }
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    switch (pcap_next_ex(capture->pcap, &header, &data)) {
        case 1:
            if (header->caplen < header->len) return ReadResult::Truncated;
            frame = {data, header->caplen};
            return ReadResult::Frame;
        case 0: return ReadResult::Timeout;
        case PCAP_ERROR_BREAK: return ReadResult::End;
        default: error = pcap_geterr(capture->pcap); return ReadResult::Error;
    }
}

bool makeNonBlocking(Capture* capture) {
    if (capture->helper) return true;  // its socket is read without waiting
    char err[PCAP_ERRBUF_SIZE] = {};
    return pcap_get_selectable_fd(capture->pcap) >= 0 && pcap_setnonblock(capture->pcap, 1, err) == 0;
}

void startLooking(Capture* capture) {
    if (capture->helper) capture->helper->startLooking();
}

bool stopLooking(Capture* capture) { return capture->helper && capture->helper->stopLooking(); }

bool takeIncomingOnly(Capture* capture) { return capture->helper || pcap_setdirection(capture->pcap, PCAP_D_IN) == 0; }

std::uint64_t dropped(Capture* capture) {
    pcap_stat stats{};
    if (!capture || !capture->pcap || pcap_stats(capture->pcap, &stats) != 0) return 0;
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

WaitResult waitForFrame(Capture* capture, Wakeup& wakeup, int timeoutMs) {
    const int fd = capture->helper ? capture->helper->fd() : pcap_get_selectable_fd(capture->pcap);
    pollfd pfds[2] = {{fd, POLLIN, 0}, {wakeup.fd(), POLLIN, 0}};
    const nfds_t count = wakeup.fd() >= 0 ? 2 : 1;
    int limit = wakeup.fd() >= 0 ? timeoutMs : (timeoutMs < 0 ? 5 : timeoutMs);
    // Once the capture has seen ENETDOWN, libpcap cannot tell an interface
    // taken down from one that went away until it looks again: it asks for
    // waits no longer than its required time-out, each followed by a read
    // (the caller's next read), or a deletion that comes after the interface
    // went down would never lose the link.
    if (!capture->helper) {
        if (const timeval* required = pcap_get_required_select_timeout(capture->pcap)) {
            const int ms = static_cast<int>(required->tv_sec * 1000 + (required->tv_usec + 999) / 1000);
            limit = limit < 0 ? ms : std::min(limit, ms);
        }
    }
    const int ready = ::poll(pfds, count, limit);
    if (ready <= 0) return WaitResult::TimedOut;
    if (count == 2 && (pfds[1].revents & POLLIN)) {
        wakeup.clear();
        return WaitResult::Woken;
    }
    // readable, or an error the next read reports
    return WaitResult::Frame;
}

void interrupt(Capture* capture) {
    if (capture && capture->pcap) pcap_breakloop(capture->pcap);
}

void close(Capture* capture) { delete capture; }

void setImmediateDelivery(bool immediate) { gImmediate = immediate; }

}  // namespace devlink::capture
