// The boot-ROM listener: a capture of its own per interface, waited on with
// poll() beside an eventfd that a cancel signals. Nothing here shares state
// with a run, so listeners on many interfaces may wait at once.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "link.hpp"
#include "proto.hpp"
#include "romloader/mld.h"

struct mld_listener {
    std::unique_ptr<romloader::link::PolledCapture> capture;
    int cancelFd = -1;
    std::atomic<bool> cancelled{false};
    ~mld_listener() {
        if (cancelFd >= 0) close(cancelFd);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

void say(char* why, std::uint32_t size, const std::string& text) {
    if (why && size > 0) std::snprintf(why, size, "%s", text.c_str());
}

// 1 with *target once a Request is among the frames already captured, 0 when
// none is, -1 when the capture failed.
int takeRequests(mld_listener& l, std::uint8_t* target) {
    std::span<const std::uint8_t> frame;
    for (;;) {
        const int rc = l.capture->take(&frame);
        if (rc <= 0) return rc;
        if (romloader::proto::isRequestFromBootRom(frame, target)) return 1;
    }
}

}  // namespace

extern "C" {

MLD_API mld_listener* mld_listen_open(const char* interface_name, char* why, uint32_t why_size) {
    try {
        if (!interface_name || !*interface_name) {
            say(why, why_size, "no interface named");
            return nullptr;
        }
        auto l = std::make_unique<mld_listener>();
        l->cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (l->cancelFd < 0) {
            say(why, why_size, "no descriptor left for the listener");
            return nullptr;
        }
        std::string reason;
        l->capture = romloader::link::openPolledCapture(interface_name, &reason);
        if (!l->capture) {
            say(why, why_size, reason);
            return nullptr;
        }
        say(why, why_size, "");
        return l.release();
    } catch (...) {
        say(why, why_size, "out of memory");
        return nullptr;
    }
}

MLD_API int32_t mld_listen_wait(mld_listener* l, int32_t wait_ms, uint8_t* target, char* why, uint32_t why_size) {
    if (!l) return 0;
    try {
        const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms < 0 ? 0 : wait_ms);
        for (;;) {
            if (l->cancelled.load()) return 0;
            const int rc = takeRequests(*l, target);
            if (rc == 1) return 1;
            if (rc < 0) {
                say(why, why_size, l->capture->error());
                return -1;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return 0;
            pollfd fds[2] = {{l->capture->fd(), POLLIN, 0}, {l->cancelFd, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) {
                say(why, why_size, "the wait for frames failed");
                return -1;
            }
            if (fds[1].revents & POLLIN) return 0;
            // A capture whose interface went away reports it on the next read.
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                const int last = takeRequests(*l, target);
                if (last == 1) return 1;
                say(why, why_size, last < 0 ? l->capture->error() : std::string("the interface went away"));
                return -1;
            }
        }
    } catch (...) {
        say(why, why_size, "out of memory");
        return -1;
    }
}

MLD_API void mld_listen_cancel(mld_listener* l) {
    if (!l) return;
    l->cancelled.store(true);
    // Only async-signal-safe calls: an atomic store and write().
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(l->cancelFd, &one, sizeof one);
}

MLD_API void mld_listen_close(mld_listener* l) { delete l; }

}  // extern "C"
