#include "collector.hpp"

#include <algorithm>
#include <set>
#include <thread>

#include "log.hpp"

namespace coaxexporter {

Collector::Collector(SourceFinder finder, CollectorOptions options) : finder_(std::move(finder)), options_(options) {}

std::uint64_t Collector::reads() const {
    const std::lock_guard lock(mutex_);
    return reads_;
}

std::vector<prometheus::MetricFamily> Collector::Collect() const {
    std::promise<Result> promise;
    std::shared_future<Result> result;
    bool mine = false;
    {
        const std::lock_guard lock(mutex_);
        if (!inFlight_.valid()) {
            inFlight_ = promise.get_future().share();
            mine = true;
        }
        result = inFlight_;
    }
    if (mine) {
        Result families;
        try {
            families = readAll();
        } catch (...) {
            // Only allocation can throw here; the waiting scrapes still get
            // an answer, empty rather than never.
        }
        {
            const std::lock_guard lock(mutex_);
            inFlight_ = {};
        }
        promise.set_value(std::move(families));
    }
    return result.get();
}

void Collector::refreshSources(Clock::time_point now) const {
    const bool due = !searched_ || (options_.searchAgain && now - lastSearch_ >= options_.searchInterval);
    if (!due) return;
    // Only interfaces without a source are worth a new search; a known
    // adapter that stops answering stays, reported as down.
    std::vector<std::unique_ptr<AdapterSource>> found = finder_();
    lastSearch_ = now;
    searched_ = true;
    for (auto& source : found) {
        const bool known = std::any_of(sources_.begin(), sources_.end(),
                                       [&](const auto& s) { return s->interface() == source->interface(); });
        if (!known) sources_.push_back(std::move(source));
    }
    std::sort(sources_.begin(), sources_.end(),
              [](const auto& a, const auto& b) { return a->interface() < b->interface(); });
}

void Collector::noteOutcome(const AdapterReading& reading) const {
    AdapterState& state = states_[reading.interface];
    if (state.answering == reading.answered) return;
    if (reading.answered) {
        logEvent(Level::Info, state.everAnswered ? "adapter answering again" : "adapter found",
                 {{"interface", reading.interface}, {"mac", macText(reading.mac)}, {"firmware", reading.firmware}});
        state.everAnswered = true;
    } else if (state.everAnswered) {
        logEvent(Level::Error, "adapter lost", {{"interface", reading.interface}, {"err", reading.failure}});
    } else {
        logEvent(Level::Warn, "adapter not answering", {{"interface", reading.interface}, {"err", reading.failure}});
    }
    state.answering = reading.answered;
}

Collector::Result Collector::readAll() const {
    const Clock::time_point start = Clock::now();
    std::vector<AdapterSource*> sources;
    {
        const std::lock_guard lock(mutex_);
        refreshSources(start);
        for (const auto& s : sources_) sources.push_back(s.get());
        ++reads_;
    }
    // Sources are only ever added, and only by the read in flight, so the
    // pointers stay valid while this read uses them.
    const Clock::time_point deadline = start + options_.readTimeout;
    std::vector<AdapterReading> readings(sources.size());
    std::vector<std::thread> readers;
    readers.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        readers.emplace_back([&, i] {
            const Clock::time_point begin = Clock::now();
            readings[i] = sources[i]->read(deadline);
            readings[i].interface = sources[i]->interface();
            readings[i].seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        });
    }
    for (std::thread& t : readers) t.join();

    const std::lock_guard lock(mutex_);
    for (const AdapterReading& r : readings) {
        noteOutcome(r);
        if (!r.failure.empty()) ++errors_[r.interface];
    }
    return buildFamilies(readings, errors_);
}

}  // namespace coaxexporter
