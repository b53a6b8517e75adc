// Firmware upgrade end to end: FwUpgrade hands the cable to the boot ROM,
// the loader downloads an image, and the management agent comes back with
// the new firmware version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "cable_fixture.hpp"
#include "coaxsim/boot_rom_handover.hpp"
#include "host_client.hpp"
#include "romloader/mld.h"

namespace {

namespace mgmt = coax::mgmt;
using namespace std::chrono_literals;
using simtest::Frame;
using simtest::hostRequest;

using simtest::be32;

// A raw image: D, N and a 1-KiB I section, the words at 0x58000 in place.
std::vector<std::uint8_t> rawImage(std::uint32_t csFw) {
    std::vector<std::uint8_t> img(0x6E000);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i * 7 + 3);
    coax::Writer w(img);
    w.le32(0x58000, 48 * 1024);  // D length
    w.le32(0x58004, 1024);  // I length
    w.le32(0x58008, csFw);
    w.le32(0x5800C, 0x1234);
    w.le32(0x58010, 100);  // band D
    return img;
}

std::vector<UpgradeStatus> gStatus;
void onStatus(UpgradeStatus s) { gStatus.push_back(s); }

class SimUpgrade : public coaxtest::CableFixture {
protected:
    void SetUp() override {
        CableFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        host_ = simtest::HostClient::open(cable_->hostEnd(), &error);
        ASSERT_TRUE(host_) << error;
        imagePath_ = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/coaxsim-upgrade-" +
                     std::to_string(getpid()) + ".bin";
    }
    void TearDown() override {
        if (sim_) sim_->stop();
        rom_.reset();
        host_.reset();
        std::remove(imagePath_.c_str());
        CableFixture::TearDown();
    }
    std::optional<Frame> ask(std::uint32_t seq, std::uint32_t opId) {
        EXPECT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, seq, opId)));
        return host_->receive(5s);
    }
    void writeImage() {
        const auto img = rawImage(0xF00DCAFE);
        std::ofstream out(imagePath_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }
    // The application's loader call on the host end.
    UpgradeStatus download() {
        std::vector<std::string> args = {"File", "-f", imagePath_, "-t", "252", "-p", "5", "-i", cable_->hostEnd()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        gStatus.clear();
        EXPECT_EQ(mld_main(static_cast<std::int32_t>(argv.size()), argv.data(), onStatus, nullptr), 0);
        EXPECT_EQ(gStatus.size(), 1u);
        return gStatus.empty() ? Upgrading : gStatus[0];
    }
    // Starts the program on the adapter end and waits until it answers.
    pid_t startProgram(std::vector<std::string> extra) {
        std::vector<std::string> words = {COAXSIM_PROGRAM, "--interface", cable_->adapterEnd()};
        words.insert(words.end(), extra.begin(), extra.end());
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        std::optional<Frame> r;
        for (std::uint32_t seq = 1000; seq < 1050 && !r; ++seq) {
            host_->send(hostRequest(mgmt::GetParam, 0xfc, seq, mgmt::op::Version));
            r = host_->receive(200ms);
        }
        EXPECT_TRUE(r) << "the program never answered";
        return pid;
    }
    static void endProgram(pid_t pid) {
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    std::unique_ptr<simtest::HostClient> host_;
    std::unique_ptr<coaxsim::Simulator> sim_;
    std::unique_ptr<coaxsim::BootRomHandOver> rom_;
    std::string imagePath_;
};

TEST_F(SimUpgrade, DownloadThenTheAgentReportsTheNewVersion) {
    sim_ = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd());
    rom_ = std::make_unique<coaxsim::BootRomHandOver>(*sim_, cable_->adapterEnd());
    const std::uint32_t oldFw = sim_->scenario().fwVersion;
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;

    auto before = ask(1, mgmt::op::Version);
    ASSERT_TRUE(before);
    EXPECT_EQ(be32(*before, 40), oldFw);

    // Switch to the boot ROM: from now on nothing answers the management protocol.
    ASSERT_TRUE(host_->send(hostRequest(mgmt::FwUpgrade, 0xfc, 2)));
    ASSERT_TRUE(sim_->waitForRequests(2, 5s));
    EXPECT_TRUE(sim_->inBootRom());
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 3, mgmt::op::Version)));
    ASSERT_TRUE(sim_->waitForRequests(3, 5s));
    EXPECT_TRUE(sim_->requests().back().inBootRom);

    writeImage();
    EXPECT_EQ(download(), Pass);

    auto outcome = rom_->waitForAgent(10s);
    ASSERT_TRUE(outcome) << rom_->lastError();
    EXPECT_TRUE(outcome->checksumOk);
    EXPECT_EQ(outcome->init.csFW, 0xF00DCAFEu);
    EXPECT_EQ(outcome->frames.size(), 48u + 40u + 1u);
    EXPECT_FALSE(sim_->inBootRom());
    EXPECT_EQ(rom_->handOvers(), 1u);

    // The request sent while the boot ROM ran stays unanswered: the next
    // management frame is the answer to this one.
    auto after = ask(4, mgmt::op::Version);
    ASSERT_TRUE(after);
    EXPECT_EQ(be32(*after, 16), 4u);
    EXPECT_EQ(be32(*after, 40), (oldFw & 0xffff0000u) | ((oldFw + 1) & 0xffffu));
    // Restarted from flash, link up.
    auto mac = ask(5, mgmt::op::MacControl);
    ASSERT_TRUE(mac);
    EXPECT_EQ(be32(*mac, 36), 1u);
}

TEST_F(SimUpgrade, StartsInTheBootRom) {
    sim_ = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd());
    rom_ = std::make_unique<coaxsim::BootRomHandOver>(*sim_, cable_->adapterEnd());
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    ASSERT_TRUE(sim_->enterBootRom());
    EXPECT_TRUE(sim_->inBootRom());
    writeImage();
    EXPECT_EQ(download(), Pass);
    auto outcome = rom_->waitForAgent(10s);
    ASSERT_TRUE(outcome) << rom_->lastError();
    EXPECT_TRUE(outcome->checksumOk);
    EXPECT_TRUE(ask(1, mgmt::op::Version));  // the agent answers afterwards
}

struct CycleCase {
    const char* name;
    bool checksumFailure;
    UpgradeStatus status;
    friend void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }
};

class SimUpgradeCycles : public SimUpgrade, public ::testing::WithParamInterface<CycleCase> {};

// Two upgrades in a row: each hands over again; only a good checksum
// changes the firmware the agent reports.
TEST_P(SimUpgradeCycles, TwoDownloadsInARow) {
    const CycleCase& c = GetParam();
    coaxsim::bootrom::Config cfg;
    cfg.faults.reportChecksumFailure = c.checksumFailure;
    sim_ = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd());
    rom_ = std::make_unique<coaxsim::BootRomHandOver>(*sim_, cable_->adapterEnd(), cfg);
    std::uint32_t expected = sim_->scenario().fwVersion;
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    writeImage();
    std::uint32_t seq = 1;
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(host_->send(hostRequest(mgmt::FwUpgrade, 0xfc, seq++)));
        EXPECT_EQ(download(), c.status) << "round " << round;
        auto outcome = rom_->waitForAgent(10s);
        ASSERT_TRUE(outcome) << "round " << round << " " << rom_->lastError();
        EXPECT_EQ(outcome->checksumOk, !c.checksumFailure);
        if (!c.checksumFailure) expected = (expected & 0xffff0000u) | ((expected + 1) & 0xffffu);
        auto r = ask(seq++, mgmt::op::Version);
        ASSERT_TRUE(r) << "round " << round;
        EXPECT_EQ(be32(*r, 40), expected) << "round " << round;
    }
    EXPECT_EQ(rom_->handOvers(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SimUpgradeCycles,
                         ::testing::Values(CycleCase{"ChecksumGood", false, Pass},
                                           CycleCase{"ChecksumFailed", true, Fail}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program hands over too, and reports the version it was given.
TEST_F(SimUpgrade, ProgramDownloadAndNewVersion) {
    writeImage();
    const pid_t pid = startProgram({"--new-fw-version", "0x40070009"});
    ASSERT_TRUE(host_->send(hostRequest(mgmt::FwUpgrade, 0xfc, 1)));
    EXPECT_EQ(download(), Pass);
    // The agent is back once the boot ROM has sent its statistics: ask until it answers.
    std::optional<Frame> r;
    for (std::uint32_t seq = 10; seq < 60 && !r; ++seq) {
        ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, seq, mgmt::op::Version)));
        r = host_->receive(200ms);
    }
    endProgram(pid);
    ASSERT_TRUE(r) << "the agent never came back";
    EXPECT_EQ(be32(*r, 40), 0x40070009u);
}

// The boot ROM's fault knobs on the program's command line: each download
// ends, as a failure, within the loader's retry limits.
TEST_F(SimUpgrade, ProgramBootRomFaultsEndTheDownloadAsFail) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        double bound;  // seconds the loader takes to give up
    };
    const Case cases[] = {
        {"silent after the Init", {"--boot-rom-silent-after", "init"}, 3},
        {"silent after Program frame 5", {"--boot-rom-silent-after", "5"}, 4},
        {"last ACK answers the Init", {"--boot-rom-early-last-ack"}, 1},
    };
    writeImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = startProgram(c.options);
        ASSERT_TRUE(host_->send(hostRequest(mgmt::FwUpgrade, 0xfc, 1)));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(download(), Fail);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("[ END TIME ] coaxsim %s: %.2f s (bound %.0f s)\n", c.what, seconds, c.bound);
        EXPECT_LT(seconds, c.bound + 5) << "the download did not end";
        endProgram(pid);
    }
}

TEST_F(SimUpgrade, ProgramWithoutBootRomKeepsAnswering) {
    const pid_t pid = startProgram({"--no-boot-rom"});
    const std::uint32_t before = be32(ask(1, mgmt::op::Version).value_or(Frame(44)), 40);
    ASSERT_TRUE(host_->send(hostRequest(mgmt::FwUpgrade, 0xfc, 2)));
    auto r = ask(3, mgmt::op::Version);
    endProgram(pid);
    ASSERT_TRUE(r);
    EXPECT_EQ(be32(*r, 16), 3u);
    EXPECT_EQ(be32(*r, 40), before);
}

}  // namespace
