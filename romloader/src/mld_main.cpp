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
#include "run.hpp"
#include "romloader/mld.h"
#include "romloader/mm.h"

namespace romloader::entry {
namespace {

constexpr int32_t kLibVersion = 3;
constexpr int kLogEnableWord = 23;
constexpr std::size_t kInterfaceRoom = 256;

options::Options g_options;

// Only asks the run to end; the run closes the link and the image, and
// mld_main then ends the process as the interrupt always has.
volatile std::sig_atomic_t g_interrupted = 0;
void intHandler(int) {
    g_interrupted = 1;
    run::requestCancel();
}

void logInterrupt() { mm_log_Sys(log::Debug, "%s: received interrupt\n", "mld_main_IntHandler"); }

UpgradeStatus runOnce(const std::vector<std::string>& args, mld_progress_fn progress) {
    if (args.size() < 2) {
        options::printUsage();
        return Fail;
    }
    std::uint32_t seenNow = 0;
    if (options::parse(args, g_options, &seenNow) != options::Outcome::Ok) return Fail;
    if (g_options.seen == 0) {
        options::printUsage();
        return Fail;
    }
    if (!(g_options.seen & options::SeenInterface)) {
        char name[kInterfaceRoom] = {};
        if (mm_pcap_SelectInterface(name, static_cast<int>(sizeof name)) != 0) return Fail;
        g_options.interface = name;
    }
    mm_printf("\nMoCA MAC Loader version %s\n\n", options::kVersionText);
    if (g_options.seen & options::SeenPriority) mm_log_Init(g_options.priority, kLogEnableWord);

    // Calls must not overlap; a library run in progress is one.
    if (!run::acquire()) {
        mm_log_Sys(log::Err, "%s: another download is in progress\n", "mld_main");
        return Fail;
    }
    run::Params p;
    p.image = g_options.file;
    p.interface = g_options.interface;
    p.target = g_options.target;
    p.force = g_options.force;
    p.update = g_options.update;
    p.keep = g_options.keep;
    // No bound on the wait for the first Request: the interrupt ends it.
    p.waitSeconds = 0;
    p.format = g_options.format;
    p.percent = progress;
    g_interrupted = 0;
    void (*previous)(int) = std::signal(SIGINT, intHandler);
    mld_result result{};
    run::execute(p, &result, logInterrupt);
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
    run::release();
    // A cancel from another thread ends the call as a failure; the
    // interrupt ends the process, with no status callback.
    if (result.outcome == MLD_OUTCOME_CANCELLED && g_interrupted) {
        std::fflush(log::output());
        std::exit(0);
    }
    return result.outcome == MLD_OUTCOME_PASS ? Pass : Fail;
}

}  // namespace

const options::Options& currentOptions() { return g_options; }
void resetOptions() { g_options = options::Options{}; }

}  // namespace romloader::entry

using namespace romloader;

extern "C" {

MLD_API int32_t mld_main(int32_t argc, char* argv[], mld_status_fn status_cb, mld_progress_fn progress_cb) {
    UpgradeStatus status = Fail;
    try {
        std::vector<std::string> args;
        for (int32_t i = 0; i < argc && argv; ++i) args.emplace_back(argv[i] ? argv[i] : "");
        status = entry::runOnce(args, progress_cb);
    } catch (...) {
        // Nothing may cross the C boundary; a failed allocation is a failed run.
        status = Fail;
    }
    if (status_cb) status_cb(status);
    // The outcome travels only through the status callback.
    return 0;
}

MLD_API int32_t mld_GetMldLibVersion(void) { return entry::kLibVersion; }

}  // extern "C"
