// coaxctl upgrade end to end: the image check, FwUpgrade, the download to
// the simulated boot ROM and the new firmware version; and a failure at
// each phase, named.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "coax/bytes.hpp"
#include "coax/image_check.hpp"
#include "coaxctl_run.hpp"
#include "coaxsim/boot_rom_handover.hpp"
#include "elf_builder.hpp"

namespace {

using namespace coaxctltest;
using namespace std::chrono_literals;

constexpr std::uint16_t kFwUpgrade = 0x0207;

// A whole raw image of the band (100 D, 101 E) whose RF checksum holds.
std::vector<std::uint8_t> rawImage(std::uint32_t bandWord) {
    std::vector<std::uint8_t> img(0x6E000);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i * 7 + 3);
    coax::Writer w(img);
    w.le32(0x58000, 48 * 1024);
    w.le32(0x58004, 1024);
    w.le32(0x58008, 0xF00DCAFE);
    w.le32(0x5800C, coax::imagecheck::checksum(std::span(img).subspan(0x64000)));
    w.le32(0x58010, bandWord);
    return img;
}

void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class CoaxctlUpgrade : public CoaxctlE2E {
protected:
    void startAdapter(coaxsim::bootrom::Config rom = {}, bool withBootRom = true) {
        auto scenario = coaxsim::makeScenario();
        scenario.fwVersion = coaxsim::makeFwVersion(false, true, 3, 4);
        sim = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), kDeviceNode, scenario);
        if (withBootRom) rom_ = std::make_unique<coaxsim::BootRomHandOver>(*sim, cable_->adapterEnd(), rom);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }
    void TearDown() override {
        if (sim) sim->stop();
        rom_.reset();
        CoaxctlE2E::TearDown();
    }
    std::string on() const { return " --interface " + cable_->hostEnd(); }
    TempFile image_{"coaxctl-upgrade.bin"};
    std::unique_ptr<coaxsim::BootRomHandOver> rom_;
};

TEST_F(CoaxctlUpgrade, UpgradesARunningAdapter) {
    startAdapter();
    write(image_.path(), rawImage(100));
    const ToolRun run = coaxctl("upgrade " + image_.path() + on());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Upgraded the adapter on " + cable_->hostEnd() + ": firmware G2.3.4 -> G2.3.5 (89 frames)\n");
    EXPECT_EQ(sim->requestCount(kFwUpgrade), 1u);
    ASSERT_TRUE(rom_->waitForAgent(1s));
    // The agent came back with the next version.
    EXPECT_EQ(sim->scenario().fwVersion, coaxsim::makeFwVersion(false, true, 3, 5));

    // --json: one line per 10 %, then the outcome.
    const ToolRun json = coaxctl("upgrade --json " + image_.path() + on());
    ASSERT_EQ(json.status, 0) << json.err;
    const auto lines = jsonLines(json.out);
    ASSERT_EQ(lines.size(), 12u) << json.out;
    for (int tenth = 0; tenth <= 10; ++tenth) {
        EXPECT_EQ(lines[static_cast<std::size_t>(tenth)]["phase"], "download");
        EXPECT_EQ(lines[static_cast<std::size_t>(tenth)]["percent"], tenth * 10);
    }
    EXPECT_EQ(lines[11]["firmware_before"], "G2.3.5");
    EXPECT_EQ(lines[11]["firmware_after"], "G2.3.6");
    EXPECT_EQ(lines[11]["format"], "raw");
}

TEST_F(CoaxctlUpgrade, UpgradesFromAnElfProgram) {
    startAdapter();
    TempFile elf("coaxctl-fw_main");  // the loader reads a file whose name ends in main as ELF
    write(elf.path(), romtest::buildElf(false, 166, {{".startup", 1, 6, 0x20000, romtest::pattern(1500, 1)}}));
    const ToolRun run = coaxctl("upgrade --json " + elf.path() + on());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = jsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["format"], "elf");
    EXPECT_EQ(lines.back()["firmware_after"], "G2.3.5");
}

TEST_F(CoaxctlUpgrade, RecoversAnAdapterWaitingInItsBootRom) {
    startAdapter();
    ASSERT_TRUE(sim->enterBootRom());
    write(image_.path(), rawImage(101));  // the band is not known in the boot ROM: not checked
    const ToolRun run = coaxctl("upgrade --boot-rom --json " + image_.path());  // found by the search
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = jsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["interface"], cable_->hostEnd());
    EXPECT_TRUE(lines.back()["firmware_before"].is_null());
    EXPECT_EQ(lines.back()["firmware_after"], "G2.3.5");
    EXPECT_EQ(sim->requestCount(kFwUpgrade), 0u);  // no FwUpgrade in recovery
}

TEST_F(CoaxctlUpgrade, RefusesImagesBeforeAnythingIsSent) {
    startAdapter();
    auto badChecksum = rawImage(100);
    badChecksum[0x64000] ^= 0xff;
    auto cut = rawImage(100);
    cut.resize(0x60000);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;  // empty: no file at all
        const char* suffix;
        const char* says;
    };
    const Case cases[] = {
        {"band E image", rawImage(101), ".bin", "is for band E; the adapter runs band D"},
        {"cut image", cut, ".bin", "is cut: 393216 bytes, a whole image has 0x6e000"},
        {"RF checksum", badChecksum, ".bin", "fails its RF checksum"},
        {"not ELF", rawImage(100), "-main", "is not an ELF file"},
        {"missing", {}, ".bin", "is refused: failed open() "},
        {"longer than an image", std::vector<std::uint8_t>(0x80000, 0), ".bin",
         "has 524288 bytes, more than the 450560 an image may have"},
        {"ELF for another processor",
         romtest::buildElf(false, 62, {{".startup", 1, 6, 0x20000, romtest::pattern(64, 1)}}), "-main",
         "is not for XP70 or LX4"},
        {"all zeros", std::vector<std::uint8_t>(0x6E000, 0), ".bin", "is for no known band; the adapter runs band D"},
    };
    for (const Case& c : cases) {
        TempFile file(std::string("coaxctl-refused") + c.suffix);
        if (!c.bytes.empty()) write(file.path(), c.bytes);
        const ToolRun run = coaxctl("upgrade " + file.path() + on());
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_TRUE(oneLine(run.err)) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
        // A refused file is never offered for loading.
        EXPECT_EQ(run.err.find("--boot-rom"), std::string::npos) << c.name << ": " << run.err;
    }
    EXPECT_EQ(sim->requestCount(kFwUpgrade), 0u);
}

// In its boot ROM the adapter cannot tell its band: the band is given, or
// the image's own band must be a known one. The same checks as a running
// adapter gets, before anything is loaded.
TEST_F(CoaxctlUpgrade, BootRomPathRunsTheSameChecks) {
    startAdapter();
    ASSERT_TRUE(sim->enterBootRom());
    TempFile zeros("coaxctl-zeros.bin");
    write(zeros.path(), std::vector<std::uint8_t>(0x6E000, 0));
    write(image_.path(), rawImage(101));
    struct Case {
        const char* name;
        std::string args;
        const char* says;
    };
    const Case cases[] = {
        {"all zeros", zeros.path(), "is for no known band"},
        {"all zeros, --band D", "--band D " + zeros.path(), "is for no known band; the adapter runs band D"},
        {"band E image, --band D", "--band D " + image_.path(), "is for band E; the adapter runs band D"},
    };
    for (const Case& c : cases) {
        const ToolRun run = coaxctl("upgrade --boot-rom " + c.args + on());
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_TRUE(oneLine(run.err)) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    }
    // The band given and the image's agree: loaded.
    const ToolRun run = coaxctl("upgrade --boot-rom --band E " + image_.path() + on());
    EXPECT_EQ(run.status, 0) << run.err;
}

// --boot-rom for an adapter that runs normally: said at once, with its
// firmware, instead of a silent wait for a Request that never comes.
TEST_F(CoaxctlUpgrade, BootRomOptionForARunningAdapter) {
    startAdapter();
    write(image_.path(), rawImage(100));
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = coaxctl("upgrade --boot-rom --wait 30 " + image_.path() + on());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ END TIME ] --boot-rom on a running adapter: %.2f s\n", seconds);
    EXPECT_LT(seconds, 10);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(oneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("the adapter on " + cable_->hostEnd() +
                           " answers as running firmware G2.3.4, not from its boot ROM: upgrade it without --boot-rom"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(sim->requestCount(kFwUpgrade), 0u);
}

// Ctrl-C: one line that says where the upgrade stopped and how to load the
// adapter, exit status 130.
TEST_F(CoaxctlUpgrade, InterruptSaysWhereItStopped) {
    struct Case {
        const char* name;
        bool bootRom;  // a boot ROM takes over on FwUpgrade
        int silentAfter;
        std::string says;
    };
    write(image_.path(), rawImage(100));
    const std::string recover = "coaxctl upgrade --boot-rom " + image_.path() + " --interface " + cable_->hostEnd();
    const Case cases[] = {
        {"no boot ROM answers", false, -1,
         "coaxctl: interrupted before a boot ROM answered on " + cable_->hostEnd() +
             " (FwUpgrade was sent); to load it: " + recover + "\n"},
        {"boot ROM silent after frame 20", true, 20,
         "coaxctl: interrupted after 21 of 89 frames: the adapter waits in its boot ROM; load it with: " + recover +
             "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coaxsim::bootrom::Config rom;
        rom.faults.silentAfterFrame = c.silentAfter;
        startAdapter(rom, c.bootRom);
        const ToolRun run = coaxctl("upgrade --wait 0 " + image_.path() + on(), "timeout --preserve-status -s INT 2");
        EXPECT_EQ(run.status, 130) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The hand-over goes before the simulator it serves.
        sim->stop();
        rom_.reset();
        sim.reset();
    }
}

TEST_F(CoaxctlUpgrade, NoAdapterAnswering) {
    write(image_.path(), rawImage(100));
    const ToolRun run = coaxctl("upgrade " + image_.path() + on());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the adapter is not answering: no adapter answered on " + cable_->hostEnd()),
              std::string::npos)
        << run.err;
}

TEST_F(CoaxctlUpgrade, NoRequestFromTheBootRomWithinTheWait) {
    startAdapter({}, false);  // FwUpgrade is only counted: no boot ROM ever asks
    write(image_.path(), rawImage(100));
    const ToolRun run = coaxctl("upgrade --wait 2 " + image_.path() + on());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(sim->requestCount(kFwUpgrade), 1u);
    EXPECT_NE(
        run.err.find("coaxctl: no Request from a boot ROM at 02:00:00:0a:08:fc within 2 s on " + cable_->hostEnd()),
        std::string::npos)
        << run.err;
}

TEST_F(CoaxctlUpgrade, DownloadThatFailsNamesTheRecovery) {
    coaxsim::bootrom::Config rom;
    rom.faults.silentAfterFrame = 20;
    startAdapter(rom);
    write(image_.path(), rawImage(100));
    const ToolRun run = coaxctl("upgrade " + image_.path() + on());
    EXPECT_EQ(run.status, 1);
    // One line after the progress: the cause, and how to load the adapter.
    EXPECT_NE(run.err.find("coaxctl: the download failed after 21 of 89 frames: the boot ROM stopped answering after "
                           "frame 20: the adapter waits in its boot ROM: load it with: coaxctl upgrade --boot-rom " +
                           image_.path() + " --interface " + cable_->hostEnd() + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("PCAP timeout"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("MoCA MAC Loader"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("accepted"), std::string::npos) << run.err;
    // The loader's own lines with -v.
    sim->stop();
    rom_.reset();
    startAdapter(rom);
    const ToolRun verbose = coaxctl("upgrade -v " + image_.path() + on());
    EXPECT_EQ(verbose.status, 1);
    EXPECT_NE(
        verbose.err.find("coaxctl: loader: err mld_fsm_Run: no answer in state loading after 5 tries, giving up\n"),
        std::string::npos)
        << verbose.err;
}

TEST_F(CoaxctlUpgrade, AdapterNotBackOrBackWithTheOldFirmware) {
    startAdapter();
    write(image_.path(), rawImage(100));
    // The agent stays silent once the boot ROM has taken over.
    auto run = std::async(std::launch::async, [&] { return coaxctl("upgrade --wait 3 " + image_.path() + on()); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (rom_->handOvers() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    sim->withholdAll(true);
    const ToolRun notBack = run.get();
    EXPECT_EQ(notBack.status, 1);
    EXPECT_NE(notBack.err.find("the adapter did not answer within 3 s after the download"), std::string::npos)
        << notBack.err;

    sim->withholdAll(false);
    rom_->setNewFirmwareVersion(sim->scenario().fwVersion);  // the image holds the running version
    const ToolRun same = coaxctl("upgrade " + image_.path() + on());
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("still reports firmware"), std::string::npos) << same.err;
}

}  // namespace
