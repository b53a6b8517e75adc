// The firmware upgrade, once for every front end: the whole image checked,
// the version before, FwUpgrade, the wait for the boot ROM, the download,
// the wait for the adapter to answer again and the version after. Each phase
// has its bound and is named when it fails.
//
// Threads. run() runs on the caller's thread (the console gives it a worker
// of its own) and calls the callbacks there. cancel() may be called from any
// thread or from a signal handler while run() is under way; the phase in
// progress then ends within a tenth of a second, and run() returns
// Cancelled. A run clears the cancel as it starts: a caller that may cancel
// a run still starting on another thread repeats cancel() until it ends. The device link (devlink's process-wide mdif_* functions) must
// be attached to the adapter's interface before a run that is not a
// recovery; the loader opens a capture of its own beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <romloader/mld.h>

#include "adapterops.hpp"

namespace adapterops::upgrade {

enum class Phase { CheckImage, VersionBefore, SwitchToBootRom, WaitForBootRom, Download, WaitForAdapter, VersionAfter };
const char* phaseName(Phase phase);

enum class Format { Raw, Elf };
const char* formatName(Format format);
// The loader's rule: an ELF program when the file name ends in "main".
Format formatOf(const std::string& path);

struct ImageCheck {
    bool ok = false;
    Format format = Format::Raw;
    std::uint32_t frames = 0;  // Program frames the download will send
    std::string error;  // why not, in words
    std::string hint;  // what to do about it
};
// The image as the loader reads it, before its first frame: size, layout
// words; for ELF the machine, sections and sizes.
ImageCheck checkLayout(const std::string& path);
// checkLayout, then for a raw image its band and RF checksum. band is the
// adapter's, or the band given for an adapter in its boot ROM; without it
// the image's own band must be band D or E.
ImageCheck checkImage(const std::string& path, std::optional<Band> band);

struct Request {
    std::string image;
    std::string interface;
    // The adapter waits in its boot ROM already: no version before, no
    // FwUpgrade; band is the band given for the image check.
    bool bootRom = false;
    std::optional<Band> band;
    // Bound of the wait for the boot ROM's first Request and of the wait for
    // the adapter after the download; 0 waits until cancelled.
    unsigned waitSeconds = 60;
    int logPriority = 5;  // loader lines up to it reach the log callback
    std::uint8_t node = 252;  // the adapter and its boot ROM answer at 02:00:00:0a:08:<node>
    // The adapter reporting the version it had before is a failure (the
    // image held it, or the adapter kept its old firmware).
    bool sameVersionFails = true;
};

struct Callbacks {
    std::function<void(Phase)> phase;  // each phase as it starts
    std::function<void(std::uint32_t sent, std::uint32_t total)> progress;  // Program frames
    std::function<void(int level, const std::string& text)> log;  // the loader's lines
};

enum class Outcome { Passed, Failed, Cancelled };

struct Result {
    Outcome outcome = Outcome::Failed;
    Phase phase = Phase::CheckImage;  // where it ended
    std::string error;  // a failure in words, one line
    std::string hint;  // what to do about it (may be empty)
    Format format = Format::Raw;
    std::optional<std::uint32_t> versionBefore;  // not read in a recovery
    std::uint32_t versionAfter = 0;
    std::uint32_t framesSent = 0;
    std::uint32_t framesTotal = 0;
    mld_result loader{};  // the download's own result, once it ran
};

Result run(const Request& request, const Callbacks& callbacks);
void cancel();

}  // namespace adapterops::upgrade
