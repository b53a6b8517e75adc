// The thin libpcap layer of the device link: open, filter, send, read.
// Nothing else in the library includes pcap.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct pcap;

namespace devlink::capture {

// Opens name live (snap length 1500, promiscuous, 5 ms read time-out); when
// that fails, as a capture file. Returns null and the reason on failure.
// ringBytes sizes the kernel's ring of a live capture (0: the library's
// 1 MiB).
pcap* open(const std::string& name, bool& offline, std::string& error, int ringBytes = 0);

// Compiles and installs the filter. False (with the compiler's text) only
// when compiling fails; an install failure is not reported.
bool setFilter(pcap* capture, const std::string& expression, std::string& error);

enum class SendResult { Sent, Failed, InterfaceGone };
// Sends one frame. InterfaceGone when the kernel refused it because the
// interface the capture is bound to no longer exists; error holds the text.
SendResult send(pcap* capture, const std::uint8_t* frame, std::size_t length, std::string& error);

enum class ReadResult { Frame, Timeout, Truncated, End, Error };
// Reads the next frame; Frame only for frames captured whole.
ReadResult next(pcap* capture, std::span<const std::uint8_t>& frame, std::string& error);

// Live captures read without blocking: next() then says Timeout at once when
// no frame is there, and the caller waits with waitForFrame. A capture file
// keeps blocking reads (false).
bool makeNonBlocking(pcap* capture);

// Leaves out the frames sent from this machine on the interface (a live
// capture only). False when the capture cannot tell them apart.
bool takeIncomingOnly(pcap* capture);

// Frames the kernel dropped for want of room in the capture ring since the
// capture was opened; 0 for a capture file.
std::uint64_t dropped(pcap* capture);

// A descriptor one thread sleeps on and another signals (an eventfd): the
// signal is kept until the sleeper has seen it, so none is lost.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    void signal();
    // Sleeps until signalled or the time is up; true when signalled. The
    // signal is taken.
    bool wait(std::chrono::microseconds timeout);
    int fd() const { return _fd; }
    // Takes a signal that is there, without waiting.
    void clear();

private:
    int _fd;
};

enum class WaitResult { Frame, Woken, TimedOut };
// Sleeps until a frame can be read from a non-blocking capture, the wake-up
// is signalled (taken) or timeoutMs pass (-1: no limit).
WaitResult waitForFrame(pcap* capture, Wakeup& wakeup, int timeoutMs);

// Makes a read in progress on another thread return End at once.
void interrupt(pcap* capture);

void close(pcap* capture);

// Frames are delivered as they arrive unless this is switched off, in which
// case the kernel batches them until the read time-out (for measurements).
void setImmediateDelivery(bool immediate);

}  // namespace devlink::capture
