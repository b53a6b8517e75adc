// The collector without a network: sources played by the test.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <prometheus/text_serializer.h>

#include "collector.hpp"

namespace coaxexporter {
namespace {

using namespace std::chrono_literals;

// Answers once the test opens the gate; counts its reads.
class GatedSource : public AdapterSource {
public:
    explicit GatedSource(std::string name) : name_(std::move(name)) {}
    const std::string& interface() const override { return name_; }
    AdapterReading read(Clock::time_point deadline) override {
        ++reads;
        std::unique_lock lock(mutex_);
        // A source that keeps to the deadline gives up a little before it;
        // one that ignores it waits for the gate however long that takes.
        const bool opened = ignoresDeadline ? (cv_.wait(lock, [&] { return open_; }), true)
                                            : cv_.wait_until(lock, deadline - 50ms, [&] { return open_; });
        AdapterReading r;
        r.answered = opened && answers;
        if (!r.answered) r.failure = "no answer";
        r.nodeCount = 2;
        r.linkUp = true;
        return r;
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    std::atomic<int> reads{0};
    std::atomic<bool> answers{true};
    bool ignoresDeadline = false;

private:
    std::string name_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

std::string text(const std::vector<prometheus::MetricFamily>& families) {
    return prometheus::TextSerializer().Serialize(families);
}

TEST(ExporterCollector, ConcurrentScrapesShareOneRead) {
    auto* source = new GatedSource("cx0h");
    Collector collector(
        [source] {
            std::vector<std::unique_ptr<AdapterSource>> v;
            v.emplace_back(source);
            return v;
        },
        CollectorOptions{5s, 60s, false});
    std::vector<std::string> served(10);
    std::vector<std::thread> scrapes;
    for (int i = 0; i < 10; ++i) scrapes.emplace_back([&, i] { served[i] = text(collector.Collect()); });
    std::this_thread::sleep_for(200ms);  // every scrape is waiting by now
    source->open();
    for (auto& t : scrapes) t.join();
    EXPECT_EQ(collector.reads(), 1u);
    EXPECT_EQ(source->reads.load(), 1);
    for (const std::string& s : served) {
        EXPECT_EQ(s, served[0]);
        EXPECT_NE(s.find("coax_adapter_up{interface=\"cx0h\"} 1"), std::string::npos) << s;
    }
    // The next scrape reads again: nothing is kept from one scrape to the next.
    collector.Collect();
    EXPECT_EQ(source->reads.load(), 2);
}

TEST(ExporterCollector, ASilentAdapterEndsTheScrapeAtItsBoundAndCountsAnError) {
    auto* silent = new GatedSource("cx1h");
    auto* answering = new GatedSource("cx0h");
    answering->open();
    Collector collector(
        [=] {
            std::vector<std::unique_ptr<AdapterSource>> v;
            v.emplace_back(silent);
            v.emplace_back(answering);
            return v;
        },
        CollectorOptions{300ms, 60s, false});
    const auto start = Clock::now();
    std::string first = text(collector.Collect());
    EXPECT_LT(Clock::now() - start, 5s);  // bounded, not a speed check
    EXPECT_NE(first.find("coax_adapter_up{interface=\"cx1h\"} 0"), std::string::npos) << first;
    EXPECT_NE(first.find("coax_adapter_up{interface=\"cx0h\"} 1"), std::string::npos) << first;
    EXPECT_NE(first.find("coax_scrape_errors_total{interface=\"cx1h\"} 1"), std::string::npos) << first;
    EXPECT_NE(first.find("coax_scrape_errors_total{interface=\"cx0h\"} 0"), std::string::npos) << first;
    const std::string second = text(collector.Collect());
    EXPECT_NE(second.find("coax_scrape_errors_total{interface=\"cx1h\"} 2"), std::string::npos) << second;
    silent->open();
    const std::string third = text(collector.Collect());
    EXPECT_NE(third.find("coax_adapter_up{interface=\"cx1h\"} 1"), std::string::npos) << third;
    EXPECT_NE(third.find("coax_scrape_errors_total{interface=\"cx1h\"} 2"), std::string::npos) << third;
}

// An exchange with a silent adapter ends only at its own time-out: a read
// may outlast the scrape. The scrape still ends at its bound, and later
// scrapes do not pile a second read onto the same link.
TEST(ExporterCollector, AReadThatOutlastsItsScrapeIsNotStartedTwice) {
    auto* slow = new GatedSource("cx0h");
    slow->ignoresDeadline = true;
    Collector collector(
        [=] {
            std::vector<std::unique_ptr<AdapterSource>> v;
            v.emplace_back(slow);
            return v;
        },
        CollectorOptions{200ms, 60s, false});
    const auto start = Clock::now();
    const std::string first = text(collector.Collect());
    EXPECT_LT(Clock::now() - start, 5s);  // bounded, not a speed check
    EXPECT_NE(first.find("coax_adapter_up{interface=\"cx0h\"} 0"), std::string::npos) << first;
    const std::string second = text(collector.Collect());
    EXPECT_NE(second.find("coax_adapter_up{interface=\"cx0h\"} 0"), std::string::npos) << second;
    EXPECT_EQ(slow->reads.load(), 1);
    slow->open();
    std::this_thread::sleep_for(50ms);  // the first read ends in the background
    const std::string third = text(collector.Collect());
    EXPECT_NE(third.find("coax_adapter_up{interface=\"cx0h\"} 1"), std::string::npos) << third;
    EXPECT_EQ(slow->reads.load(), 2);
    EXPECT_NE(third.find("coax_scrape_errors_total{interface=\"cx0h\"} 2"), std::string::npos) << third;
}

TEST(ExporterCollector, WithoutNamedInterfacesLaterAdaptersAreFound) {
    std::atomic<int> searches{0};
    Collector collector(
        [&] {
            std::vector<std::unique_ptr<AdapterSource>> v;
            const int n = ++searches;
            for (int i = 0; i < n; ++i) {
                auto* s = new GatedSource("cx" + std::to_string(i) + "h");
                s->open();
                v.emplace_back(s);
            }
            return v;
        },
        CollectorOptions{1s, 0s, true});
    collector.Collect();
    const std::string second = text(collector.Collect());
    EXPECT_EQ(searches.load(), 2);
    EXPECT_NE(second.find("coax_adapter_up{interface=\"cx0h\"} 1"), std::string::npos) << second;
    EXPECT_NE(second.find("coax_adapter_up{interface=\"cx1h\"} 1"), std::string::npos) << second;
}

}  // namespace
}  // namespace coaxexporter
