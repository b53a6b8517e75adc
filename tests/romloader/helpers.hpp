// Test helpers for the loader: captured log output, a scripted link port
// and a clock the test moves by hand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "clock.hpp"
#include "link.hpp"
#include "log.hpp"

namespace romtest {

using Bytes = std::vector<std::uint8_t>;

// Collects everything the log layer writes while it lives.
class LogCapture {
public:
    LogCapture() {
        out_ = open_memstream(&buf_, &len_);
        // ROMTEST_SHOW_LOG=1 leaves the log on standard output for diagnosis.
        const char* show = std::getenv("ROMTEST_SHOW_LOG");
        if (!show || std::string(show) != "1") romloader::log::setOutput(out_);
    }
    ~LogCapture() {
        romloader::log::setOutput(nullptr);
        std::fclose(out_);
        std::free(buf_);
    }
    std::string text() {
        std::fflush(out_);
        return std::string(buf_, len_);
    }
    int count(const std::string& needle) {
        std::string t = text();
        int n = 0;
        for (std::size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
        return n;
    }

private:
    std::FILE* out_ = nullptr;
    char* buf_ = nullptr;
    std::size_t len_ = 0;
};

// Monotonic time under the test's control.
struct ManualClock {
    static inline std::int64_t now = 1'000'000'000;
    ManualClock() {
        now = 1'000'000'000;
        romloader::clock::setSource([] { return now; });
    }
    ~ManualClock() { romloader::clock::setSource(nullptr); }
    void advanceMs(std::int64_t ms) { now += ms * 1000; }
};

// What the scripted port received and will deliver.
struct PortScript {
    std::deque<Bytes> rx;
    std::vector<Bytes> tx;
    bool failSend = false;
    Bytes current;
};

class ScriptedPort : public romloader::link::Port {
public:
    explicit ScriptedPort(PortScript* s) : s_(s) {}
    int next(std::span<const std::uint8_t>* frame) override {
        if (s_->rx.empty()) return 0;
        s_->current = std::move(s_->rx.front());
        s_->rx.pop_front();
        *frame = s_->current;
        return 1;
    }
    int send(std::span<const std::uint8_t> frame) override {
        if (s_->failSend) return -1;
        s_->tx.emplace_back(frame.begin(), frame.end());
        return 0;
    }
    std::string error() const override { return "scripted failure"; }

private:
    PortScript* s_;
};

// Puts a scripted port behind mm_pcap_Init while it lives.
class ScriptedLink {
public:
    ScriptedLink() {
        romloader::link::setPortFactory(
            [this](const std::string&, std::string*) { return std::make_unique<ScriptedPort>(&script); });
    }
    ~ScriptedLink() { romloader::link::setPortFactory({}); }
    PortScript script;
};

inline Bytes frameTo(std::uint8_t dstLast, std::uint16_t lenType, std::size_t size = 60) {
    Bytes f(size, 0);
    const std::uint8_t dst[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, dstLast};
    std::copy(dst, dst + 6, f.begin());
    const std::uint8_t src[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, 0xfc};
    std::copy(src, src + 6, f.begin() + 6);
    f[12] = static_cast<std::uint8_t>(lenType >> 8);
    f[13] = static_cast<std::uint8_t>(lenType);
    return f;
}

}  // namespace romtest
