#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "clock.hpp"
#include "coax/bytes.hpp"
#include "link.hpp"
#include "log.hpp"
#include "romloader/mm.h"
#include "timers.hpp"

namespace romloader::link {
namespace {

constexpr const char* kCounterLines[CounterCount] = {
    "Total Received Frames           %u\n", "  Standard Size Frames          %u\n",
    "  Jumbo Size Frames             %u\n", "  Other MAC Frames              %u\n",
    "  Broadcast Frames              %u\n", "  Multicast Frames              %u\n",
    "  ARP Packets                   %u\n", "  IP Packets                    %u\n",
    "  IPv6 Packets                  %u\n", "  Other Packets                 %u\n",
    "  Bad Len/Type                  %u\n", "Total Transmit Frames           %u\n",
    "  Standard Size Frames          %u\n", "  Jumbo Size Frames             %u\n",
    "  Transmission Failure          %u\n",
};

struct LinkCtx {
    std::unique_ptr<Port> port;
    char ifname[kIfNameMax + 1] = {};
    std::uint8_t ownMac[6] = {};
    mm_pcap_recv_fn recv = nullptr;
    std::uint8_t buffer[kRecvBufferSize] = {};
    std::size_t length = 0;  // captured bytes now in buffer
    Counters counters{};
    bool gone = false;  // the interface went away under the capture
    std::string openFailure;  // why the last open failed
};

LinkCtx g_link;
PortFactory g_factory;
Delivery g_delivery = Delivery::Immediate;

std::string macText(const std::uint8_t* a) {
    char text[18];
    mm_eth_AddrToStr(a, text);
    return text;
}

int openPort() {
    std::string why;
    if (g_factory) g_link.port = g_factory(g_link.ifname, &why);
    else g_link.port = openPcapPort(g_link.ifname, g_delivery, &why);
    g_link.openFailure = g_link.port ? std::string() : why;
    if (!g_link.port) {
        mm_log_Sys(log::Err, "%s: failed pcap_open_live(), %s\n", "mm_pcap_Open", why.c_str());
        if (!g_factory) logInterfaces();
        return -1;
    }
    mm_log_Sys(log::Info, "%s: pcap capture created on %s\n", "mm_pcap_Open", g_link.ifname);
    return 0;
}

// Receives one frame into the buffer and applies the drop rules.
int recvOne() {
    static const char* fn = "mm_pcap_Recv";
    std::span<const std::uint8_t> frame;
    int rc = g_link.port ? g_link.port->next(&frame) : -1;
    if (rc == 0) {
        mm_log_Sys(log::Err, "%s: PCAP timeout\n", fn);
        return -1;
    }
    if (rc != 1) {
        if (rc == Port::kGone) g_link.gone = true;
        std::string err = g_link.port ? g_link.port->error() : std::string("link closed");
        mm_log_Sys(log::Err, "%s: failed recv() %u bytes, %s\n", fn, static_cast<unsigned>(kRecvBufferSize),
                   err.c_str());
        return -1;
    }
    ++g_link.counters[TotalRx];
    g_link.length = frame.size() < kRecvBufferSize ? frame.size() : kRecvBufferSize;
    std::memcpy(g_link.buffer, frame.data(), g_link.length);
    std::span<const std::uint8_t> got(g_link.buffer, g_link.length);
    const std::uint8_t* dst = g_link.buffer;
    switch (classify(got, g_link.ownMac)) {
        case Verdict::Runt:
            mm_log_Sys(log::Err, "%s: dropped runt frame of %u bytes\n", fn, static_cast<unsigned>(g_link.length));
            ++g_link.counters[RxBadLenType];
            return -1;
        case Verdict::Broadcast:
            mm_log_Sys(log::Err, "%s: dropped broadcast packet %s\n", fn, macText(dst).c_str());
            ++g_link.counters[RxBroadcast];
            return -1;
        case Verdict::Multicast:
            mm_log_Sys(log::Err, "%s: dropped multicast packet %s\n", fn, macText(dst).c_str());
            ++g_link.counters[RxMulticast];
            return -1;
        case Verdict::OtherMac:
            mm_log_Sys(log::Err, "%s: dropped packet %s, looking for %s\n", fn, macText(dst).c_str(),
                       macText(g_link.ownMac).c_str());
            ++g_link.counters[RxOtherMac];
            return -1;
        case Verdict::OtherType:
            mm_log_Sys(log::Err, "%s: dropped packet %s, len=%d", fn, macText(dst).c_str(),
                       static_cast<int>(coax::loadBe16(dst + 12)));
            ++g_link.counters[RxOther];
            return -1;
        case Verdict::Accept: break;
    }
    std::uint16_t lenType = coax::loadBe16(dst + 12);
    if (lenType <= kMaxLength) ++g_link.counters[RxStandard];
    else ++g_link.counters[RxJumbo];
    mm_log_Sys(log::Info, "%s: received %d bytes\n", fn, static_cast<int>(g_link.length));
    log::dump(g_link.length, g_link.buffer);
    return 0;
}

}  // namespace

Verdict classify(std::span<const std::uint8_t> frame, const std::uint8_t own[6]) {
    if (frame.size() < 14) return Verdict::Runt;
    static constexpr std::uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    if (std::memcmp(frame.data(), kBroadcast, 6) == 0) return Verdict::Broadcast;
    if (frame[0] & 0x01) return Verdict::Multicast;
    if (std::memcmp(frame.data(), own, 6) != 0) return Verdict::OtherMac;
    std::uint16_t lenType = coax::loadBe16(frame.data() + 12);
    if (lenType <= kMaxLength || lenType == kMgmtEtherType) return Verdict::Accept;
    return Verdict::OtherType;
}

void setPortFactory(PortFactory factory) { g_factory = std::move(factory); }
void setDelivery(Delivery delivery) { g_delivery = delivery; }
namespace {
// Made once, before any handler can call wake(), and kept for the process.
const int g_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
std::int64_t g_waitDeadline = -1;
// A wake (the cancel) also ends a turn that is busy with frames: a download
// whose ACKs keep arriving would otherwise hold the turn to its end.
std::atomic<bool> g_wakeRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "wake() is called from signal handlers");
// Only the first read of a receive turn waits; once a frame has been handed
// on, the turn takes what else is there and ends, so the loop can look at
// the state machine's result.
bool g_turnDelivered = false;
}  // namespace

void wake() {
    g_wakeRequested.store(true);
    const std::uint64_t one = 1;
    if (g_wakeFd >= 0) (void)!::write(g_wakeFd, &one, sizeof one);
}

int wakeFd() { return g_wakeFd; }

void takeWake() {
    std::uint64_t count = 0;
    if (g_wakeFd >= 0) (void)!::read(g_wakeFd, &count, sizeof count);
}

void setWaitDeadline(std::int64_t micros) { g_waitDeadline = micros; }

bool waitForFrame(int fd) {
    pollfd pfds[2] = {{fd, POLLIN, 0}, {wakeFd(), POLLIN, 0}};
    const nfds_t count = pfds[1].fd >= 0 ? 2 : 1;
    const int limit = count == 2 ? waitMillis() : kReadTimeoutMs;
    if (poll(pfds, count, limit) <= 0) return false;
    if (count == 2 && (pfds[1].revents & POLLIN)) {
        takeWake();
        return false;
    }
    return true;
}

int waitMillis() {
    if (g_turnDelivered) return 0;
    std::int64_t limit = timers::microsToNextExpiry();
    if (g_waitDeadline >= 0) {
        const std::int64_t left = std::max<std::int64_t>(g_waitDeadline - clock::monotonicMicros(), 0);
        limit = limit < 0 ? left : std::min(limit, left);
    }
    if (limit < 0) return -1;
    // rounded up, so the wait never ends just short of what is due
    return static_cast<int>(std::min<std::int64_t>((limit + 999) / 1000, 1 << 30));
}

const Counters& counters() { return g_link.counters; }
bool isOpen() { return g_link.port != nullptr; }
bool interfaceGone() { return g_link.gone; }

const std::string& openFailure() { return g_link.openFailure; }

}  // namespace romloader::link

using namespace romloader;
using namespace romloader::link;

extern "C" {

MLD_API int mm_pcap_Init(const char* ifname, unsigned char own_suffix, mm_pcap_recv_fn recv_cb) {
    g_link.port.reset();
    g_link.recv = nullptr;
    g_link.length = 0;
    g_link.counters = {};
    g_link.gone = false;
    std::memset(g_link.ifname, 0, sizeof g_link.ifname);
    if (!ifname) {
        mm_log_Sys(log::Err, "%s: null interface name\n", "mm_pcap_Init");
        return -1;
    }
    std::size_t n = std::strlen(ifname);
    // A cut name would open another interface or none.
    if (n > kIfNameMax) {
        mm_log_Sys(log::Err, "%s: interface name of %u characters, at most %u fit\n", "mm_pcap_Init",
                   static_cast<unsigned>(n), static_cast<unsigned>(kIfNameMax));
        return -1;
    }
    std::memcpy(g_link.ifname, ifname, n + 1);
    const std::uint8_t mac[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, own_suffix};
    std::memcpy(g_link.ownMac, mac, 6);
    int rc = openPort();
    g_link.recv = recv_cb;
    return rc;
}

MLD_API int mm_pcap_Fini(void) {
    g_link.port.reset();
    return mm_eth_ShowStats();
}

MLD_API int mm_pcap_Send(int, int size, const unsigned char* frame) {
    static const char* fn = "mm_pcap_Send";
    if (!frame) {
        mm_log_Sys(log::Err, "%s: null frame\n", fn);
        return -1;
    }
    int result;
    std::span<const std::uint8_t> bytes(frame, size > 0 ? static_cast<std::size_t>(size) : 0);
    if (size <= 0 || !g_link.port || g_link.port->send(bytes) != 0) {
        ++g_link.counters[TxFailure];
        std::string err = g_link.port ? g_link.port->error() : std::string("link closed");
        mm_log_Sys(log::Err, "%s: failed sendto(), %s\n", fn, err.c_str());
        result = -1;
    } else {
        if (bytes.size() >= 14 && coax::loadBe16(frame + 12) == kMgmtEtherType) ++g_link.counters[TxJumbo];
        else ++g_link.counters[TxStandard];
        mm_log_Sys(log::Info, "%s: sent %d bytes\n", fn, size);
        log::dump(bytes.size(), frame);
        result = 0;
    }
    ++g_link.counters[TotalTx];
    return result;
}

MLD_API int mm_pcap_CheckRecv(void) {
    // A timer that fired may have decided the run: the turn then takes only
    // what has already arrived, so that the loop sees the result instead of
    // waiting for frames that will never come.
    const int fired = mm_tmr_Expire();
    int delivered = 0;
    g_turnDelivered = fired > 0;
    for (;;) {
        int rc = recvOne();
        if (rc != 0 || !g_link.recv) {
            mm_log_Sys(log::Info, "%s: Receive Failed (%d), callback address=%08x\n", "mm_pcap_CheckRecv", rc,
                       static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(g_link.recv)));
            break;
        }
        // The receiver sees only the bytes that were captured.
        int cb = g_link.recv(static_cast<int>(g_link.length), g_link.buffer);
        ++delivered;
        g_turnDelivered = true;
        if (cb != 0 || g_wakeRequested.exchange(false)) break;
    }
    if (delivered > 1) mm_log_Sys(log::Warn, "%s: %d frames concatenated\n", "mm_pcap_CheckRecv", delivered);
    return 0;
}

MLD_API int mm_eth_AddrToStr(const unsigned char* addr, char* text) {
    if (!addr || !text) return 0;
    return std::sprintf(text, "%02x:%02x:%02x:%02x:%02x:%02x", addr[0], addr[1], addr[2], addr[3], addr[4], addr[5]);
}

MLD_API int mm_eth_ShowStats(void) {
    int threshold = mm_log_GetPrior();
    if (threshold < log::Warn) return threshold;
    mm_printf("Statistics for %s\n", g_link.ifname);
    mm_printf("-------------------\n");
    for (int i = 0; i < CounterCount; ++i) mm_printf(kCounterLines[i], g_link.counters[static_cast<std::size_t>(i)]);
    return 0;
}

}  // extern "C"
