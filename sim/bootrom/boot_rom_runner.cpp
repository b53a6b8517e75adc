#include "boot_rom_runner.hpp"

#include <pcap/pcap.h>

#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace coaxsim::bootrom {
namespace {

// A boot ROM polls its port without pause. For this long after a frame the
// runner keeps looking for the next one, yielding between looks, as the
// management agent's link does: a download's next frame then finds it awake
// instead of paying a thread wake-up, which on an idle processor costs more
// than the frame's whole round trip. A quiet line still sleeps in poll.
constexpr std::chrono::microseconds kLinger{300};

}  // namespace

// The runner's only libpcap calls: inbound frames for the boot ROM's address.
class Port {
public:
    static std::unique_ptr<Port> open(const std::string& ifname, std::uint8_t target, std::string* why) {
        char err[PCAP_ERRBUF_SIZE] = {};
        pcap_t* p = pcap_create(ifname.c_str(), err);
        if (!p) {
            *why = err;
            return nullptr;
        }
        pcap_set_snaplen(p, 9014);
        pcap_set_promisc(p, 1);
        pcap_set_timeout(p, 5);
        pcap_set_immediate_mode(p, 1);
        if (pcap_activate(p) < 0) {
            *why = pcap_geterr(p);
            pcap_close(p);
            return nullptr;
        }
        // Its own frames are not its input.
        pcap_setdirection(p, PCAP_D_IN);
        // Non-blocking with a wait of its own: a quiet line must still give
        // the periodic Request its turn.
        int fd = pcap_get_selectable_fd(p);
        if (fd < 0 || pcap_setnonblock(p, 1, err) != 0) {
            *why = fd < 0 ? std::string("no selectable descriptor") : std::string(err);
            pcap_close(p);
            return nullptr;
        }
        char filter[64];
        std::snprintf(filter, sizeof filter, "ether dst 02:00:00:0a:08:%02x", target);
        bpf_program prog{};
        if (pcap_compile(p, &prog, filter, 1, PCAP_NETMASK_UNKNOWN) == 0) {
            pcap_setfilter(p, &prog);
            pcap_freecode(&prog);
        }
        return std::unique_ptr<Port>(new Port(p, fd));
    }
    ~Port() { pcap_close(p_); }
    // 1 with a frame, 0 when none came within waitMs, -1 on error.
    int next(std::span<const std::uint8_t>* frame, int waitMs) {
        int rc = take(frame);
        if (rc != 0) return rc;
        // Never past the wait the loop asked for: a Request may be due.
        const auto lingerEnd =
            std::min(lastFrameAt_ + kLinger, std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs));
        while (std::chrono::steady_clock::now() < lingerEnd) {
            sched_yield();
            if ((rc = take(frame)) != 0) return rc;
        }
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, waitMs) <= 0) return 0;
        return take(frame);
    }
    void send(const Bytes& f) { pcap_sendpacket(p_, f.data(), static_cast<int>(f.size())); }

private:
    Port(pcap_t* p, int fd) : p_(p), fd_(fd) {}
    int take(std::span<const std::uint8_t>* frame) {
        pcap_pkthdr* h = nullptr;
        const u_char* d = nullptr;
        int rc = pcap_next_ex(p_, &h, &d);
        if (rc == 1) {
            *frame = {d, h->caplen};
            lastFrameAt_ = std::chrono::steady_clock::now();
        }
        return rc == 1 ? 1 : rc == 0 ? 0 : -1;
    }
    pcap_t* p_;
    int fd_;
    std::chrono::steady_clock::time_point lastFrameAt_{};
};

Runner::Runner(std::string interface, Config config)
    : interface_(std::move(interface)),
      target_(config.target),
      model_(config) {}

Runner::~Runner() { stop(); }

void Runner::onComplete(Completion completion) { completion_ = std::move(completion); }

bool Runner::start(std::string* why) {
    if (thread_.joinable()) {
        if (why) *why = "boot ROM already running";
        return false;
    }
    std::string reason;
    port_ = Port::open(interface_, target_, &reason);
    if (!port_) {
        if (why) *why = reason;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outcome_.reset();
    }
    stop_ = false;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void Runner::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    port_.reset();
}

std::optional<Outcome> Runner::waitOutcome(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, limit, [this] { return outcome_.has_value(); });
    return outcome_;
}

void Runner::loop() {
    auto sendAll = [this](const std::vector<Bytes>& frames) {
        for (const Bytes& f : frames) port_->send(f);
    };
    sendAll(model_.start(Clock::now()));
    phase_ = model_.phase();
    bool reported = false;
    while (!stop_) {
        std::span<const std::uint8_t> frame;
        // Wake for the next Request when one is due, else poll the stop flag.
        int waitMs = 20;
        if (auto due = model_.nextDeadline()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<long long>(left, 0, waitMs));
        }
        int rc = port_->next(&frame, waitMs);
        if (rc < 0) break;
        if (rc == 1) sendAll(model_.onFrame(frame, Clock::now()));
        sendAll(model_.tick(Clock::now()));
        phase_ = model_.phase();
        requests_ = model_.requestsSent();
        if (!reported && model_.outcome()) {
            reported = true;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                outcome_ = model_.outcome();
            }
            done_.notify_all();
            if (completion_) completion_(*model_.outcome());
        }
    }
}

}  // namespace coaxsim::bootrom
