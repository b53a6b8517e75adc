// Every download ends, and none ends in Pass without the whole image: end to
// end against the simulated boot ROM on a virtual cable, with the boot ROM
// falling silent or ending early, the cable pulled or removed, images that
// are not whole, and the console loader's own options. Each case prints how
// long the run took to end beside the bound it is meant to keep; the bound
// plus 5 s is only a guard against a hang.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "boot_rom_runner.hpp"
#include "cable_fixture.hpp"
#include "coax/bytes.hpp"
#include "elf_builder.hpp"
#include "fsm.hpp"
#include "helpers.hpp"
#include "images.hpp"
#include "link.hpp"
#include "main.hpp"
#include "romloader/mld.h"
#include "romloader/mm.h"

extern char** environ;

using namespace std::chrono_literals;
namespace bootrom = coaxsim::bootrom;
using romtest::LogCapture;
using romtest::TempFile;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<UpgradeStatus> g_status;
int g_frames = 0;
// Runs on the loader's thread as Program frame g_frames is built.
std::function<void(int)> g_onFrame;
void onStatus(UpgradeStatus s) { g_status.push_back(s); }
void onProgress(std::int32_t) {
    ++g_frames;
    if (g_onFrame) g_onFrame(g_frames);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs a program with its output to the given files (or /dev/null); its exit
// status, or -1.
int spawn(std::vector<std::string> words, const std::string& out = "/dev/null", const std::string& err = "/dev/null") {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Prints how long a run took to end; fails only on a hang.
void reportEnd(const std::string& what, double seconds, double bound) {
    std::printf("[ END TIME ] %s: %.2f s (bound %.0f s)\n", what.c_str(), seconds, bound);
    EXPECT_LT(seconds, bound + 5) << what << " did not end";
}

class DownloadEnd : public coaxtest::CableFixture {
protected:
    void SetUp() override {
        CableFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        romloader::entry::resetOptions();
        mm_log_Init(3, 0);
        g_status.clear();
        g_frames = 0;
        g_onFrame = nullptr;
    }
    void TearDown() override {
        g_onFrame = nullptr;
        if (rom_) rom_->stop();
        CableFixture::TearDown();
    }
    void startRom(bootrom::Config cfg = {}) {
        rom_ = std::make_unique<bootrom::Runner>(cable_->adapterEnd(), cfg);
        std::string why;
        ASSERT_TRUE(rom_->start(&why)) << why;
    }
    // The application's vector; *seconds receives how long mld_main took.
    UpgradeStatus download(const std::string& image, std::vector<std::string> extra, double* seconds) {
        std::vector<std::string> args = {"File", "-f", image, "-t", "252", "-p", "5", "-i", cable_->hostEnd()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        g_status.clear();
        const auto start = Clock::now();
        EXPECT_EQ(mld_main(static_cast<int32_t>(argv.size()), argv.data(), onStatus, onProgress), 0);
        *seconds = secondsSince(start);
        EXPECT_EQ(g_status.size(), 1u) << "status reported once";
        EXPECT_FALSE(romloader::link::isOpen()) << "capture left open";
        return g_status.empty() ? Upgrading : g_status.front();
    }
    bool removeHostEnd() { return spawn({"ip", "link", "del", cable_->hostEnd()}) == 0; }
    bool pullHostEnd() { return spawn({"ip", "link", "set", cable_->hostEnd(), "down"}) == 0; }

    std::unique_ptr<bootrom::Runner> rom_;
};

// The boot ROM takes the Init and says nothing more: the Init goes out four
// times, the third ACK time-out ends the run.
TEST_F(DownloadEnd, SilentBootRomAfterTheInit) {
    TempFile file(romtest::rawImage(1024));
    bootrom::Config cfg;
    cfg.faults.silentAfterInit = true;
    startRom(cfg);
    LogCapture log;
    double seconds = 0;
    EXPECT_EQ(download(file.path(), {}, &seconds), Fail);
    reportEnd("silent boot ROM after the Init", seconds, 3);
    EXPECT_EQ(romloader::fsm::result(), romloader::fsm::RetriesExhausted);
    EXPECT_EQ(romloader::fsm::state(), romloader::fsm::TargetInitiated);
    EXPECT_EQ(log.count("mld_proto_SetInit: xact"), 4);
    EXPECT_EQ(log.count("err mld_fsm_Run: no answer in state target initiated after 4 tries, giving up\n"), 1);
    EXPECT_EQ(log.count("Fw checksum result"), 0);
    EXPECT_EQ(g_frames, 0);
}

// The cable goes away while the frames go out: pulled (the host end down,
// every send refused) or removed (the interface deleted, every read fails).
TEST_F(DownloadEnd, CablePulledOrRemovedMidDownload) {
    struct Case {
        const char* what;
        bool remove;
        double bound;  // seconds from the cut to the end of the run
        const char* message;
    };
    const Case cases[] = {
        {"host end pulled at frame 10", false, 3,
         "err mld_fsm_Run: no answer in state loading after 5 tries, giving up\n"},
        {"veth removed at frame 10", true, 0, "err mld_main: interface cxh has gone away\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!cable_) {
            std::string why;
            cable_ = coaxtest::VirtualCable::create("cx", &why);
            ASSERT_TRUE(cable_) << why;
        }
        TempFile file(romtest::rawImage(1024));
        startRom();
        Clock::time_point cut;
        bool cutDone = false;
        g_frames = 0;
        g_onFrame = [&](int frames) {
            if (frames != 10 || cutDone) return;
            cutDone = c.remove ? removeHostEnd() : pullHostEnd();
            cut = Clock::now();
        };
        LogCapture log;
        double seconds = 0;
        EXPECT_EQ(download(file.path(), {}, &seconds), Fail);
        g_onFrame = nullptr;
        ASSERT_TRUE(cutDone);
        reportEnd(c.what, secondsSince(cut), c.bound);
        EXPECT_EQ(romloader::fsm::result(), romloader::fsm::RetriesExhausted);
        EXPECT_EQ(log.count(c.message), 1) << log.text();
        EXPECT_EQ(log.count("Fw checksum result"), 0);
        EXPECT_LT(g_frames, 89);
        rom_->stop();
        rom_.reset();
        cable_.reset();
    }
}

// No boot ROM yet, no --wait: the interface is removed while the loader
// waits for the Request.
TEST_F(DownloadEnd, VethRemovedWhileWaitingForTheRequest) {
    TempFile file(romtest::rawImage(1024));
    Clock::time_point cut;
    bool cutDone = false;
    std::thread remover([&] {
        std::this_thread::sleep_for(1s);
        cutDone = removeHostEnd();
        cut = Clock::now();
    });
    LogCapture log;
    double seconds = 0;
    const UpgradeStatus status = download(file.path(), {}, &seconds);
    remover.join();
    EXPECT_EQ(status, Fail);
    ASSERT_TRUE(cutDone);
    reportEnd("veth removed while waiting for the Request", secondsSince(cut), 0);
    EXPECT_EQ(romloader::fsm::result(), romloader::fsm::RetriesExhausted);
    EXPECT_EQ(romloader::fsm::state(), romloader::fsm::Idle);
    EXPECT_EQ(log.count("err mld_main: interface cxh has gone away\n"), 1);
}

// Images that are not whole are refused before anything is sent: the boot
// ROM never sees an Init and keeps asking.
TEST_F(DownloadEnd, ImagesThatAreNotWholeAreRefusedBeforeSending) {
    // An ELF file whose first section claims one byte more than the file holds.
    auto elf = romtest::buildElf(false, 166, {{".startup", 1, 6, 0x20000, romtest::pattern(1500, 1)}});
    {
        const std::uint32_t shoff = coax::loadLe32(&elf[32]);
        const std::size_t header = shoff + 40;  // section 1
        const std::uint32_t offset = coax::loadLe32(&elf[header + 16]);
        coax::storeLe32(&elf[header + 20], static_cast<std::uint32_t>(elf.size()) - offset + 1);
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* suffix;
        const char* message;
    };
    const Case cases[] = {
        {"empty file", {}, ".bin", " is cut: 0 bytes, a whole image has 0x6e000\n"},
        {"0x6DFFF bytes", romtest::rawImage(1024, 0x6DFFF), ".bin",
         " is cut: 450559 bytes, a whole image has 0x6e000\n"},
        {"I word 0x54001", romtest::rawImage(0x54001), ".bin",
         ": I-length word 0x54001 runs past 0x58000 (at most 0x54000)\n"},
        {"ELF section past the end", elf, "_main", " section 1 .startup runs past the end of the file"},
    };
    startRom();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.bytes, c.suffix);
        LogCapture log;
        double seconds = 0;
        g_frames = 0;
        EXPECT_EQ(download(file.path(), {}, &seconds), Fail);
        reportEnd(std::string("refused: ") + c.what, seconds, 0);
        EXPECT_EQ(log.count("'" + file.path() + "'" + c.message), 1) << log.text();
        EXPECT_EQ(g_frames, 0);
        EXPECT_EQ(log.count("mld_proto_SetInit"), 0);
    }
    EXPECT_EQ(rom_->phase(), bootrom::Phase::Requesting);
}

// The boot ROM answers the Init with its last ACK: target or host initiated,
// no Program frame went out, so the run fails whatever the boot ROM claims.
TEST_F(DownloadEnd, LastAckBeforeAnyProgramFrameFails) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "host initiated" : "target initiated");
        TempFile file(romtest::rawImage(1024));
        bootrom::Config cfg;
        cfg.faults.earlyLastAck = true;
        cfg.sendRequests = !force;
        startRom(cfg);
        LogCapture log;
        double seconds = 0;
        g_frames = 0;
        EXPECT_EQ(
            download(file.path(), force ? std::vector<std::string>{"--force"} : std::vector<std::string>{}, &seconds),
            Fail);
        reportEnd(force ? "last ACK answers a forced Init" : "last ACK answers the Init", seconds, 1);
        EXPECT_EQ(romloader::fsm::result(), romloader::fsm::EndedEarly);
        EXPECT_EQ(log.count("err mld_fsm_Run: the boot ROM ended the download before Program frame 0 of 89 was sent\n"),
                  1)
            << log.text();
        EXPECT_EQ(log.count("Fw checksum result: FAIL!!!\n\n"), 1);
        EXPECT_EQ(g_frames, 0);
        rom_->stop();
    }
}

// The console loader on its own: its options, its exit statuses, what it
// prints while it runs and why it stops.
TEST_F(DownloadEnd, ConsoleLoaderOnItsOwn) {
    TempFile image(romtest::rawImage(1024));
    const std::string out = image.path() + ".out", err = image.path() + ".err";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool rom;  // a boot ROM at target 252 runs
        int exit;
        double bound;
        std::vector<std::pair<std::string, int>> stdoutHas;  // text, times
        std::vector<std::pair<std::string, int>> stderrHas;
    };
    const std::string host = cable_->hostEnd();
    const std::string again = "mld -f " + image.path() + " -i " + host;
    const Case cases[] = {
        {"--target abc",
         {"-f", image.path(), "-i", host, "--target", "abc"},
         false,
         2,
         0,
         {},
         {{"mld: --target takes 0..255 (252 or 0xfc); try 'mld --help'\n", 1}}},
        {"unknown option",
         {"-q", "-f", image.path()},
         false,
         2,
         0,
         {},
         {{"mld: unknown option -q; try 'mld --help'\n", 1}}},
        {"no --file", {"-i", host}, false, 2, 0, {}, {{"mld: no image given (--file IMAGE); try 'mld --help'\n", 1}}},
        {"--help",
         {"--help"},
         false,
         0,
         0,
         {{"--wait SECONDS", 1}, {"0 waits until interrupted (default 60)", 1}, {"(default 252, 0xfc)", 1}},
         {}},
        {"--wait 2 expiring",
         {"-f", image.path(), "-i", host, "--wait", "2"},
         false,
         1,
         2,
         {{"PCAP timeout", 0}},
         {{"mld: no Request from a boot ROM at 02:00:00:0a:08:fc within 2 s on " + host + "\n", 1}}},
        {"boot ROM at another target",
         {"-f", image.path(), "-i", host, "-t", "1", "--wait", "30"},
         true,
         1,
         1,
         {},
         {{"mld: a boot ROM answers from 02:00:00:0a:08:fc, not from 02:00:00:0a:08:01; give target 252: " + again +
               " -t 252\n",
           1}}},
        {"good download, default target",
         {"-f", image.path(), "-i", host},
         true,
         0,
         10,
         {{"PCAP timeout", 0}, {"accepted", 0}},
         {{"mld: 1 of 89 frames sent, 1 %\n", 1},
          {"mld: the boot ROM accepted the image (89 frames)\n", 1},
          {"PCAP timeout", 0},
          {"MoCA MAC Loader", 0}}},
        {"good download, -t 0xfc, -v",
         {"-f", image.path(), "-i", host, "-t", "0xfc", "-v"},
         true,
         0,
         10,
         {{"warn mld_rawbin_PreProc: I 1k, D 48k, N 40k, Fr 89", 1}},
         {{"mld: the boot ROM accepted the image (89 frames)\n", 1}}},
        {"checksum failure",
         {"-f", image.path(), "-i", host, "-v"},
         true,
         1,
         10,
         {{"accepted", 0}, {"did not take the image", 1}},
         {{"mld: the download failed after 89 of 89 frames: the boot ROM reported a failing checksum after 89 of 89 "
           "frames\n",
           1},
          {"accepted", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rom) {
            bootrom::Config cfg;
            cfg.faults.reportChecksumFailure = std::string(c.what) == "checksum failure";
            startRom(cfg);
        }
        std::vector<std::string> words = {MLD_PROGRAM};
        words.insert(words.end(), c.args.begin(), c.args.end());
        const auto start = Clock::now();
        EXPECT_EQ(spawn(words, out, err), c.exit);
        reportEnd(std::string("mld ") + c.what, secondsSince(start), c.bound);
        const std::string printed = readFile(out), errors = readFile(err);
        for (const auto& [text, times] : c.stdoutHas) EXPECT_EQ(count(printed, text), times) << text << "\n" << printed;
        for (const auto& [text, times] : c.stderrHas) EXPECT_EQ(count(errors, text), times) << text << "\n" << errors;
        if (rom_) rom_->stop();
        rom_.reset();
    }
    std::remove(out.c_str());
    std::remove(err.c_str());
}

}  // namespace
