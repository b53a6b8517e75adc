// Loader entry: options, start-up, receive loop, clean-up and outcome.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "clock.hpp"
#include "elf.hpp"
#include "fsm.hpp"
#include "link.hpp"
#include "log.hpp"
#include "main.hpp"
#include "options.hpp"
#include "proto.hpp"
#include "rawbin.hpp"
#include "romloader/mld.h"
#include "romloader/mm.h"

namespace romloader::entry {
namespace {

constexpr int32_t kLibVersion = 3;
constexpr int kLogEnableWord = 23;
constexpr std::size_t kInterfaceRoom = 256;

options::Options g_options;
options::Format g_openFormat = options::Format::Raw;
volatile std::sig_atomic_t g_interrupted = 0;

// Only records the interrupt and wakes the receive loop, which does the
// closing.
void intHandler(int) {
    g_interrupted = 1;
    link::wake();
}

void closeImage() {
    if (g_openFormat == options::Format::Elf) elf::release();
    else rawbin::close();
}

// How a call ended: a run (its outcome in the status), or an argument vector
// refused or answered with the usage text.
struct RunEnd {
    UpgradeStatus status = Fail;
    int returned = 0;
};

// Why the receive loop stopped before the state machine's result.
enum class Cut { None, Interrupt, WaitExpired, InterfaceGone };

// Turns of the receive loop until the run ends, the process is interrupted,
// the interface goes away or no Request came within the wait.
Cut receiveLoop() {
    const std::int64_t start = clock::monotonicMicros();
    const std::int64_t wait = std::int64_t{g_options.waitSeconds} * 1000000;
    // A wait for frames ends by itself only at the end of --wait.
    link::setWaitDeadline(wait > 0 ? start + wait : -1);
    struct ClearDeadline {
        ~ClearDeadline() { link::setWaitDeadline(-1); }
    } clearDeadline;
    // The interrupt handler is in place from here on.
    mm_log_Sys(log::Debug, "%s: receiving on %s\n", "mld_main", g_options.interface.c_str());
    while (g_options.keep || fsm::result() == fsm::Running) {
        if (g_interrupted) return Cut::Interrupt;
        mm_pcap_CheckRecv();
        if (link::interfaceGone()) return Cut::InterfaceGone;
        // Still idle and undecided: no Request has started a download yet.
        const bool waiting = fsm::state() == fsm::Idle && fsm::result() == fsm::Running;
        if (wait > 0 && waiting && clock::monotonicMicros() - start >= wait) return Cut::WaitExpired;
        // Past the wait's end (a download is under way) only frames and
        // timers are due.
        if (wait > 0 && !waiting) link::setWaitDeadline(-1);
    }
    return g_interrupted ? Cut::Interrupt : Cut::None;
}

RunEnd runOnce(const std::vector<std::string>& args, mld_progress_fn progress) {
    constexpr RunEnd kRefused{Fail, MLD_REFUSED_ARGS};
    if (args.size() < 2) {
        options::printUsage();
        return kRefused;
    }
    std::uint32_t seenNow = 0;
    if (options::parse(args, g_options, &seenNow) != options::Outcome::Ok)
        return (seenNow & options::SeenHelp)      ? RunEnd{Fail, MLD_SHOWN_HELP}
               : (seenNow & options::SeenVersion) ? RunEnd{}
                                                  : kRefused;
    if ((g_options.seen & ~options::SeenWait) == 0) {
        options::printUsage();
        return kRefused;
    }
    if (!(g_options.seen & options::SeenInterface)) {
        char name[kInterfaceRoom] = {};
        if (mm_pcap_SelectInterface(name, static_cast<int>(sizeof name)) != 0) return {};
        g_options.interface = name;
    }
    mm_printf("\nMoCA MAC Loader version %s\n\n", options::kVersionText);

    if (g_options.seen & options::SeenPriority) mm_log_Init(g_options.priority, kLogEnableWord);
    if (mm_pcap_Init(g_options.interface.c_str(), proto::kHostSuffix, fsm::recvFrame) != 0) return {};
    g_openFormat = g_options.format;
    const bool elfImage = g_options.format == options::Format::Elf;
    fsm::init(g_options.target, elfImage ? fsm::Reader::Elf : fsm::Reader::Raw);
    proto::ImageInfo info;
    int rc = elfImage ? elf::init(&info, g_options.file.c_str()) : rawbin::init(g_options.file.c_str(), &info);
    if (rc != 0) {
        mm_pcap_Fini();
        closeImage();
        return {};
    }
    proto::beginRun(info, g_options.target, g_options.update, progress);
    if (g_options.force && fsm::run(proto::EvForce) != 0) {
        mm_pcap_Fini();
        closeImage();
        return {};
    }

    g_interrupted = 0;
    void (*previous)(int) = std::signal(SIGINT, intHandler);
    const Cut cut = receiveLoop();
    switch (cut) {
        case Cut::Interrupt:
            mm_log_Sys(log::Debug, "%s: received interrupt\n", "mld_main_IntHandler");
            mm_pcap_Fini();
            closeImage();
            std::fflush(log::output());
            std::exit(0);
        case Cut::WaitExpired:
            // The caller's bound on the wait: the interrupt's clean-up, then a
            // failed run instead of the end of the process.
            mm_log_Sys(log::Err, "%s: no Request from a boot ROM at 02:00:00:0a:08:%02x within %d s on %s\n",
                       "mld_main", g_options.target, g_options.waitSeconds, g_options.interface.c_str());
            break;
        case Cut::InterfaceGone:
            mm_log_Sys(log::Err, "%s: interface %s has gone away\n", "mld_main", g_options.interface.c_str());
            fsm::giveUp(fsm::RetriesExhausted);
            break;
        case Cut::None: break;
    }
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
    mm_pcap_Fini();
    closeImage();
    return {fsm::result() == fsm::Accepted ? Pass : Fail, 0};
}

}  // namespace

const options::Options& currentOptions() { return g_options; }
void resetOptions() { g_options = options::Options{}; }

}  // namespace romloader::entry

using namespace romloader;

extern "C" {

MLD_API int32_t mld_main(int32_t argc, char* argv[], mld_status_fn status_cb, mld_progress_fn progress_cb) {
    entry::RunEnd end;
    try {
        std::vector<std::string> args;
        for (int32_t i = 0; i < argc && argv; ++i) args.emplace_back(argv[i] ? argv[i] : "");
        end = entry::runOnce(args, progress_cb);
    } catch (...) {
        // Nothing may cross the C boundary; a failed allocation is a failed run.
        end = entry::RunEnd{};
    }
    if (status_cb) status_cb(end.status);
    return end.returned;
}

MLD_API int32_t mld_GetMldLibVersion(void) { return entry::kLibVersion; }

}  // extern "C"
