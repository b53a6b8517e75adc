// Loader entry: options, start-up, receive loop, clean-up and outcome.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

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

// Only records the interrupt; the receive loop does the closing.
void intHandler(int) { g_interrupted = 1; }

void closeImage() {
    if (g_openFormat == options::Format::Elf)
        elf::release();
    else
        rawbin::close();
}

UpgradeStatus runOnce(const std::vector<std::string>& args, mld_progress_fn progress) {
    if (args.size() < 2) {
        options::printUsage();
        return Fail;
    }
    if (options::parse(args, g_options, nullptr) != options::Outcome::Ok) return Fail;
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
    if (mm_pcap_Init(g_options.interface.c_str(), proto::kHostSuffix, fsm::recvFrame) != 0) return Fail;
    g_openFormat = g_options.format;
    const bool elfImage = g_options.format == options::Format::Elf;
    fsm::init(g_options.target, elfImage ? fsm::Reader::Elf : fsm::Reader::Raw);
    proto::ImageInfo info;
    int rc = elfImage ? elf::init(&info, g_options.file.c_str()) : rawbin::init(g_options.file.c_str(), &info);
    if (rc != 0) {
        mm_pcap_Fini();
        closeImage();
        return Fail;
    }
    proto::beginRun(info, g_options.target, g_options.update, progress);
    if (g_options.force && fsm::run(proto::EvForce) != 0) {
        mm_pcap_Fini();
        closeImage();
        return Fail;
    }

    g_interrupted = 0;
    void (*previous)(int) = std::signal(SIGINT, intHandler);
    while ((g_options.keep || fsm::result() == fsm::Running) && !g_interrupted) mm_pcap_CheckRecv();
    if (g_interrupted) {
        mm_log_Sys(log::Debug, "%s: received interrupt\n", "mld_main_IntHandler");
        mm_pcap_Fini();
        closeImage();
        std::fflush(log::output());
        std::exit(0);
    }
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
    mm_pcap_Fini();
    closeImage();
    return fsm::result() == fsm::Accepted ? Pass : Fail;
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
    return 0;
}

MLD_API int32_t mld_GetMldLibVersion(void) { return entry::kLibVersion; }

}  // extern "C"
