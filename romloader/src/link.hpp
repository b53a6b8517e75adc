// Raw-Ethernet link internals: the port seam, the drop rules and counters.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "client.hpp"

namespace romloader::link {

constexpr int kSnapLength = 9014;
constexpr int kReadTimeoutMs = 10;
constexpr std::size_t kRecvBufferSize = 9014;
// The capture's kernel buffer: room for some tens of boot frames.
constexpr int kCaptureBufferBytes = 128 * 1024;
constexpr std::size_t kIfNameMax = 127;
constexpr std::uint16_t kMgmtEtherType = 0x8870;
constexpr std::uint16_t kMaxLength = 1500;
constexpr const char* kFilter = "ether dst 02:00:00:0a:08:fe";

// The receive loop sleeps while nothing is due: until a frame arrives, the
// earliest timer expires, the deadline set here passes or wake() is called.
// wake() may be called from a signal handler (the interrupt).
void wake();
// An absolute instant on the loader's monotonic clock (microseconds) after
// which a wait for frames ends, or -1 for none.
void setWaitDeadline(std::int64_t micros);
// How long a wait for frames may last from now, in milliseconds: -1 for no
// limit.
int waitMillis();
// The descriptor wake() signals; taken (drained) by the wait.
int wakeFd();
void takeWake();
// The wait of a port with nothing to read: until fd is readable (true), or
// the next timer or deadline, or a wake() (false). Nothing due and nothing
// arriving costs no wake-ups.
bool waitForFrame(int fd);

enum Counter {
    TotalRx = 0,
    RxStandard,
    RxJumbo,
    RxOtherMac,
    RxBroadcast,
    RxMulticast,
    RxArp,
    RxIp,
    RxIpv6,
    RxOther,
    RxBadLenType,
    TotalTx,
    TxStandard,
    TxJumbo,
    TxFailure,
    CounterCount
};
using Counters = std::array<std::uint32_t, CounterCount>;

// One capture on one interface. The pcap implementation is the only user of
// libpcap in the loader; tests put their own port behind the same seam.
class Port {
public:
    static constexpr int kGone = -2;
    virtual ~Port() = default;
    // 1 with *frame set, 0 on read time-out, -1 on error, kGone when the
    // interface has gone away (every later read fails the same way).
    virtual int next(std::span<const std::uint8_t>* frame) = 0;
    // 0 when the capture took the frame, -1 otherwise.
    virtual int send(std::span<const std::uint8_t> frame) = 0;
    virtual std::string error() const = 0;
};

enum class Delivery { Immediate, Buffered };

// Opens the live capture; on failure returns null with the reason in *why.
// Without the right to capture, the port goes through the capture helper.
std::unique_ptr<Port> openPcapPort(const std::string& ifname, Delivery delivery, std::string* why);
// The port through coax-capture-helper, with the loader's filter applied;
// on failure, *failure says whether the helper could serve at all.
std::unique_ptr<Port> openHelperPort(const std::string& ifname, std::string* why, coax::capture::StartFailure* failure);
// A capture its owner waits on itself, apart from the run's port and its
// shared wait: the loader's filter, frames delivered as they arrive, reads
// that never block and a descriptor to poll. Any number may be open at once
// on different threads (the boot-ROM listener).
class PolledCapture {
public:
    virtual ~PolledCapture() = default;
    virtual int fd() const = 0;
    // 1 with *frame set (valid until the next call), 0 when none is there,
    // -1 when the capture failed.
    virtual int take(std::span<const std::uint8_t>* frame) = 0;
    virtual std::string error() const = 0;
};
// Null with the reason in *why when the capture cannot be opened. Without
// the right to capture, it goes through the capture helper.
std::unique_ptr<PolledCapture> openPolledCapture(const std::string& ifname, std::string* why);
// The same through coax-capture-helper.
std::unique_ptr<PolledCapture> openHelperPolledCapture(const std::string& ifname, std::string* why,
                                                       coax::capture::StartFailure* failure);

// Logs the interfaces the capture library lists (after an open failure).
void logInterfaces();

using PortFactory = std::function<std::unique_ptr<Port>(const std::string& ifname, std::string* why)>;
// Replaces how mm_pcap_Init opens its port; an empty factory restores pcap.
void setPortFactory(PortFactory factory);
// Immediate delivery is the default; buffered delivery is kept for comparison.
void setDelivery(Delivery delivery);

enum class Verdict { Accept, Runt, Broadcast, Multicast, OtherMac, OtherType };
// The receive path's drop rules for a frame captured for own address `own`.
Verdict classify(std::span<const std::uint8_t> frame, const std::uint8_t own[6]);

const Counters& counters();
bool isOpen();
// True once a read found the interface gone; cleared by mm_pcap_Init.
bool interfaceGone();
// Why the last open of the port failed (empty after a good one).
const std::string& openFailure();

}  // namespace romloader::link
