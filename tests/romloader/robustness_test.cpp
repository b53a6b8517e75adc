// Decoders against cut and corrupted input: every cut boot frame is refused
// without an event, and corrupted frames and ELF files never read outside
// what they hold (run under the sanitizers to see that).
#include <gtest/gtest.h>

#include <random>

#include "elf.hpp"
#include "elf_builder.hpp"
#include "frames.hpp"
#include "fsm.hpp"
#include "helpers.hpp"
#include "images.hpp"
#include "romloader/mm.h"

using namespace romloader;
using romtest::Bytes;

namespace {

class Robustness : public ::testing::Test {
protected:
    void SetUp() override {
        mm_log_Init(0, 0);
        proto::ImageInfo info;
        info.frameCount = 90;
        proto::beginRun(info, 252, false, nullptr);
        fsm::init(252, fsm::Reader::Raw);
    }
    void TearDown() override {
        elf::release();
        mm_log_Init(3, 0);
    }
};

TEST_F(Robustness, EveryCutOfABootFrameIsRefused) {
    const std::vector<std::pair<const char*, Bytes>> frames = {
        {"Request", romtest::request()},
        {"ACK", romtest::ack(3, 4)},
        {"receive Stats", romtest::stats(1, 0, 202)},
        {"transmit Stats", romtest::stats(2, 0xFFFF, 186)},
    };
    for (const auto& [what, whole] : frames) {
        for (std::size_t n = 0; n < whole.size(); ++n) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_EQ(fsm::recvFrame(static_cast<int>(n), cut.data()), -1) << what << " cut to " << n;
            EXPECT_EQ(fsm::state(), fsm::Idle);
        }
    }
}

TEST_F(Robustness, CorruptedBootFramesStayInBounds) {
    std::mt19937 rng(7);
    const std::vector<Bytes> seeds = {romtest::request(), romtest::ack(3, 4), romtest::ack(89, 0xFFFF, 2),
                                      romtest::stats(1, 0, 202), romtest::stats(2, 0xFFFF, 186)};
    for (int round = 0; round < 4000; ++round) {
        Bytes f = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) f[rng() % f.size()] = static_cast<std::uint8_t>(rng());
        f.resize(rng() % (f.size() + 1));
        // Whatever is accepted was captured in full and yields a known event.
        int event = 0;
        if (proto::checkAck(f, &event) == 0) {
            EXPECT_GE(f.size(), proto::kAckSize);
            EXPECT_TRUE(event == proto::EvNone || (event >= proto::EvAck && event <= proto::EvChecksumFailed)) << event;
        }
        if (proto::checkStats(&event, f) == 0) {
            EXPECT_GE(f.size(), proto::kTxStatsSize);
            EXPECT_TRUE(event == proto::EvStats || event == proto::EvLastStats) << event;
        }
        if (proto::checkRequest(f) == 0) {
            EXPECT_GE(f.size(), proto::kRequestSize);
        }
        fsm::init(252, fsm::Reader::Raw);
        fsm::recvFrame(static_cast<int>(f.size()), f.empty() ? nullptr : f.data());
        EXPECT_NE(fsm::state(), fsm::Loading);
    }
}

TEST_F(Robustness, CutAndCorruptedElfFilesAreRefusedOrRead) {
    const std::vector<romtest::SectionSpec> sections = {
        {".startup", 1, 6, 0x1000, romtest::pattern(700, 1)},
        {".data", 1, 3, 0x3002, romtest::pattern(90, 2)},
    };
    const Bytes whole = romtest::buildElf(false, 60, sections);
    const Bytes whole64 = romtest::buildElf(true, 166, sections);
    std::mt19937 rng(11);
    int refused = 0, read = 0;
    auto tryFile = [&](const Bytes& bytes) {
        romtest::TempFile file(bytes, "_main");
        proto::ImageInfo info;
        if (elf::init(&info, file.path().c_str()) != 0) {
            EXPECT_FALSE(elf::isOpen());
            ++refused;
            return;
        }
        ++read;
        ASSERT_LE(elf::frames().size(), elf::kMaxFrames);
        for (std::size_t k = 0; k < elf::frames().size(); ++k) {
            proto::download().send = static_cast<std::int16_t>(k);
            std::uint8_t payload[1024];
            std::uint32_t addr;
            elf::readMem(&addr, payload);
        }
        elf::release();
    };
    for (std::size_t n = 0; n < whole.size(); n += 37)
        tryFile(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    for (int round = 0; round < 300; ++round) {
        Bytes f = round % 2 ? whole : whole64;
        for (int i = 0; i < 3; ++i) f[rng() % f.size()] = static_cast<std::uint8_t>(rng());
        tryFile(f);
    }
    // Cuts before the section table are refused; most flips still leave a readable file.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

}  // namespace
