// coaxctl log: the adapter's own messages as they arrive.
//
// The tool opens a device link of its own to any node on the interface and
// takes each message the link receives through its message sink: it sees
// each one when it arrives, with its sender, whatever node sent it, and a
// run that follows for hours never loses a line to a full queue. The lines
// are made by the device library's exported formatter, so they read
// exactly as a link's log does.
#include <net/if.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "adapterops.hpp"
#include "interface_watch.hpp"
#include "interfaces.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "commands.hpp"
#include "devlink/mdif.h"
#include "log_frames.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

namespace mgmt = coax::mgmt;
using Clock = std::chrono::steady_clock;

constexpr auto kQuiet = std::chrono::seconds(1);  // without --follow: stop after a quiet second
constexpr auto kAtMost = std::chrono::seconds(10);  // and in any case after this
// With --follow the tool sleeps until a message, Ctrl-C, the link's end or
// a change of the interface; this bounds a sleep only so that the clock
// arithmetic stays small.
constexpr auto kFollowTurn = std::chrono::hours(1);

// Signalled by the link's receive thread when it hands over a message or
// says that the link is lost; the tool's thread sleeps on it.
int gWake = -1;
void wake() {
    const std::uint64_t one = 1;
    if (gWake >= 0) {
        [[maybe_unused]] const ssize_t n = write(gWake, &one, sizeof one);
    }
}

// What the library says: while the link opens, why it could not; once it
// is open, only that it was lost (on its receive thread), and the loop then
// looks at the link.
std::atomic<bool> gOpened{false};
std::string gOpenFailure;
void noteLibraryText(const char* text) {
    if (!gOpened.load()) gOpenFailure = text ? text : "";
    wake();
}

// Frames handed over by the link's receive thread, taken by the tool's.
struct Inbox {
    std::mutex mutex;
    std::deque<std::vector<std::uint8_t>> frames;

    static void take(void* user, const std::uint8_t* frame, std::size_t length) {
        auto* self = static_cast<Inbox*>(user);
        {
            std::lock_guard lock(self->mutex);
            self->frames.emplace_back(frame, frame + length);
        }
        wake();
    }
    std::deque<std::vector<std::uint8_t>> takeAll() {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(gWake, &count, sizeof count);
        std::lock_guard lock(mutex);
        return std::exchange(frames, {});
    }
};

}  // namespace

int runLog(const Options& options) {
    Failure failure;
    const auto interface = findInterface(options.interface, &failure);
    if (!interface) return fail(failure);
    gOpenFailure.clear();
    gWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (gWake < 0) return fail(std::string("cannot make an event descriptor: ") + std::strerror(errno));
    adapterops::Link link = adapterops::openLink(*interface, MDIF_ANY_DEVICE_NODE, noteLibraryText);
    if (!link) {
        close(gWake);
        gWake = -1;
        return fail(explainOpenFailure(*interface, gOpenFailure));
    }
    gOpened = true;
    Inbox inbox;
    adapterops::setMessageSink(link, &Inbox::take, &inbox);
    // The link's own log is not shown; its queue is left to drop old lines.
    catchInterrupt();
    if (!options.json)
        std::fprintf(stderr, "coaxctl: the adapter's messages on %s%s\n", interface->c_str(),
                     options.follow ? " (Ctrl-C ends)" : "");
    const auto started = Clock::now();
    auto lastSeen = started;
    std::size_t shown = 0;
    int status = kExitOk;
    // An interface taken down loses no link (the capture waits for it to
    // come up again), so the kernel's word on it is what tells the user.
    adapterops::InterfaceWatch watch;
    const int wakers[2] = {gWake, watch.fd()};
    bool down = false;
    while (!interrupted()) {
        const auto now = Clock::now();
        if (!options.follow && (now - lastSeen >= kQuiet || now - started >= kAtMost)) break;
        const auto sleep =
            options.follow
                ? std::chrono::duration_cast<std::chrono::milliseconds>(kFollowTurn)
                : std::chrono::ceil<std::chrono::milliseconds>(std::min(lastSeen + kQuiet, started + kAtMost) - now);
        if (sleepUnlessInterrupted(sleep, wakers)) break;
        watch.drain();
        if (const auto flags = adapterops::interfaceFlags(*interface); flags && ((*flags & IFF_UP) == 0) != down) {
            down = !down;
            if (down)
                std::fprintf(
                    stderr,
                    "coaxctl: interface %s is down; still listening (bring it up with: sudo ip link set %s up)\n",
                    interface->c_str(), interface->c_str());
            else std::fprintf(stderr, "coaxctl: interface %s is up again\n", interface->c_str());
        }
        for (const auto& frame : inbox.takeAll()) {
            const LogMessage m = describeLogFrame(frame);
            if (!m.kind) continue;
            lastSeen = Clock::now();
            ++shown;
            if (options.json)
                printJson({{"time", timestamp()},
                           {"interface", *interface},
                           {"sender", mgmt::macText(std::span<const std::uint8_t>(frame).subspan(mgmt::kSrcMac, 6))},
                           {"kind", m.kind},
                           {"text", m.text}});
            else {
                std::fprintf(out(), "%s %s\n", timestamp().c_str(), m.text.c_str());
                std::fflush(out());
            }
        }
        if (!adapterops::isAttached(link)) {
            // taken down or gone: said as every other command says it
            status = fail(explainResult(*interface, MDIF_NOT_ATTACHED));
            break;
        }
    }
    // No frame is handed over once the sink is gone; then the link closes.
    adapterops::setMessageSink(link, nullptr, nullptr);
    adapterops::closeLink(link);
    close(gWake);
    gWake = -1;
    gOpened = false;
    if (status != kExitOk) return status;
    // As journalctl says when it has nothing to show; on standard error, so
    // that standard output holds messages only.
    if (shown == 0 && !options.json)
        std::fprintf(stderr, "coaxctl: no messages from the adapter on %s\n", interface->c_str());
    return kExitOk;
}

}  // namespace coaxctl
