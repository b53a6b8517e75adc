// mld_run and mld_cancel end to end: against the simulated boot ROM and a
// boot ROM played on a raw socket, on a virtual cable. Every failure cause
// of the result, cancels from another thread, a second run refused, and a
// whole run that writes nothing to standard output or standard error.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "boot_rom_runner.hpp"
#include "cable_fixture.hpp"
#include "elf.hpp"
#include "frames.hpp"
#include "helpers.hpp"
#include "images.hpp"
#include "link.hpp"
#include "rawbin.hpp"
#include "romloader/mld.h"
#include "romloader/mm.h"

using namespace std::chrono_literals;
namespace bootrom = coaxsim::bootrom;
using romtest::TempFile;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What the callbacks saw, from the loader's thread.
struct Seen {
    std::mutex mu;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
    std::vector<std::pair<int, std::string>> log;
    int outcomes = 0;
    mld_result outcome{};
    // Runs on the loader's thread at each progress report.
    std::function<void(std::uint32_t)> onFrame;
};

mld_callbacks callbacksFor(Seen* seen) {
    mld_callbacks cb{};
    cb.user = seen;
    cb.progress = [](void* user, std::uint32_t sent, std::uint32_t total) {
        auto* s = static_cast<Seen*>(user);
        {
            std::lock_guard lock(s->mu);
            s->progress.emplace_back(sent, total);
        }
        if (s->onFrame) s->onFrame(sent);
    };
    cb.log = [](void* user, std::int32_t level, const char* text) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard lock(s->mu);
        s->log.emplace_back(level, text);
    };
    cb.outcome = [](void* user, const mld_result* r) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard lock(s->mu);
        ++s->outcomes;
        s->outcome = *r;
    };
    return cb;
}

// A boot ROM played by the test on a raw socket at the adapter's end.
class RawPeer {
public:
    explicit RawPeer(const std::string& ifname) {
        fd_ = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        sockaddr_ll addr{};
        addr.sll_family = AF_PACKET;
        addr.sll_protocol = htons(ETH_P_ALL);
        addr.sll_ifindex = static_cast<int>(if_nametoindex(ifname.c_str()));
        index_ = addr.sll_ifindex;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawPeer() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    bool send(const std::vector<std::uint8_t>& frame) {
        return ::send(fd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
    }
    // The next frame of the given boot frame type sent to `rom`, within limit.
    std::optional<std::vector<std::uint8_t>> expect(std::uint16_t type, std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
            std::vector<std::uint8_t> buf(2048);
            const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
            if (n < 16) continue;
            buf.resize(static_cast<std::size_t>(n));
            // Frames the loader sends come from the host address.
            if (buf[11] != 0xfe) continue;
            if (coax::loadBe16(buf.data() + 14) == type) return buf;
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
    int index_ = 0;
};

// Standard output and standard error pointed at files while it lives.
class StdCapture {
public:
    StdCapture() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            char path[] = "/tmp/romrunXXXXXX";
            files_[i] = path;
            const int fd = mkstemp(path);
            files_[i] = path;
            saved_[i] = dup(i + 1);
            dup2(fd, i + 1);
            close(fd);
        }
    }
    // What was written to standard output and standard error.
    std::pair<std::string, std::string> take() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            if (saved_[i] < 0) continue;
            dup2(saved_[i], i + 1);
            close(saved_[i]);
            saved_[i] = -1;
        }
        std::pair<std::string, std::string> r{read(files_[0]), read(files_[1])};
        return r;
    }
    ~StdCapture() {
        take();
        std::remove(files_[0].c_str());
        std::remove(files_[1].c_str());
    }

private:
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string files_[2];
    int saved_[2] = {-1, -1};
};

class RunTest : public coaxtest::CableFixture {
protected:
    void TearDown() override {
        if (rom_) rom_->stop();
        CableFixture::TearDown();
    }
    void startRom(bootrom::Config cfg = {}) {
        rom_ = std::make_unique<bootrom::Runner>(cable_->adapterEnd(), cfg);
        std::string why;
        ASSERT_TRUE(rom_->start(&why)) << why;
    }
    mld_request request(const std::string& image, int wait = 10, std::uint8_t target = 252, int priority = 5) {
        image_ = image;
        mld_request r{};
        r.image_path = image_.c_str();
        r.interface_name = cable_->hostEnd().c_str();
        r.target = target;
        r.wait_seconds = wait;
        r.log_priority = priority;
        return r;
    }
    // Runs and checks what every run must leave: one outcome report equal
    // to the result returned, the capture closed, the image released, the
    // log priority as it was.
    mld_result run(const mld_request& req, Seen& seen, double* seconds = nullptr) {
        const int priorityBefore = mm_log_GetPrior();
        const mld_callbacks cb = callbacksFor(&seen);
        mld_result r{};
        const auto start = Clock::now();
        const int outcome = mld_run(&req, &cb, &r);
        if (seconds) *seconds = secondsSince(start);
        EXPECT_EQ(outcome, r.outcome);
        EXPECT_EQ(seen.outcomes, 1);
        EXPECT_EQ(seen.outcome.cause, r.cause);
        EXPECT_FALSE(romloader::link::isOpen()) << "capture left open";
        EXPECT_FALSE(romloader::rawbin::isOpen()) << "raw image kept";
        EXPECT_FALSE(romloader::elf::isOpen()) << "ELF image kept";
        EXPECT_EQ(mm_log_GetPrior(), priorityBefore);
        return r;
    }
    std::unique_ptr<bootrom::Runner> rom_;
    std::string image_;
};

// A good download at the highest priority: every frame reported as sent of
// the total, log lines only through the callback, standard output and
// standard error untouched.
TEST_F(RunTest, PassWritesNothingToTheTerminal) {
    TempFile file(romtest::rawImage(2048));  // 90 frames
    startRom();
    Seen seen;
    mld_result r{};
    std::string out, err;
    {
        StdCapture std;
        r = run(request(file.path(), 10, 252, 7), seen);
        std::tie(out, err) = std.take();
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(r.outcome, MLD_OUTCOME_PASS);
    EXPECT_EQ(r.cause, MLD_CAUSE_NONE);
    EXPECT_EQ(r.frames_sent, 90u);
    EXPECT_EQ(r.frames_total, 90u);
    EXPECT_EQ(r.rom_checksum, MLD_ROM_CHECKSUM_PASS);
    EXPECT_EQ(r.rom_heard, 1);
    ASSERT_EQ(seen.progress.size(), 90u);
    for (std::uint32_t k = 0; k < 90; ++k) EXPECT_EQ(seen.progress[k], std::make_pair(k + 1, 90u));
    int debugLines = 0, accepted = 0;
    for (const auto& [level, text] : seen.log) {
        EXPECT_TRUE(level >= 0 && level <= 7) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        if (level == 7) ++debugLines;
        if (text.find("accepted the image") != std::string::npos) ++accepted;
    }
    EXPECT_GT(debugLines, 0);
    EXPECT_EQ(accepted, 1);
    auto outcome = rom_->waitOutcome(5s);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->checksumOk);
}

// Each failure cause, as the boot ROM or the file brings it about.
TEST_F(RunTest, FailureCauses) {
    TempFile good(romtest::rawImage(1024));  // 89 frames
    auto cutBytes = romtest::rawImage(1024);
    cutBytes.resize(0x60000);
    TempFile cut(cutBytes);
    TempFile zeros(std::vector<std::uint8_t>(0x100000, 0));
    struct Case {
        const char* what;
        bool rom;
        bootrom::Faults faults;
        const std::string* image;
        int wait;
        std::uint8_t target;
        int cause;
        std::string detail;
        std::uint32_t framesSent;
        int romChecksum;
        double bound;  // seconds the run is meant to take at most
    };
    bootrom::Faults none;
    bootrom::Faults checksum;
    checksum.reportChecksumFailure = true;
    bootrom::Faults silent;
    silent.silentAfterFrame = 35;
    bootrom::Faults afterInit;
    afterInit.silentAfterInit = true;
    bootrom::Faults early;
    early.earlyLastAck = true;
    const std::string host = cable_->hostEnd();
    const Case cases[] = {
        {"checksum failure", true, checksum, &good.path(), 10, 252, MLD_CAUSE_CHECKSUM_FAILED,
         "the boot ROM reported a failing checksum after 89 of 89 frames", 89, MLD_ROM_CHECKSUM_FAIL, 2},
        {"silent after frame 35", true, silent, &good.path(), 10, 252, MLD_CAUSE_ROM_SILENT,
         "the boot ROM stopped answering after frame 35", 36, MLD_ROM_CHECKSUM_NONE, 5},
        {"silent after the Init", true, afterInit, &good.path(), 10, 252, MLD_CAUSE_RETRIES_EXHAUSTED,
         "the boot ROM did not answer the Init", 0, MLD_ROM_CHECKSUM_NONE, 4},
        {"last ACK answers the Init", true, early, &good.path(), 10, 252, MLD_CAUSE_ENDED_EARLY,
         "the boot ROM ended the download before frame 0 of 89 was sent", 0, MLD_ROM_CHECKSUM_PASS, 2},
        {"no boot ROM", false, none, &good.path(), 1, 252, MLD_CAUSE_NO_REQUEST,
         "no Request from a boot ROM at 02:00:00:0a:08:fc within 1 s on " + host, 0, MLD_ROM_CHECKSUM_NONE, 1},
        {"boot ROM at another address", true, none, &good.path(), 30, 1, MLD_CAUSE_OTHER_TARGET,
         "a boot ROM answers from 02:00:00:0a:08:fc, not from 02:00:00:0a:08:01; give target 252", 0,
         MLD_ROM_CHECKSUM_NONE, 1},
        {"cut image", true, none, &cut.path(), 10, 252, MLD_CAUSE_IMAGE_REFUSED,
         "'" + cut.path() + "' is cut: 393216 bytes, a whole image has 0x6e000", 0, MLD_ROM_CHECKSUM_NONE, 0},
        {"1 MiB of zeros", true, none, &zeros.path(), 10, 252, MLD_CAUSE_IMAGE_REFUSED,
         "'" + zeros.path() + "' has 1048576 bytes, more than the 450560 an image may have", 0, MLD_ROM_CHECKSUM_NONE,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rom) {
            bootrom::Config cfg;
            cfg.faults = c.faults;
            startRom(cfg);
        }
        Seen seen;
        double seconds = 0;
        const mld_result r = run(request(*c.image, c.wait, c.target), seen, &seconds);
        std::printf("[ END TIME ] %s: %.2f s (bound %.0f s)\n", c.what, seconds, c.bound);
        EXPECT_LT(seconds, c.bound + 5) << "did not end";
        EXPECT_EQ(r.outcome, MLD_OUTCOME_FAIL);
        EXPECT_EQ(r.cause, c.cause);
        EXPECT_EQ(std::string(r.detail), c.detail);
        EXPECT_EQ(r.frames_sent, c.framesSent);
        EXPECT_EQ(r.rom_checksum, c.romChecksum);
        if (c.cause == MLD_CAUSE_OTHER_TARGET) {
            EXPECT_EQ(r.other_target, 252);
        }
        if (rom_) rom_->stop();
        rom_.reset();
    }
}

// A boot ROM played on a raw socket: it answers the Init with its last ACK
// and then says nothing more. The run's result is decided at once (not
// every frame went out) and the run ends with it.
TEST_F(RunTest, LastAckThenSilenceEndsTheRun) {
    TempFile file(romtest::rawImage(1024));
    RawPeer peer(cable_->adapterEnd());
    ASSERT_TRUE(peer.ok());
    auto played = std::async(std::launch::async, [&] {
        for (int i = 0; i < 40; ++i) {
            if (!peer.send(romtest::request(static_cast<std::uint32_t>(i + 1)))) return false;
            if (peer.expect(coax::boot::Init, 250ms)) return peer.send(romtest::ack(0xFFFF, 0xFFFF, 2));
        }
        return false;
    });
    Seen seen;
    double seconds = 0;
    const mld_result r = run(request(file.path(), 10), seen, &seconds);
    ASSERT_TRUE(played.get());
    std::printf("[ END TIME ] last ACK, then silence: %.2f s (bound 2 s)\n", seconds);
    EXPECT_LT(seconds, 7);
    EXPECT_EQ(r.outcome, MLD_OUTCOME_FAIL);
    EXPECT_EQ(r.cause, MLD_CAUSE_ENDED_EARLY);
    EXPECT_EQ(r.frames_sent, 0u);
    EXPECT_EQ(r.rom_checksum, MLD_ROM_CHECKSUM_PASS);
}

// The Init answering the first Request cannot be sent (the port refuses
// every frame): the run ends at once instead of waiting for more Requests.
TEST(RunScripted, InitThatCannotBeSentEndsTheRun) {
    TempFile file(romtest::rawImage(1024));
    romtest::ScriptedLink link;
    link.script.failSend = true;
    for (int i = 0; i < 3; ++i) link.script.rx.push_back(romtest::request(static_cast<std::uint32_t>(i + 1)));
    mld_request req{};
    req.image_path = file.path().c_str();
    req.interface_name = "scripted0";
    req.target = 252;
    req.wait_seconds = 30;
    req.log_priority = 5;
    mld_result r{};
    const auto start = Clock::now();
    EXPECT_EQ(mld_run(&req, nullptr, &r), MLD_OUTCOME_FAIL);
    std::printf("[ END TIME ] Init send failed: %.2f s\n", secondsSince(start));
    EXPECT_EQ(r.cause, MLD_CAUSE_SEND_FAILED);
    EXPECT_EQ(std::string(r.detail), "the Init could not be sent");
    EXPECT_EQ(link.script.rx.size(), 2u) << "the run went on to the next Request";
}

TEST(RunScripted, IncompleteRequestsAreRefused) {
    struct Case {
        const char* what;
        mld_request req;
        const char* detail;
    };
    const Case cases[] = {
        {"no image", {nullptr, "eth0", 252, 0, {0, 0}, 10, 5}, "no image file named"},
        {"empty interface", {"x.bin", "", 252, 0, {0, 0}, 10, 5}, "no interface named"},
        {"negative wait", {"x.bin", "eth0", 252, 0, {0, 0}, -1, 5}, "the wait is negative"},
        {"priority 8", {"x.bin", "eth0", 252, 0, {0, 0}, 10, 8}, "the log priority is not 0..7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mld_result r{};
        EXPECT_EQ(mld_run(&c.req, nullptr, &r), MLD_OUTCOME_FAIL);
        EXPECT_EQ(r.cause, MLD_CAUSE_BAD_REQUEST);
        EXPECT_STREQ(r.detail, c.detail);
    }
    mld_result r{};
    EXPECT_EQ(mld_run(nullptr, nullptr, &r), MLD_OUTCOME_FAIL);
    EXPECT_EQ(r.cause, MLD_CAUSE_BAD_REQUEST);
}

// mld_cancel from another thread, while the run waits for the first Request
// and in the middle of the download; and a second run while one is under way.
TEST_F(RunTest, CancelFromAnotherThreadAndSecondRunRefused) {
    TempFile file(romtest::rawImage(1024));
    for (bool downloading : {false, true}) {
        SCOPED_TRACE(downloading ? "during the download" : "while waiting for a Request");
        bootrom::Config cfg;
        if (downloading) startRom(cfg);
        Seen seen;
        std::atomic<bool> atFrame{false}, cancelSent{false};
        // The loader's thread holds at frame 20 until the cancel has been
        // sent, so that the cancel lands mid-download however fast the cable.
        if (downloading)
            seen.onFrame = [&](std::uint32_t sent) {
                if (sent != 20) return;
                atFrame = true;
                const auto limit = Clock::now() + 5s;
                while (!cancelSent && Clock::now() < limit) std::this_thread::sleep_for(1ms);
            };
        // Wait until cancelled; debug lines say when the receive loop runs.
        const mld_request req = request(file.path(), 0, 252, 7);
        std::promise<std::pair<mld_result, Clock::time_point>> ended;
        std::thread runner([&] {
            mld_result r{};
            const mld_callbacks cb = callbacksFor(&seen);
            mld_run(&req, &cb, &r);
            ended.set_value({r, Clock::now()});
        });
        auto fut = ended.get_future();
        // Under way: the receive loop runs (and, for the second case, frames
        // go out).
        auto receiving = [&seen] {
            std::lock_guard lock(seen.mu);
            for (const auto& [level, text] : seen.log)
                if (text.starts_with("mld_main: receiving on ")) return true;
            return false;
        };
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until && !(downloading ? atFrame.load() : receiving())) std::this_thread::sleep_for(5ms);
        // A second run is refused at once, without touching the first.
        mld_result second{};
        EXPECT_EQ(mld_run(&req, nullptr, &second), MLD_OUTCOME_FAIL);
        EXPECT_EQ(second.cause, MLD_CAUSE_BUSY);
        const auto cancelledAt = Clock::now();
        mld_cancel();
        cancelSent = true;
        ASSERT_EQ(fut.wait_for(5s), std::future_status::ready) << "the run did not end";
        const auto [r, endedAt] = fut.get();
        runner.join();
        const double ms = std::chrono::duration<double, std::milli>(endedAt - cancelledAt).count();
        std::printf("[ END TIME ] cancel %s: %.1f ms (bound 100 ms)\n", downloading ? "mid-download" : "while waiting",
                    ms);
        EXPECT_EQ(r.outcome, MLD_OUTCOME_CANCELLED);
        EXPECT_EQ(r.cause, MLD_CAUSE_NONE);
        EXPECT_FALSE(romloader::link::isOpen());
        EXPECT_FALSE(romloader::rawbin::isOpen());
        if (downloading) {
            EXPECT_GE(r.frames_sent, 20u);
            EXPECT_LT(r.frames_sent, 89u);
            EXPECT_EQ(r.rom_heard, 1);
        } else {
            EXPECT_EQ(r.rom_heard, 0);
        }
        if (rom_) rom_->stop();
        rom_.reset();
    }
    // With no run in progress a cancel does nothing, and the next run is not
    // cut short by it.
    mld_cancel();
    startRom();
    Seen seen;
    EXPECT_EQ(run(request(file.path(), 10), seen).outcome, MLD_OUTCOME_PASS);
}

}  // namespace
