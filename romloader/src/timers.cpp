#include "timers.hpp"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "clock.hpp"
#include "log.hpp"
#include "romloader/mm.h"

namespace romloader::timers {
namespace {

struct Node {
    mm_tmr_info info;
    std::int64_t start;  // monotonic microseconds
    std::int64_t expiry;  // monotonic microseconds
};

struct TimerCtx {
    std::uint32_t handleCounter = 0;
    int pending = 0;
    std::list<Node> list;  // sorted by expiry; equal expiries keep start order
    bool haveNames = false;
    std::uint32_t nameCount = 0;
    std::vector<std::string> names;
};

TimerCtx g_tmr;

// Readings at millisecond resolution, as the expiry rule below assumes.
std::int64_t now() { return clock::monotonicMicros() / 1000 * 1000; }

std::string nameOf(int id) {
    if (g_tmr.haveNames && id >= 0 && static_cast<std::uint32_t>(id) <= g_tmr.nameCount)
        return g_tmr.names[static_cast<std::size_t>(id)];
    char buf[kNameLength];
    std::snprintf(buf, sizeof buf, "timer %d\n", id);
    return buf;
}

}  // namespace

std::vector<int> pendingHandles() {
    std::vector<int> handles;
    for (const Node& n : g_tmr.list) handles.push_back(n.info.handle);
    return handles;
}

int pendingCount() { return g_tmr.pending; }

std::int64_t microsToNextExpiry() {
    if (g_tmr.list.empty()) return -1;
    // mm_tmr_Expire fires what is due within the next millisecond.
    const std::int64_t left = g_tmr.list.front().expiry - kMinTimeoutMicros - now();
    return left > 0 ? left : 0;
}

}  // namespace romloader::timers

using namespace romloader;
using namespace romloader::timers;

extern "C" {

MLD_API void mm_tmr_Init(const void* idInfo) {
    g_tmr = TimerCtx{};
    if (!idInfo) return;
    const auto* bytes = static_cast<const unsigned char*>(idInfo);
    std::uint32_t count;
    std::memcpy(&count, bytes, sizeof count);
    try {
        g_tmr.names.reserve(std::size_t{count} + 1);
        for (std::uint32_t i = 0; i <= count; ++i) {
            const char* slot = reinterpret_cast<const char*>(bytes + 4 + std::size_t{i} * kNameLength);
            g_tmr.names.emplace_back(slot, strnlen(slot, kNameLength));
        }
    } catch (const std::bad_alloc&) {
        g_tmr.names.clear();
        mm_log_Sys(log::Err, "%s() no memory for timer ID idInfo\n", "mm_tmr_Init");
        return;
    }
    g_tmr.nameCount = count;
    g_tmr.haveNames = true;
}

MLD_API void mm_tmr_IdToStr(int id, char* text) {
    if (!text) return;
    std::string name = nameOf(id);
    std::size_t n = name.size() < kNameLength - 1 ? name.size() : kNameLength - 1;
    std::memcpy(text, name.data(), n);
    text[n] = '\0';
}

MLD_API int mm_tmr_Start(mm_tmr_info* info) {
    static const char* fn = "mm_tmr_Start";
    if (!info) {
        mm_log_Sys(log::Err, "%s: null info\n", fn);
        return -1;
    }
    if (g_tmr.haveNames && (info->id < 0 || static_cast<std::uint32_t>(info->id) > g_tmr.nameCount)) {
        mm_log_Sys(log::Err, "%s: bad timer ID %d\n", fn, info->id);
        return -1;
    }
    std::string name = nameOf(info->id);
    std::uint32_t timeout = info->timeout;
    if (timeout < kMinTimeoutMicros) {
        mm_log_Sys(log::Warn, "%s: %s, timeout %d changed to minimum of %d usec\n", fn, name.c_str(),
                   static_cast<int>(timeout), static_cast<int>(kMinTimeoutMicros));
        timeout = kMinTimeoutMicros;
    }
    if (!info->toutFunc) {
        mm_log_Sys(log::Err, "%s: %s, null callback info->toutFunc\n", fn, name.c_str());
        return -1;
    }
    Node node{*info, 0, 0};
    node.info.timeout = timeout;
    g_tmr.handleCounter = (g_tmr.handleCounter + 1) & 0x7FFFFFFFu;
    node.info.handle = static_cast<int32_t>(g_tmr.handleCounter);
    info->handle = node.info.handle;
    node.start = now();
    node.expiry = node.start + timeout;
    auto it = g_tmr.list.begin();
    while (it != g_tmr.list.end() && it->expiry <= node.expiry) ++it;
    try {
        g_tmr.list.insert(it, node);
    } catch (const std::bad_alloc&) {
        mm_log_Sys(log::Err, "%s: %s, no memory for node\n", fn, name.c_str());
        return -1;
    }
    ++g_tmr.pending;
    mm_log_Sys(log::Debug, "%s: %s handle %d\n", fn, name.c_str(), node.info.handle);
    return 0;
}

MLD_API int mm_tmr_Stop(int handle) {
    static const char* fn = "mm_tmr_Stop";
    if (handle < 0) {
        mm_log_Sys(log::Err, "%s: bad handle %d\n", fn, handle);
        return -1;
    }
    for (auto it = g_tmr.list.begin(); it != g_tmr.list.end(); ++it) {
        if (it->info.handle == handle) {
            g_tmr.list.erase(it);
            --g_tmr.pending;
            mm_log_Sys(log::Debug, "%s: handle %d\n", fn, handle);
            return 0;
        }
    }
    mm_log_Sys(log::Err, "%s: handle %d not found\n", fn, handle);
    return -1;
}

MLD_API int mm_tmr_Expire(void) {
    const std::int64_t reading = now();
    int fired = 0;
    // A timer due within the next millisecond fires now.
    while (!g_tmr.list.empty() && reading + kMinTimeoutMicros > g_tmr.list.front().expiry) {
        mm_tmr_info info = g_tmr.list.front().info;
        g_tmr.list.pop_front();
        --g_tmr.pending;
        mm_log_Sys(log::Debug, "%s: %s handle %d\n", "mm_tmr_Expire", nameOf(info.id).c_str(), info.handle);
        info.toutFunc(info.handle);
        ++fired;
    }
    if (g_tmr.list.empty()) g_tmr.pending = 0;
    return fired;
}

}  // extern "C"
