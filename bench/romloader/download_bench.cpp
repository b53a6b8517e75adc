// Times a full-size raw image download (I = 0x54000, 424 frames) from the
// first Program frame to the last, against the simulated boot ROM on a veth
// pair, beside 423 raw round trips of a 1060-byte frame answered by a
// 60-byte frame on the same cable (the floor), and beside the same download
// with buffered capture delivery and the same download through the capture
// helper (the process without CAP_NET_RAW, as mld runs installed). Needs root: it makes a network namespace
// of its own and the veth pair in it.
#include <pcap/pcap.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "boot_rom_runner.hpp"
#include "idle_cost.hpp"
#include "link.hpp"
#include "log.hpp"
#include "romloader/mld.h"
#include "romloader/mm.h"
#include "capture_right.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// The two ends of the veth pair: the loader and the floor's sender use kHost, while the simulated
// boot ROM and the floor's echo use kAdapter.
constexpr const char* kHost = "rbh";
constexpr const char* kAdapter = "rba";
// A download of 424 Program frames has 423 gaps between its first and last progress call, so the
// floor is timed over the same 423 exchanges.
constexpr int kRoundTrips = 423;
constexpr std::uint32_t kILength = 0x54000;

// Takes v by value so the caller's samples stay in order; for an even count it returns the upper
// of the two middle values, index 2 of 4. main runs at least once, so v is never empty here.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// std::system returns 0 only when the shell ran the command and it exited with status 0.
bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// An immediate-mode, non-blocking capture with its own wait.
struct Capture {
    pcap_t* p = nullptr;
    int fd = -1;
    // Fails as soon as creation, activation or non-blocking mode fails; a filter that does not
    // compile is left out, and every inbound frame is then taken.
    bool open(const char* ifname, const char* filter, bool inbound) {
        char err[PCAP_ERRBUF_SIZE];
        p = pcap_create(ifname, err);
        if (!p) return false;
        pcap_set_snaplen(p, 9014);
        pcap_set_promisc(p, 1);
        pcap_set_timeout(p, 10);
        // Immediate mode hands each frame over as it arrives instead of waiting for a buffer to
        // fill, which round-trip timing depends on.
        pcap_set_immediate_mode(p, 1);
        if (pcap_activate(p) < 0) return false;
        // Inbound only, so a handle never reads back the frames it sends itself.
        if (inbound) pcap_setdirection(p, PCAP_D_IN);
        bpf_program prog{};
        if (pcap_compile(p, &prog, filter, 1, PCAP_NETMASK_UNKNOWN) == 0) {
            pcap_setfilter(p, &prog);
            pcap_freecode(&prog);
        }
        fd = pcap_get_selectable_fd(p);
        // Non-blocking mode lets next() try a read without waiting and do all its waiting in poll
        // on fd.
        return fd >= 0 && pcap_setnonblock(p, 1, err) == 0;
    }
    ~Capture() {
        if (p) pcap_close(p);
    }
    // True when a frame came within waitMs.
    bool next(int waitMs) {
        pcap_pkthdr* h;
        const u_char* d;
        if (pcap_next_ex(p, &h, &d) == 1) return true;
        pollfd pfd{fd, POLLIN, 0};
        // A timeout or a poll error means no frame came within waitMs.
        if (poll(&pfd, 1, waitMs) <= 0) return false;
        return pcap_next_ex(p, &h, &d) == 1;
    }
};

// Builds an 802.3 frame filled with 0x5A whose addresses differ only in the last byte. Bytes 12-13
// carry the length after the 14-byte header, high byte first: for size 1060 that is 1046 = 0x0416,
// so f[12] = 0x04 and f[13] = 0x16.
std::vector<std::uint8_t> frame(std::size_t size, std::uint8_t dstLast, std::uint8_t srcLast) {
    std::vector<std::uint8_t> f(size, 0x5A);
    const std::uint8_t dst[6] = {2, 0, 0, 0x0a, 0x08, dstLast}, src[6] = {2, 0, 0, 0x0a, 0x08, srcLast};
    std::copy(dst, dst + 6, f.begin());
    std::copy(src, src + 6, f.begin() + 6);
    f[12] = static_cast<std::uint8_t>((size - 14) >> 8);
    f[13] = static_cast<std::uint8_t>(size - 14);
    return f;
}

// Seconds for 423 round trips, or a negative value on failure.
double floorRun() {
    Capture host, adapter;
    // Each end takes only frames addressed to it: the host takes the replies to 0xfe, and the
    // adapter takes the requests to 0xfc.
    if (!host.open(kHost, "ether dst 02:00:00:0a:08:fe", true) ||
        !adapter.open(kAdapter, "ether dst 02:00:00:0a:08:fc", true))
        return -1;
    std::atomic<bool> stop{false};
    // The echo answers every request with a 60-byte frame from 0xfc to 0xfe; its 20 ms wait bounds
    // how long it takes to notice stop.
    std::thread echo([&] {
        const auto reply = frame(60, 0xfe, 0xfc);
        while (!stop)
            if (adapter.next(20)) pcap_sendpacket(adapter.p, reply.data(), static_cast<int>(reply.size()));
    });
    const auto program = frame(1060, 0xfc, 0xfe);
    double seconds = -1;
    // The clock starts before the first send and is read after the 423rd reply.
    auto t0 = Clock::now();
    int done = 0;
    for (; done < kRoundTrips; ++done) {
        pcap_sendpacket(host.p, program.data(), static_cast<int>(program.size()));
        // A reply missing for a second ends the loop early, so done stays below 423 and seconds
        // stays negative.
        if (!host.next(1000)) break;
    }
    if (done == kRoundTrips) seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // The echo thread uses adapter, which closes when this function returns, so it is stopped and
    // joined first.
    stop = true;
    echo.join();
    return seconds;
}

// These are globals because onProgress and onStatus are plain function pointers handed to mld_main
// with no context of their own.
std::string g_priority = "5";  // the application's log priority
Clock::time_point g_first, g_last;
int g_frames = 0;
UpgradeStatus g_status = Fail;
// Counts every progress call and keeps the time of the first and the latest, so the download is
// timed from the first Program frame to the last rather than from the loader's start.
void onProgress(std::int32_t) {
    auto now = Clock::now();
    if (g_frames++ == 0) g_first = now;
    g_last = now;
}
void onStatus(UpgradeStatus s) { g_status = s; }

// Seconds from the first Program frame to the last, or negative on failure.
// Through the helper, the loader runs without CAP_NET_RAW in its effective
// set (the boot ROM's end keeps its own capture).
double downloadRun(const std::string& image, romloader::link::Delivery delivery, bool throughHelper = false) {
    // The simulated boot ROM sends a Request every 20 ms on the adapter end; the loader attaches
    // to the host end through -i.
    coaxsim::bootrom::Config cfg;
    cfg.requestPeriod = std::chrono::milliseconds(20);
    coaxsim::bootrom::Runner rom(kAdapter, cfg);
    std::string why;
    if (!rom.start(&why)) {
        std::fprintf(stderr, "boot ROM: %s\n", why.c_str());
        return -1;
    }
    // Delivery is process-wide link state, so it is set before mld_main and put back to Immediate
    // afterwards for the runs that follow.
    romloader::link::setDelivery(delivery);
    // These are reset before every run so that an earlier run's frames and status cannot count.
    g_frames = 0;
    g_status = Fail;
    std::vector<std::string> args = {"File", "-f", image, "-t", "252", "-p", g_priority, "-i", kHost};
    std::vector<char*> argv;
    // argv points into the strings of args, which must outlive the mld_main call.
    for (auto& a : args) argv.push_back(a.data());
    // Dropping CAP_NET_RAW makes the loader reach the wire through the capture helper; the
    // capability is given back right after the download.
    if (throughHelper && !coaxtest::setRawCapture(false)) return -1;
    mld_main(static_cast<int32_t>(argv.size()), argv.data(), onStatus, onProgress);
    if (throughHelper) coaxtest::setRawCapture(true);
    rom.stop();
    romloader::link::setDelivery(romloader::link::Delivery::Immediate);
    // A passing download must have made exactly 424 progress calls; anything else counts as a
    // failure.
    if (g_status != Pass || g_frames != kRoundTrips + 1) return -1;
    return std::chrono::duration<double>(g_last - g_first).count();
}

// Writes a 0x6E000-byte image with a filler pattern and, at offset 0x58000, four 32-bit words with
// the least significant byte first, so kILength 0x54000 is stored as 00 40 05 00. Returns an empty
// string when the file cannot be written.
std::string writeImage() {
    std::vector<std::uint8_t> img(0x6E000);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::uint32_t words[4] = {0xC000, kILength, 0x12345678, 0x5A5A};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) img[0x58000 + 4 * w + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
    // mkstemp replaces the XXXXXX in place, so path then names the created file.
    char path[] = "/tmp/romloader_benchXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, img.data(), img.size()) != static_cast<ssize_t>(img.size())) return {};
    close(fd);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments: number of runs (5), loader log priority (5, as the application).
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2) g_priority = argv[2];
    // A namespace of its own keeps the veth pair's names apart from the machine's own interfaces.
    if (unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr,
                     "romloader_download_bench: cannot create a network namespace of its own (%m); "
                     "run it as root. Nothing was measured.\n");
        return 2;
    }
    if (!run(std::string("ip link add ") + kHost + " type veth peer name " + kAdapter) ||
        !run(std::string("ip link set ") + kHost + " up") || !run(std::string("ip link set ") + kAdapter + " up")) {
        std::fprintf(stderr, "romloader_download_bench: cannot create the veth pair. Nothing was measured.\n");
        return 2;
    }
    std::FILE* devnull = std::fopen("/dev/null", "w");
    // The loader's log output is discarded, so no terminal writes enter the timing.
    romloader::log::setOutput(devnull);
    const std::string image = writeImage();
    if (image.empty()) {
        std::fprintf(stderr, "romloader_download_bench: cannot write the image\n");
        return 2;
    }
    // Points helperPath at the helper given at build time, for the runs through the helper.
    setenv("COAX_CAPTURE_HELPER", CAPTURE_HELPER, 1);
    std::vector<double> floors, immediate, buffered, helper;
    for (int i = 0; i < runs; ++i) {
        // The four measurements of one run follow each other, so each sees the machine much as the
        // others do. A single failure ends the whole benchmark with status 1.
        double f = floorRun(), d = downloadRun(image, romloader::link::Delivery::Immediate);
        double b = downloadRun(image, romloader::link::Delivery::Buffered);
        double h = downloadRun(image, romloader::link::Delivery::Immediate, true);
        if (f < 0 || d < 0 || b < 0 || h < 0) {
            std::fprintf(stderr,
                         "romloader_download_bench: run %d failed (floor %.3f, immediate %.3f, buffered %.3f, "
                         "helper %.3f)\n",
                         i + 1, f, d, b, h);
            std::remove(image.c_str());
            return 1;
        }
        floors.push_back(f);
        immediate.push_back(d);
        buffered.push_back(b);
        helper.push_back(h);
    }
    std::remove(image.c_str());
    const double mf = median(floors), md = median(immediate), mb = median(buffered), mh = median(helper);
    std::printf(
        "romloader download, raw image I=0x%x (%d frames), log priority %s, median of %d runs,\n"
        "veth pair in a private namespace\n",
        kILength, kRoundTrips + 1, g_priority.c_str(), runs);
    std::printf("  floor: %d round trips 1060 B -> 60 B   %8.2f ms  (%6.1f us each)\n", kRoundTrips, mf * 1e3,
                mf * 1e6 / kRoundTrips);
    // Per-frame figures divide by the 423 gaps, the same count as the floor's round trips.
    std::printf("  download, immediate delivery          %8.2f ms  (%6.1f us per frame)  %.2fx floor\n", md * 1e3,
                md * 1e6 / kRoundTrips, md / mf);
    std::printf(
        "  download, buffered delivery           %8.2f ms  (%6.1f us per frame)  %.2fx floor, %.1fx immediate\n",
        mb * 1e3, mb * 1e6 / kRoundTrips, mb / mf, mb / md);
    // The goals compare medians: a floor of 40 ms allows an immediate download of up to 120 ms.
    std::printf("  goal: immediate download <= 3x floor: %s\n", md <= 3 * mf ? "met" : "NOT met");
    std::printf(
        "  download through the capture helper   %8.2f ms  (%6.1f us per frame)  %.2fx floor, %.2fx immediate\n",
        mh * 1e3, mh * 1e6 / kRoundTrips, mh / mf, mh / md);
    std::printf("  goal: through the helper <= 2x immediate: %s\n", mh <= 2 * md ? "met" : "NOT met");

    // A loader waiting for a boot ROM that does not ask: no Request comes.
    const std::string waitingImage = writeImage();
    // measureIdle forks. The child runs this lambda, whose detached thread lets setUp return at
    // once instead of blocking past the settle time, and the child is killed when the window ends.
    const coaxbench::IdleCost waiting = coaxbench::measureIdle([&] {
        std::thread([&] {
            std::vector<std::string> args = {"File", "-f", waitingImage, "-t", "252", "-p", g_priority, "-i", kHost};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            mld_main(static_cast<int32_t>(argv.size()), argv.data(), onStatus, onProgress);
        }).detach();
    });
    // The child has been killed by this point, so its image can be removed.
    std::remove(waitingImage.c_str());
    std::printf("silent line:\n");
    coaxbench::printIdleCost("loader waiting for a Request", waiting);
    return 0;
}
