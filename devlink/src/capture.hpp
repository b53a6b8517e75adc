// The thin libpcap layer of the device link: open, filter, send, read.
// Nothing else in the library includes pcap.h.
//
// A capture is the process's own (root, or a program holding CAP_NET_RAW),
// a capture file, or, when the process may not capture, the capture helper
// coax-capture-helper: the helper captures with its fixed filter and relays
// the frames to the library, the link's own filter is applied here to
// what it relays, and frames to send go to it. The layer above sees the
// same calls and results either way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace devlink::capture {

// One open capture (opaque outside this layer).
struct Capture;

// Opens name live (snap length 1500, promiscuous, 5 ms read time-out); when
// that fails, as a capture file; when the process may not capture on an
// interface, through the capture helper. Returns null and the reason on
// failure. ringBytes sizes the kernel's ring of a live capture of the
// process's own (0: the library's 1 MiB); the helper keeps a ring of its own.
Capture* open(const std::string& name, bool& offline, std::string& error, int ringBytes = 0);

// Compiles and installs the filter. False (with the compiler's text) only
// when compiling fails; an install failure is not reported.
bool setFilter(Capture* capture, const std::string& expression, std::string& error);

enum class SendResult { Sent, Failed, InterfaceGone };
// Sends one frame. InterfaceGone when the kernel refused it because the
// interface the capture is bound to no longer exists, or the helper has
// ended; Failed for a frame the helper would refuse. error holds the text.
SendResult send(Capture* capture, const std::uint8_t* frame, std::size_t length, std::string& error);

enum class ReadResult { Frame, Timeout, Truncated, End, Error };
// Reads the next frame; Frame only for frames captured whole. Error once
// the helper has ended (its capture failed: the interface went away).
ReadResult next(Capture* capture, std::span<const std::uint8_t>& frame, std::string& error);

// Live captures read without blocking: next() then says Timeout at once when
// no frame is there, and the caller waits with waitForFrame. A capture file
// keeps blocking reads (false).
bool makeNonBlocking(Capture* capture);

// A reader that is about to look for frames again and again says so, and
// says when it stops; through the helper this spares a knock on the
// descriptor for each frame. stopLooking is true when a frame came
// meanwhile that nobody was woken for. Nothing for a capture of its own.
void startLooking(Capture* capture);
bool stopLooking(Capture* capture);

// Leaves out the frames sent from this machine on the interface (a live
// capture only; the helper relays only incoming frames anyway). False when
// the capture cannot tell them apart.
bool takeIncomingOnly(Capture* capture);

// Frames the kernel dropped for want of room in the capture ring since the
// capture was opened; 0 for a capture file and through the helper.
std::uint64_t dropped(Capture* capture);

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
// Sleeps until a frame can be read from a non-blocking capture (or the
// helper's socket), the wake-up
// is signalled (taken) or timeoutMs pass (-1: no limit).
WaitResult waitForFrame(Capture* capture, Wakeup& wakeup, int timeoutMs);

// Makes a read in progress on another thread return End at once (a capture
// file's blocking read; the others never block).
void interrupt(Capture* capture);

void close(Capture* capture);

// Frames are delivered as they arrive unless this is switched off, in which
// case the kernel batches them until the read time-out (for measurements).
void setImmediateDelivery(bool immediate);

}  // namespace devlink::capture
