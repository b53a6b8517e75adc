#include "find.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "adapterops.hpp"
#include "devlink/mdif.h"
#include "interfaces.hpp"
#include "romloader/mld.h"

namespace adapterops {
namespace {

using Clock = std::chrono::steady_clock;

// A search's link waits for two answers: a small ring will do, and one per
// interface of a machine with many stays small.
constexpr std::uint32_t kRingBytes = 64 * 1024;

// Why mdif_LinkOpen could not open, from its text sink (which has no user
// pointer): one per thread, and every link opens on a thread of its own.
thread_local std::string tOpenFailure;
void noteOpenFailure(const char* text) { tOpenFailure = text ? text : ""; }

// The library says "<where>: <line>: Error opening adapter: <reason>"; the
// reason is the capture library's own text.
std::string openFailureReason(std::string text) {
    const std::string marker = "Error opening adapter: ";
    if (const auto at = text.find(marker); at != std::string::npos) text.erase(0, at + marker.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// One interface of the search. The handles are set by the interface's own
// threads and read by the search's thread, all under Shared::mutex; they
// are closed by their threads only once the search has stopped, so a
// cancel never meets a closed handle.
struct Asked {
    FoundAdapter adapter;
    mdif_link* link = nullptr;
    mld_listener* listener = nullptr;
    int opensDone = 0;  // of 2: the link, the listener
    bool linkOpened = false, listenerOpened = false;
    bool running = false, block = false, bootRom = false, lost = false;
    bool told = false;
    std::optional<InterfaceProblem> problem;  // the first thing that went wrong
    std::optional<Clock::time_point> answeredAt;

    // Nothing more to learn here: the search need not wait for it.
    bool done() const {
        return lost || bootRom || (running && block) || (opensDone == 2 && !linkOpened && !listenerOpened);
    }
    bool found() const { return running || bootRom; }
    void note(InterfaceProblem::Kind kind, std::string detail) {
        if (!problem) problem = InterfaceProblem{kind, adapter.interface, std::move(detail)};
    }
};

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Asked> asked;
    bool go = false;  // every capture is open: the requests may go out
    bool stop = false;  // the search is over: cancel, then close
    std::chrono::milliseconds limit{};

    void waitForGo(std::unique_lock<std::mutex>& lock, Clock::time_point bound) {
        changed.wait_until(lock, bound, [this] { return go || stop; });
    }
    void waitForStop(std::unique_lock<std::mutex>& lock) {
        // The search's own thread always sets stop; the bound only keeps
        // the wait from being endless should it never come.
        changed.wait_for(lock, limit + std::chrono::seconds(10), [this] { return stop; });
    }
};

// What a version request that was not answered with data says about the
// interface.
void judgeVersionResult(Asked& a, std::uint32_t r, const mdif_link_counters& counters) {
    switch (r) {
        case MDIF_TIMEOUT:
            if (counters.cut_answers > 0) a.note(InterfaceProblem::Cut, "");
            else if (counters.unmatched_answers > 0)
                a.note(InterfaceProblem::Stray, std::to_string(counters.unmatched_answers));
            break;
        case MDIF_UNKNOWN: a.note(InterfaceProblem::Cut, ""); break;
        case MDIF_NOT_ATTACHED:
            a.lost = true;  // nothing more comes from it
            a.note(InterfaceProblem::Lost, "the link to the interface was lost");
            break;
        case MDIF_SEND_FAILED: a.note(InterfaceProblem::CannotSend, ""); break;
        default: a.note(InterfaceProblem::Refused, resultText(MDIF_RESP_GETPARAM, r)); break;
    }
}

// The asking thread of interface i: its link, the version, the parameter
// block for the MAC address.
void ask(Shared& s, std::size_t i) {
    const std::string name = s.asked[i].adapter.interface;
    tOpenFailure.clear();
    mdif_link_options options{};
    options.ring_bytes = kRingBytes;
    mdif_link* link = mdif_LinkOpenWith(name.c_str(), MDIF_DEVICE_NODE, noteOpenFailure, &options);
    std::unique_lock lock(s.mutex);
    Asked& a = s.asked[i];
    a.link = link;
    a.linkOpened = link != nullptr;
    ++a.opensDone;
    if (!link) a.note(InterfaceProblem::CannotOpen, openFailureReason(tOpenFailure));
    s.changed.notify_all();
    if (link) {
        s.waitForGo(lock, Clock::now() + s.limit);
        if (s.go && !s.stop) {
            lock.unlock();
            get_version_info version{};
            const std::uint32_t r = readVersion(version, link);
            enable_operation_request block{};
            const std::uint32_t blockResult = r == 0 ? readSettings(block, link) : r;
            mdif_link_counters counters{};
            mdif_LinkGetCounters(link, &counters);
            const auto at = Clock::now();
            lock.lock();
            if (r == 0) {
                a.running = true;
                a.adapter.node = MDIF_DEVICE_NODE;
                a.adapter.firmware = version.fw_version;
                if (!a.answeredAt) a.answeredAt = at;
                if (blockResult == 0) {
                    std::array<std::uint8_t, 6> mac{};
                    std::copy_n(block.mac_address, mac.size(), mac.begin());
                    a.adapter.mac = mac;
                }
                a.block = true;  // read, refused or cut: the version alone finds it
            } else {
                judgeVersionResult(a, r, counters);
            }
        }
    }
    s.changed.notify_all();
    s.waitForStop(lock);
    a.link = nullptr;
    lock.unlock();
    // Closed side by side with the others': closing a capture waits on the
    // kernel for some milliseconds, and those waits overlap.
    if (link) mdif_LinkClose(link);
}

// The listening thread of interface i: a boot ROM's Request.
void listen(Shared& s, std::size_t i) {
    const std::string name = s.asked[i].adapter.interface;
    char why[256] = {};
    mld_listener* listener = mld_listen_open(name.c_str(), why, sizeof why);
    std::unique_lock lock(s.mutex);
    Asked& a = s.asked[i];
    a.listener = listener;
    a.listenerOpened = listener != nullptr;
    ++a.opensDone;
    if (!listener) a.note(InterfaceProblem::CannotOpen, why);
    s.changed.notify_all();
    if (listener) {
        s.waitForGo(lock, Clock::now() + s.limit);
        if (s.go && !s.stop) {
            lock.unlock();
            std::uint8_t target = 0;
            const int heard =
                mld_listen_wait(listener, static_cast<std::int32_t>(s.limit.count()), &target, why, sizeof why);
            const auto at = Clock::now();
            lock.lock();
            if (heard == 1 && !a.running) {
                a.bootRom = true;
                a.adapter.node = target;
                if (!a.answeredAt) a.answeredAt = at;
            } else if (heard < 0) {
                a.lost = true;
                a.note(InterfaceProblem::Lost, why);
            }
            s.changed.notify_all();
        }
    }
    s.waitForStop(lock);
    a.listener = nullptr;
    lock.unlock();
    if (listener) mld_listen_close(listener);
}

}  // namespace

Search findAdapters(const SearchLimits& limits) {
    Search s;
    std::vector<std::string> names;
    for (const auto& i : ethernetInterfaces(&s.listError)) names.push_back(i.name);
    if (!s.listError.empty()) return s;
    return findAdapters(names, limits);
}

Search findAdapters(const std::vector<std::string>& interfaces, const SearchLimits& limits) {
    Search result;
    result.interfaces = interfaces;
    Shared s;
    s.limit = limits.limit;
    s.asked.resize(interfaces.size());
    for (std::size_t i = 0; i < interfaces.size(); ++i) s.asked[i].adapter.interface = interfaces[i];

    std::vector<std::thread> threads;
    threads.reserve(2 * interfaces.size());
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        threads.emplace_back(ask, std::ref(s), i);
        threads.emplace_back(listen, std::ref(s), i);
    }

    std::vector<FoundAdapter> toTell;
    auto tellFound = [&] {
        for (const FoundAdapter& f : toTell)
            if (limits.onFound) limits.onFound(f);
        toTell.clear();
    };
    {
        std::unique_lock lock(s.mutex);
        // Every request goes out once every capture is open: opening waits
        // on the kernel, and an answer must not come before its listener.
        const auto opening = Clock::now();
        s.changed.wait_until(lock, opening + limits.limit, [&] {
            return std::all_of(s.asked.begin(), s.asked.end(), [](const Asked& a) { return a.opensDone == 2; });
        });
        const auto sent = Clock::now();
        s.go = true;
        s.changed.notify_all();
        auto end = sent + limits.limit;
        bool answered = false;
        for (;;) {
            for (Asked& a : s.asked) {
                if (a.done() && a.found() && !a.told) {
                    a.told = true;
                    a.adapter.bootRom = a.bootRom;
                    toTell.push_back(a.adapter);
                }
                if (a.found() && !answered) {
                    // The others were asked at the same moment: give them a
                    // little longer than this one took, and never more than
                    // limit.
                    answered = true;
                    const auto first = *a.answeredAt;
                    const auto early = std::max(first + std::chrono::milliseconds(30) + 2 * (first - sent),
                                                sent + limits.bootRomListen);
                    end = std::min(end, early);
                }
            }
            if (!toTell.empty()) {
                lock.unlock();
                tellFound();
                lock.lock();
                continue;
            }
            if (Clock::now() >= end ||
                std::all_of(s.asked.begin(), s.asked.end(), [](const Asked& a) { return a.done(); }))
                break;
            s.changed.wait_until(lock, end);
        }
        // Whatever still waits for an answer or a Request stops now.
        for (Asked& a : s.asked) {
            if (a.link) mdif_LinkCancel(a.link);
            if (a.listener) mld_listen_cancel(a.listener);
        }
        s.stop = true;
        s.changed.notify_all();
    }
    for (std::thread& t : threads) t.join();

    for (Asked& a : s.asked) {
        if (a.found()) {
            a.adapter.bootRom = a.bootRom;
            result.adapters.push_back(a.adapter);
            if (!a.told) toTell.push_back(a.adapter);  // its parameter block never came
        } else if (a.problem) {
            result.problems.push_back(*a.problem);
        }
    }
    tellFound();
    return result;
}

}  // namespace adapterops
