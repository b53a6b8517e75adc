// What Prometheus' scrape calls: every adapter read at that moment, in
// parallel, each within its bound. Scrapes that arrive while a read is under
// way wait for it and serve its result, so ten concurrent scrapes cost the
// adapters one read. Between scrapes nothing is read and no thread wakes.
//
// Threads: the HTTP server's workers call Collect() concurrently; the first
// of them runs the read while the others wait on its future. Each adapter
// is read on a thread of its own, started at its first read and kept for
// the next (asleep on its slot's condition, without a time-out, between
// reads); the scrape waits for them until its
// deadline and reports an adapter still being read then as not answering
// (an exchange with a silent adapter ends only with its own time-out). Such
// a read finishes in the background; until it has, later scrapes report
// that adapter at once instead of starting a second read on its link.
// `mutex_` guards `inFlight_`, the sources, the per-interface state and the
// error counts; each source's `Slot` has a lock of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <prometheus/collectable.h>

#include "metrics.hpp"
#include "reading.hpp"

namespace coaxexporter {

using Clock = std::chrono::steady_clock;

// One adapter on one interface.
class AdapterSource {
public:
    virtual ~AdapterSource() = default;
    virtual const std::string& interface() const = 0;
    // Reads everything the metrics show; stops at the first exchange that
    // fails or at the deadline, and says why in `failure`.
    virtual AdapterReading read(Clock::time_point deadline) = 0;
};

// Finds the adapters to watch: those on the named interfaces, or every one
// that answers on the machine's Ethernet interfaces.
using SourceFinder = std::function<std::vector<std::unique_ptr<AdapterSource>>()>;

struct CollectorOptions {
    std::chrono::milliseconds readTimeout{5000};  // a scrape's bound per adapter
    // Without named interfaces: how often a scrape may search again for
    // adapters that were not there before (the search costs up to 1.2 s).
    std::chrono::seconds searchInterval{60};
    bool searchAgain = true;
};

class Collector : public prometheus::Collectable {
public:
    Collector(SourceFinder finder, CollectorOptions options);
    ~Collector() override;  // waits for reads still under way
    std::vector<prometheus::MetricFamily> Collect() const override;

    // How many reads have run (a read serves every scrape waiting for it).
    std::uint64_t reads() const;

private:
    using Result = std::vector<prometheus::MetricFamily>;
    Result readAll() const;
    void refreshSources(Clock::time_point now) const;
    void noteOutcome(const AdapterReading& reading) const;

    // One adapter, its reader thread and its read in progress, if any.
    struct Slot {
        std::unique_ptr<AdapterSource> source;
        std::mutex mutex;
        std::condition_variable wake;  // the reader: a read is asked for, or stop
        std::condition_variable done;  // the scrape: the read has finished
        bool asked = false;
        bool reading = false;
        bool stopping = false;
        Clock::time_point deadline;
        AdapterReading result;
        std::thread reader;
        void readWhenAsked();
    };

    SourceFinder finder_;
    CollectorOptions options_;

    mutable std::mutex mutex_;
    mutable std::shared_future<Result> inFlight_;
    // Scrapes waiting on the read in flight besides the one making it.
    mutable int joined_ = 0;
    mutable std::vector<std::unique_ptr<Slot>> slots_;
    mutable Clock::time_point lastSearch_{};
    mutable bool searched_ = false;
    // Per interface: whether the adapter has ever answered, and whether it
    // answered the last read; the log says found, lost and answering again.
    struct AdapterState {
        bool everAnswered = false;
        std::optional<bool> answering;
    };
    mutable std::map<std::string, AdapterState> states_;
    mutable ErrorCounts errors_;
    mutable std::uint64_t reads_ = 0;
};

}  // namespace coaxexporter
