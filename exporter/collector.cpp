#include "collector.hpp"

#include <algorithm>
#include <set>
#include <thread>

#include "log.hpp"

namespace coaxexporter {

Collector::Collector(SourceFinder finder, CollectorOptions options) : finder_(std::move(finder)), options_(options) {}

Collector::~Collector() {
    for (auto& slot : slots_) {
        {
            const std::lock_guard lock(slot->mutex);
            slot->stopping = true;
        }
        slot->wake.notify_one();
        if (slot->reader.joinable()) slot->reader.join();
    }
}

void Collector::Slot::readWhenAsked() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return asked || stopping; });
        if (stopping) return;
        asked = false;
        const Clock::time_point until = deadline;
        lock.unlock();
        const Clock::time_point begin = Clock::now();
        AdapterReading r = source->read(until);
        r.interface = source->interface();
        r.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        lock.lock();
        result = std::move(r);
        reading = false;
        done.notify_all();
    }
}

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
            joined_ = 0;
            mine = true;
        } else {
            ++joined_;
        }
        result = inFlight_;
    }
    if (!mine) return result.get();
    Result families;
    try {
        families = readAll();
    } catch (...) {
        // Only allocation can throw here; the waiting scrapes still get
        // an answer, empty rather than never.
    }
    bool shared = false;
    {
        // Once the read is no longer in flight nobody else joins it.
        const std::lock_guard lock(mutex_);
        inFlight_ = {};
        shared = joined_ > 0;
    }
    // The families are copied only for scrapes that share the read.
    try {
        promise.set_value(shared ? families : Result{});
    } catch (...) {
        promise.set_value(Result{});
    }
    return families;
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
        const bool known = std::any_of(slots_.begin(), slots_.end(), [&](const auto& slot) {
            return slot->source->interface() == source->interface();
        });
        if (known) continue;
        auto slot = std::make_unique<Slot>();
        slot->source = std::move(source);
        slots_.push_back(std::move(slot));
    }
    std::sort(slots_.begin(), slots_.end(),
              [](const auto& a, const auto& b) { return a->source->interface() < b->source->interface(); });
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
    std::vector<Slot*> slots;
    {
        const std::lock_guard lock(mutex_);
        refreshSources(start);
        for (const auto& slot : slots_) slots.push_back(slot.get());
        ++reads_;
    }
    // Slots are only ever added, and only by the read in flight, so the
    // pointers stay valid while this read uses them.
    const Clock::time_point deadline = start + options_.readTimeout;
    std::vector<AdapterReading> readings(slots.size());
    std::vector<bool> started(slots.size(), false);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = *slots[i];
        std::lock_guard lock(slot.mutex);
        if (slot.reading) continue;  // the previous scrape's read is still under way
        if (!slot.reader.joinable()) slot.reader = std::thread([&slot] { slot.readWhenAsked(); });
        slot.reading = true;
        slot.asked = true;
        slot.deadline = deadline;
        started[i] = true;
        slot.wake.notify_one();
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = *slots[i];
        std::unique_lock lock(slot.mutex);
        const bool finished = started[i] && slot.done.wait_until(lock, deadline, [&] { return !slot.reading; });
        if (finished) {
            readings[i] = std::move(slot.result);
            continue;
        }
        readings[i].interface = slot.source->interface();
        readings[i].failure = started[i] ? "no answer within the scrape's time"
                                         : "still busy with a read that outlasted an earlier scrape";
        readings[i].seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }

    const std::lock_guard lock(mutex_);
    for (const AdapterReading& r : readings) {
        noteOutcome(r);
        if (!r.failure.empty()) ++errors_[r.interface];
    }
    return buildFamilies(readings, errors_);
}

}  // namespace coaxexporter
