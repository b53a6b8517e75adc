// coax-capture-helper INTERFACE: the one program of the toolkit that holds
// CAP_NET_RAW. A library that may not capture starts it with a socket pair
// on descriptor 3 and a relay area on descriptor 4; the helper opens the
// interface with a filter of its own, relays the frames it captures, and
// sends the frames it is given when they are well-formed management or boot
// frames between management addresses.
// Anything else is refused and logged. It reads no configuration from the
// environment, loads no plugins, gives up every capability once the capture
// is open, and ends when its parent closes the socket or goes away.
#include <fcntl.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/capability.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <thread>

#include "coax/capture_rules.hpp"
#include "protocol.hpp"
#include "relay_ring.hpp"

namespace {

using namespace coax::capture;

// Frames are a few at a time and at most 1.5 kB: a small ring does.
constexpr int kBufferBytes = 256 * 1024;

void say(char kind, std::span<const std::uint8_t> body = {}) {
    std::uint8_t message[kMessageMax];
    message[0] = static_cast<std::uint8_t>(kind);
    const std::size_t n = std::min(body.size(), sizeof message - 1);
    if (n > 0) std::memcpy(message + 1, body.data(), n);
    send(kHelperSocket, message, n + 1, MSG_NOSIGNAL);
}

void sayText(char kind, const std::string& text) {
    say(kind, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool validInterfaceName(const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 0 && n < IFNAMSIZ && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

pcap_t* openCapture(const char* interface, std::string& why, bool& denied) {
    char err[PCAP_ERRBUF_SIZE] = "";
    pcap_t* p = pcap_create(interface, err);
    if (!p) {
        why = err;
        return nullptr;
    }
    pcap_set_snaplen(p, static_cast<int>(kMaxFrame) + 4);
    pcap_set_promisc(p, 1);  // the boot ROM answers a MAC address that is not the interface's
    pcap_set_immediate_mode(p, 1);
    pcap_set_buffer_size(p, kBufferBytes);
    if (const int r = pcap_activate(p); r < 0) {
        denied = r == PCAP_ERROR_PERM_DENIED;
        why =
            denied ? std::string("no permission to capture on ") + interface : std::string(interface) + ": " + pcap_geterr(p);
        pcap_close(p);
        return nullptr;
    }
    bpf_program program{};
    if (pcap_compile(p, &program, kFilter, 1, PCAP_NETMASK_UNKNOWN) != 0 || pcap_setfilter(p, &program) != 0) {
        why = std::string("filter: ") + pcap_geterr(p);
        pcap_freecode(&program);
        pcap_close(p);
        return nullptr;
    }
    pcap_freecode(&program);
    // Only what arrives: a library never needs its own frames back.
    pcap_setdirection(p, PCAP_D_IN);
    pcap_setnonblock(p, 1, err);
    return p;
}

// Once the capture has seen ENETDOWN, libpcap cannot tell an interface taken
// down from one that went away until it looks again: it asks for waits no
// longer than its required time-out, each followed by a read, or a deletion
// that comes after the interface went down would never end the helper.
int waitLimit(pcap_t* p) {
    const timeval* required = pcap_get_required_select_timeout(p);
    if (!required) return -1;
    return static_cast<int>(required->tv_sec * 1000 + (required->tv_usec + 999) / 1000);
}

// Every capability goes once the capture is open; nothing gained later.
bool dropPrivileges() {
    cap_t none = cap_init();
    const bool dropped = none && cap_set_proc(none) == 0;
    if (none) cap_free(none);
    return dropped && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

// The frames both ways, through the relay area the library made.
struct Relay {
    explicit Relay(RelayArea& area) : toLibrary(area.toLibrary), given(area.toHelper) {}
    RingWriter toLibrary;
    RingReader given;
    unsigned dropped = 0;
};

// The relay area, descriptor kHelperRelay: a memfd of the area's size that
// cannot shrink under the helper. Null, with the reason, for anything else.
RelayArea* mapRelayArea(std::string& why) {
    struct stat st {};
    const int seals = fcntl(kHelperRelay, F_GET_SEALS);
    if (fstat(kHelperRelay, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(RelayArea)) || seals < 0 ||
        !(seals & F_SEAL_SHRINK)) {
        why = "no relay area on descriptor 4 (started by the coaxtools libraries only)";
        return nullptr;
    }
    void* area = mmap(nullptr, sizeof(RelayArea), PROT_READ | PROT_WRITE, MAP_SHARED, kHelperRelay, 0);
    close(kHelperRelay);
    if (area == MAP_FAILED) {
        why = std::string("relay area: ") + std::strerror(errno);
        return nullptr;
    }
    return static_cast<RelayArea*>(area);
}

void knock() { send(kHelperSocket, &kKnock, 1, MSG_DONTWAIT | MSG_NOSIGNAL); }

// Takes the library's knocks; false once it has closed its end.
bool takeKnocks() {
    char message[kMessageMax];
    for (;;) {
        const ssize_t n = recv(kHelperSocket, message, sizeof message, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

void relayOne(u_char* user, const pcap_pkthdr* header, const u_char* data) {
    auto& relay = *reinterpret_cast<Relay*>(user);
    // A library that takes no frames loses them, as a full capture ring would.
    if (!relay.toLibrary.push({data, header->caplen}) && relay.dropped++ == 0)
        syslog(LOG_WARNING, "the library takes no frames: captured frames are dropped");
}

// Frames relayed, or -1 once the capture has failed (the interface went
// away): the helper ends, and the library sees its socket close. Called when
// the capture is readable, it takes what the ring holds without another
// look at the socket.
int relayCaptured(pcap_t* p, Relay& relay) {
    // A bounded batch per turn, so sends are never starved.
    const int relayed = pcap_dispatch(p, 64, relayOne, reinterpret_cast<u_char*>(&relay));
    if (relayed > 0 && relay.toLibrary.readerMaySleep()) knock();
    return relayed < 0 ? -1 : relayed;
}

// Takes one frame the library gave and sends it, or refuses it. 1 when one
// was taken, 0 when none was waiting, -1 when the library broke its ring.
// The frame is copied out of the shared area before it is looked at.
int sendGiven(pcap_t* p, const char* interface, Relay& relay, unsigned& refused) {
    std::uint8_t frame[kMessageMax];
    const long n = relay.given.pop(frame, sizeof frame);
    if (n == 0) return 0;
    if (n < 0) {
        syslog(LOG_WARNING, "the library broke its ring on %s: ending", interface);
        return -1;
    }
    const std::span<const std::uint8_t> bytes(frame, std::min(static_cast<std::size_t>(n), sizeof frame));
    const std::string refusal =
        static_cast<std::size_t>(n) > sizeof frame ? "too long (" + std::to_string(n) + " bytes)" : refusalOf(bytes);
    if (!refusal.empty()) {
        // The log is bounded: a flood of refusals says enough in its first hundred.
        if (refused++ < 100)
            syslog(LOG_WARNING, "refused a frame of %ld bytes on %s: %s", n, interface, refusal.c_str());
        return 1;
    }
    pcap_sendpacket(p, frame, static_cast<int>(n));
    return 1;
}

// After a frame either way the next one is usually close behind: the
// answer to a request just sent, or the next request of a run. The helper
// keeps looking for it this long before it sleeps in poll again, which
// spares an exchange two wake-ups of the helper; an idle line costs nothing.
constexpr auto kLinger = std::chrono::microseconds(300);

}  // namespace

int main(int argc, char** argv) {
    // Only SIGTERM/SIGINT end it; a parent that dies ends it too.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) return 1;
    openlog("coax-capture-helper", LOG_PID, LOG_AUTHPRIV);
    if (argc != 2 || !validInterfaceName(argv[1])) {
        sayText(kOpenFailed, "usage: coax-capture-helper INTERFACE (started by the coaxtools libraries)");
        return 2;
    }
    const char* interface = argv[1];
    std::string why;
    RelayArea* area = mapRelayArea(why);
    if (!area) {
        sayText(kOpenFailed, why);
        return 2;
    }
    bool denied = false;
    pcap_t* p = openCapture(interface, why, denied);
    if (!dropPrivileges()) {
        if (p) pcap_close(p);
        sayText(kDenied, "cannot give up its privileges");
        return 1;
    }
    if (!p) {
        sayText(denied ? kDenied : kOpenFailed, why);
        return 1;
    }
    say(kReady);

    Relay relay(*area);
    pollfd fds[2] = {{pcap_get_selectable_fd(p), POLLIN, 0}, {kHelperSocket, POLLIN, 0}};
    unsigned refused = 0;
    for (;;) {
        // Asleep until a frame is captured or the library knocks; not at all
        // when a frame came while the helper stopped looking.
        if (poll(fds, 2, relay.given.waiting() ? 0 : waitLimit(p)) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLNVAL) break;
        bool ended = false;
        auto until = std::chrono::steady_clock::now() + kLinger;
        // A capture that asked for a bounded wait is read after it.
        short captureReady = fds[0].revents || pcap_get_required_select_timeout(p), socketReady = fds[1].revents;
        relay.given.startLooking();
        while (!ended) {
            const int relayed = captureReady ? relayCaptured(p, relay) : 0;
            // The library's end closed: it has gone.
            ended = relayed < 0 || (socketReady && !takeKnocks());
            const int sent = ended ? 0 : sendGiven(p, interface, relay, refused);
            ended = ended || sent < 0;
            if (relayed > 0 || sent > 0) until = std::chrono::steady_clock::now() + kLinger;
            else if (std::chrono::steady_clock::now() >= until) break;
            else std::this_thread::yield();
            // One look at both descriptors; the ring needs none.
            if (poll(fds, 2, 0) < 0 && errno != EINTR) ended = true;
            captureReady = fds[0].revents;
            socketReady = fds[1].revents;
        }
        relay.given.stopLooking();
        if (ended) break;
    }
    pcap_close(p);
    return 0;
}
