// One download from start-up to clean-up, shared by mld_main and mld_run:
// the link, the image, the state machine and the receive loop, with the
// cancel that ends it from another thread or a signal handler.
#pragma once

#include <cstdint>
#include <string>

#include "options.hpp"
#include "romloader/mld.h"

namespace romloader::run {

struct Params {
    std::string image;
    std::string interface;
    std::uint8_t target = options::kDefaultTarget;
    bool force = false;
    bool update = false;
    // mld_main's --keep: receive on after the result, until interrupted.
    bool keep = false;
    int waitSeconds = 0;  // for the first Request; 0: until cancelled
    options::Format format = options::Format::Raw;
    // A run through mld_run: the version report says "accepted" only for a pass,
    // and a boot ROM heard at another address ends the wait at once.
    bool fromMldRun = false;
    mld_progress_fn percent = nullptr;  // mld_main's 20..89 per Program frame
    void (*framesSent)(void* user, std::uint32_t sent, std::uint32_t total) = nullptr;
    void* framesSentUser = nullptr;
};

// Called on a cancelled run after the receive loop and before the link and
// the image are closed (mld_main's interrupt path logs there).
using BeforeCancelClose = void (*)();

// Takes the one run slot: false when a run is in progress.
bool acquire();
void release();
// Asks the run in progress to end; async-signal-safe, nothing when idle.
void requestCancel();

// Runs with the slot held; fills everything of *result but the detail of a
// refused image, which the caller knows from the log.
void execute(const Params& params, mld_result* result, BeforeCancelClose beforeClose = nullptr);

// The words of a cause.
const char* causeText(int cause);

}  // namespace romloader::run
