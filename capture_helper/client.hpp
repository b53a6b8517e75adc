// The library's side of the capture helper: a program without CAP_NET_RAW
// reaches the wire through coax-capture-helper, started here with a socket
// pair and a relay area (relay_ring.hpp). Frames come and go through the
// area; the socket's descriptor is what a receive loop polls, and it turns
// readable for a frame whenever nobody is looking for frames.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "relay_ring.hpp"

namespace coax::capture {

// Why a helper could not open a capture.
enum class StartFailure {
    // It could not be run, ended without a word, or may not capture either:
    // the process's own refusal is what the user needs to hear.
    Unavailable,
    // It could capture, and found the interface wanting: its reason stands.
    InterfaceFault,
};

class HelperLink {
public:
    // Starts the helper on the interface and waits (at most `wait`) for it
    // to say that its capture is open. Null with the reason in *why and,
    // when asked, the kind of failure in *failure.
    static std::unique_ptr<HelperLink> start(const std::string& interface, std::string* why,
                                             StartFailure* failure = nullptr,
                                             std::chrono::milliseconds wait = std::chrono::seconds(3));
    ~HelperLink();  // closes the socket (the helper ends) and reaps it
    HelperLink(const HelperLink&) = delete;
    HelperLink& operator=(const HelperLink&) = delete;

    // Readable when a frame has come while nobody was looking, or when the
    // helper has ended.
    int fd() const { return socket_; }
    // The next frame into buf (cut to capacity): its length, 0 when none is
    // waiting, -1 once the helper has ended (the interface went away, or it
    // was killed). One reader at a time.
    int receive(std::uint8_t* buf, std::size_t capacity);
    // Hands a frame to the helper; false when it has ended.
    bool send(std::span<const std::uint8_t> frame);
    pid_t pid() const { return pid_; }

    // A reader about to look for frames again and again without sleeping
    // says so, which spares the helper its knock on fd() for each frame.
    // Once it stops, true means a frame came meanwhile: whoever would sleep
    // on fd() next must read first.
    void startLooking() { fromHelper_.startLooking(); }
    bool stopLooking() { return fromHelper_.stopLooking(); }

private:
    HelperLink(int socket, pid_t pid, RelayArea* area)
        : socket_(socket),
          pid_(pid),
          area_(area),
          toHelper_(area->toHelper),
          fromHelper_(area->toLibrary) {}
    // Takes the knocks waiting on the socket; false once the helper ended.
    bool takeKnocks();
    int socket_;
    pid_t pid_;
    RelayArea* area_;
    RingWriter toHelper_;
    RingReader fromHelper_;
};

// The helper program: $COAX_CAPTURE_HELPER when set (a build tree's), else
// the installed one. Choosing another program gains nothing: the privilege
// is the installed helper's own.
std::string helperPath();

}  // namespace coax::capture
