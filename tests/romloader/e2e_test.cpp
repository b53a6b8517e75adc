// Downloads through mld_main on the host end of a virtual cable against the
// simulated boot ROM on the adapter end.
#include <gtest/gtest.h>

#include <algorithm>

#include "boot_rom_runner.hpp"
#include "cable_fixture.hpp"
#include "elf_builder.hpp"
#include "fsm.hpp"
#include "helpers.hpp"
#include "images.hpp"
#include "link.hpp"
#include "main.hpp"
#include "rawbin.hpp"
#include "romloader/mld.h"
#include "romloader/mm.h"

using namespace std::chrono_literals;
namespace bootrom = coaxsim::bootrom;
using romtest::LogCapture;
using romtest::TempFile;

namespace {

std::vector<UpgradeStatus> g_status;
std::vector<int> g_progress;
void onStatus(UpgradeStatus s) { g_status.push_back(s); }
void onProgress(std::int32_t p) { g_progress.push_back(p); }

class DownloadTest : public coaxtest::CableFixture {
protected:
    void SetUp() override {
        CableFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        romloader::entry::resetOptions();
        mm_log_Init(3, 0);
        g_status.clear();
        g_progress.clear();
    }
    void TearDown() override {
        if (rom_) rom_->stop();
        CableFixture::TearDown();
    }
    void startRom(bootrom::Config cfg = {}) {
        rom_ = std::make_unique<bootrom::Runner>(cable_->adapterEnd(), cfg);
        std::string why;
        ASSERT_TRUE(rom_->start(&why)) << why;
    }
    // The application's vector, with the image and the host end.
    UpgradeStatus download(const std::string& image, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"File", "-f", image, "-t", "252", "-p", "5", "-i", cable_->hostEnd()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }
    // returned: what mld_main is to return (0 for a run).
    UpgradeStatus run(std::vector<std::string> args, int returned = 0) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        g_status.clear();
        EXPECT_EQ(mld_main(static_cast<int32_t>(argv.size()), argv.data(), onStatus, onProgress), returned);
        EXPECT_EQ(g_status.size(), 1u) << "status reported once";
        EXPECT_FALSE(romloader::link::isOpen()) << "capture left open";
        return g_status.empty() ? Upgrading : g_status.front();
    }
    std::unique_ptr<bootrom::Runner> rom_;
};

TEST_F(DownloadTest, TargetInitiatedRawImagePasses) {
    auto img = romtest::rawImage(2048);  // 90 frames
    TempFile file(img);
    startRom();
    LogCapture log;
    EXPECT_EQ(download(file.path()), Pass);
    auto outcome = rom_->waitOutcome(5s);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->checksumOk);
    EXPECT_EQ(outcome->init.frames, 90u);
    EXPECT_EQ(outcome->init.main, 0x5FF00640u);
    EXPECT_EQ(outcome->init.csFW, 0xF00DCAFEu);
    ASSERT_EQ(outcome->frames.size(), 90u);
    for (std::uint32_t k = 0; k < 90; ++k) {
        EXPECT_EQ(outcome->frames[k].addr, romloader::rawbin::loadAddress(k)) << k;
        EXPECT_TRUE(std::equal(outcome->frames[k].payload.begin(), outcome->frames[k].payload.end(),
                               img.begin() + romloader::rawbin::fileOffset(k)))
            << k;
    }
    ASSERT_EQ(g_progress.size(), 90u);
    EXPECT_EQ(g_progress.front(), 20);
    EXPECT_EQ(g_progress.back(), 89 * 70 / 90 + 20);
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
    EXPECT_EQ(log.count("Image accepted by boot ROM v1.7 tested in hardware v2.0\n"), 1);
    EXPECT_EQ(log.count("Downloading completed for hardware v2.1\n"), 1);
    EXPECT_EQ(log.count("Fw checksum result: PASS\n\n"), 1);
    EXPECT_EQ(log.count("Received GMAC Trasmit Statistics\n"), 1);
}

TEST_F(DownloadTest, ChecksumFailureReportedAsFail) {
    TempFile file(romtest::rawImage(1024));
    bootrom::Config cfg;
    cfg.faults.reportChecksumFailure = true;
    startRom(cfg);
    LogCapture log;
    EXPECT_EQ(download(file.path()), Fail);
    EXPECT_EQ(romloader::fsm::result(), romloader::fsm::ChecksumFailed);
    EXPECT_EQ(log.count("Fw checksum result: FAIL!!!\n\n"), 1);
}

TEST_F(DownloadTest, SilentBootRomEndsAfterFourthAckTimeout) {
    TempFile file(romtest::rawImage(0));
    bootrom::Config cfg;
    cfg.faults.silentAfterFrame = 5;
    startRom(cfg);
    LogCapture log;
    EXPECT_EQ(download(file.path()), Fail);
    EXPECT_EQ(romloader::fsm::result(), romloader::fsm::RetriesExhausted);
    EXPECT_EQ(romloader::fsm::retries(), 4);
    // The boot ROM asked for frame 5 after frame 4 and then fell silent at
    // frame 5: it went out once on the ACK and once per time-out.
    EXPECT_EQ(log.count("send 5, next 6"), 5);
    EXPECT_EQ(log.count("send 6, next 7"), 0);
}

TEST_F(DownloadTest, MissingImageFailsBeforeSending) {
    startRom();
    LogCapture log;
    EXPECT_EQ(download("/nonexistent/firmware.bin"), Fail);
    EXPECT_EQ(log.count("mld_rawbin_Open: failed open() /nonexistent/firmware.bin, No such file or directory\n"), 1);
    EXPECT_EQ(rom_->phase(), bootrom::Phase::Requesting);
    EXPECT_TRUE(g_progress.empty());
}

TEST_F(DownloadTest, NamesThatDoNotFitFailCleanly) {
    startRom();
    LogCapture log;
    EXPECT_EQ(download("/tmp/" + std::string(120, 'n') + ".bin"), Fail);
    EXPECT_EQ(log.count("image file name of 129 characters, at most 119 fit"), 1);
    EXPECT_EQ(run({"mld", "-f", "x.bin", "-i", std::string(128, 'i')}), Fail);
    EXPECT_EQ(log.count("interface name of 128 characters, at most 127 fit"), 1);
}

TEST_F(DownloadTest, ElfImagePasses) {
    const auto startup = romtest::pattern(1500, 1);
    const auto data = romtest::pattern(301, 2);
    const auto table = romtest::pattern(2050, 3);
    std::vector<romtest::SectionSpec> sections = {
        {".startup", 1, 6, 0x20000, startup},
        {".table", 1, 2, 0x10000, table},
        {".data", 1, 3, 0x30002, data},
        {".bss", 8, 3, 0x40000, std::vector<std::uint8_t>(64)},
    };
    TempFile file(romtest::buildElf(false, 166, sections), "_main");
    startRom();
    LogCapture log;
    EXPECT_EQ(download(file.path()), Pass);
    auto outcome = rom_->waitOutcome(5s);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->checksumOk);
    EXPECT_EQ(outcome->init.main, 0x20000u);
    EXPECT_EQ(outcome->init.iL, 0x54000u);
    EXPECT_EQ(outcome->init.csFW, 0xA0A0A0A0u);
    std::vector<std::vector<std::uint8_t>> payloads;
    for (const auto& f : outcome->frames) payloads.push_back(f.payload);
    std::map<std::uint32_t, std::uint8_t> memory;
    ASSERT_TRUE(romtest::decodeSegments(payloads, &memory));
    EXPECT_EQ(memory.size(), startup.size() + data.size() + table.size());
    for (const auto& s : sections) {
        if (s.type != 1) continue;
        for (std::size_t i = 0; i < s.data.size(); ++i)
            ASSERT_EQ(memory[static_cast<std::uint32_t>(s.addr + i)], s.data[i]) << s.name << " byte " << i;
    }
    // Sorted by address: the first frame starts at the lowest section.
    EXPECT_EQ(outcome->frames[0].addr, 0x10000u);
}

TEST_F(DownloadTest, LostAckIsRecoveredByRetry) {
    TempFile file(romtest::rawImage(1024));  // 89 frames, 90 ACKs
    bootrom::Config cfg;
    cfg.faults.loseEveryNthAck = 50;
    startRom(cfg);
    LogCapture log;
    EXPECT_EQ(download(file.path()), Pass);
    auto outcome = rom_->waitOutcome(5s);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->checksumOk);
}

TEST_F(DownloadTest, HostInitiatedDownload) {
    TempFile file(romtest::rawImage(1024));
    bootrom::Config cfg;
    cfg.sendRequests = false;
    startRom(cfg);
    LogCapture log;
    EXPECT_EQ(download(file.path(), {"-F"}), Pass);
    EXPECT_EQ(rom_->requestsSent(), 0u);
}

TEST_F(DownloadTest, RefusedHostInitiatedStartFails) {
    TempFile file(romtest::rawImage(1024));
    bootrom::Config cfg;
    cfg.sendRequests = false;
    cfg.faults.refuseHostStart = true;
    startRom(cfg);
    LogCapture log;
    EXPECT_EQ(download(file.path(), {"--force"}), Fail);
    EXPECT_EQ(romloader::fsm::result(), romloader::fsm::RetriesExhausted);
    EXPECT_EQ(log.count("mld_proto_SetInit: xact"), 4);
}

TEST_F(DownloadTest, RequestInMidDownloadRestartsFromInit) {
    TempFile file(romtest::rawImage(1024));
    bootrom::Config cfg;
    cfg.faults.requestAfterFrame = 10;
    startRom(cfg);
    LogCapture log;
    UpgradeStatus status = download(file.path());
    auto outcome = rom_->waitOutcome(5s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->frames.size(), 89u);
    EXPECT_EQ(log.count("mld_proto_SetInit: xact"), 2);
    // The loader's running checksum still holds the eleven payloads sent
    // before the restart, so the boot ROM's sum over the new pass differs.
    EXPECT_NE(outcome->romChecksum, outcome->hostChecksum);
    EXPECT_EQ(status, Fail);
}

TEST_F(DownloadTest, SecondCallKeepsEarlierOptions) {
    TempFile file(romtest::rawImage(1024));
    startRom();
    LogCapture log;
    EXPECT_EQ(download(file.path()), Pass);
    rom_->stop();
    startRom();
    // Interface, target and priority carry over from the first call.
    EXPECT_EQ(run({"mld", "-f", file.path()}), Pass);
    EXPECT_EQ(romloader::entry::currentOptions().target, 252);
}

// Every early end returns 0 like a run: the outcome travels only through
// the status callback.
TEST_F(DownloadTest, UsageAndEarlyEnds) {
    struct Case {
        std::vector<std::string> args;
        const char* printed;
    };
    const Case cases[] = {
        {{"mld"}, "MLD(8)\n"},
        {{"mld", "--quiet"}, "MLD(8)\n"},
        {{"mld", "--wait", "5"}, "MLD(8)\n"},
        {{"mld", "-h"}, "MLD(8)\n"},
        {{"mld", "--wait", "5", "--help"}, "MLD(8)\n"},
        {{"mld", "-v"}, "\nmld v0.1.0.6 (pcap link layer) Dec  1 2015 22:13:19\n\n"},
        {{"mld", "-q"}, nullptr},
        {{"mld", "-f"}, nullptr},
        {{"mld", "-f", "x.bin", "--target", "abc"}, "err mld_main: --target takes a decimal number, not 'abc'\n"},
    };
    for (const Case& c : cases) {
        romloader::entry::resetOptions();
        LogCapture log;
        EXPECT_EQ(run(c.args), Fail);
        if (c.printed) {
            EXPECT_EQ(log.count(c.printed), 1) << c.args.back();
        } else {
            EXPECT_EQ(log.text(), "") << c.args.back();
        }
    }
    EXPECT_EQ(mld_GetMldLibVersion(), 3);
}

}  // namespace
