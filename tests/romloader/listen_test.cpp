// The boot-ROM listener: which frames are a boot ROM's Request (pure, a
// table of cases), and end to end against the simulated boot ROM on a
// virtual cable: heard, silence, a cancel from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "boot_rom_runner.hpp"
#include "cable_fixture.hpp"
#include "frames.hpp"
#include "proto.hpp"
#include "romloader/mld.h"

using namespace std::chrono_literals;
namespace bootrom = coaxsim::bootrom;
namespace boot = coax::boot;

namespace {

std::vector<std::uint8_t> requestFrom(std::uint8_t target) {
    auto f = romtest::request(1, target);
    coax::Writer(f).be16(boot::kHdrFormat, boot::kHdrFormatValue);
    return f;
}

TEST(BootRomRequest, OnlyABootRomsRequestToTheLoaderIsHeard) {
    auto toOther = requestFrom(252);
    toOther[5] = 0x01;
    auto notAnAdapter = requestFrom(252);
    notAnAdapter[6] = 0x04;
    auto otherFormat = requestFrom(252);
    coax::Writer(otherFormat).be16(boot::kHdrFormat, 2);
    auto ack = romtest::ack(0, 1);
    coax::Writer(ack).be16(boot::kHdrFormat, boot::kHdrFormatValue);
    auto cut = requestFrom(252);
    cut.resize(boot::kRequestSize - 1);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        bool heard;
        std::uint8_t target;
    };
    const Case cases[] = {
        {"Request at the usual target", requestFrom(252), true, 252},
        {"Request at another target", requestFrom(5), true, 5},
        {"to another address", toOther, false, 0},
        {"from outside the adapters' addresses", notAnAdapter, false, 0},
        {"another header format", otherFormat, false, 0},
        {"an Ack", ack, false, 0},
        {"cut short", cut, false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t target = 0;
        EXPECT_EQ(romloader::proto::isRequestFromBootRom(c.frame, &target), c.heard) << c.name;
        if (c.heard) {
            EXPECT_EQ(target, c.target) << c.name;
        }
    }
}

class Listener : public coaxtest::CableFixture {
protected:
    void TearDown() override {
        if (listener_) mld_listen_close(listener_);
        if (rom_) rom_->stop();
        CableFixture::TearDown();
    }
    void startRom() {
        rom_ = std::make_unique<bootrom::Runner>(cable_->adapterEnd(), bootrom::Config{});
        std::string why;
        ASSERT_TRUE(rom_->start(&why)) << why;
    }
    void open() {
        char why[160] = {};
        listener_ = mld_listen_open(cable_->hostEnd().c_str(), why, sizeof why);
        ASSERT_NE(listener_, nullptr) << why;
    }
    mld_listener* listener_ = nullptr;
    std::unique_ptr<bootrom::Runner> rom_;
};

TEST_F(Listener, HearsAWaitingBootRomAndNothingOnASilentCable) {
    open();
    if (HasFatalFailure()) return;
    std::uint8_t target = 0;
    EXPECT_EQ(mld_listen_wait(listener_, 50, &target, nullptr, 0), 0);  // nobody there
    startRom();
    if (HasFatalFailure()) return;
    // The boot ROM repeats its Request every 250 ms.
    EXPECT_EQ(mld_listen_wait(listener_, 3000, &target, nullptr, 0), 1);
    EXPECT_EQ(target, 252);
}

TEST_F(Listener, ACancelEndsTheWaitAndEveryLaterOne) {
    open();
    if (HasFatalFailure()) return;
    std::atomic<int> result{-2};
    std::thread waiter([&] { result = mld_listen_wait(listener_, 60'000, nullptr, nullptr, 0); });
    std::this_thread::sleep_for(20ms);
    mld_listen_cancel(listener_);
    waiter.join();
    EXPECT_EQ(result, 0);
    // Cancelled for good: a boot ROM that now asks is not waited for.
    startRom();
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(mld_listen_wait(listener_, 3000, nullptr, nullptr, 0), 0);
}

TEST_F(Listener, AnInterfaceThatCannotBeOpenedSaysWhy) {
    char why[160] = {};
    EXPECT_EQ(mld_listen_open("nosuch0", why, sizeof why), nullptr);
    EXPECT_NE(why[0], '\0');
    EXPECT_EQ(mld_listen_open(nullptr, why, sizeof why), nullptr);
    EXPECT_STREQ(why, "no interface named");
}

}  // namespace
