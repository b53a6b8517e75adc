// mld_run and mld_cancel: the loader as a library call. The run's log goes
// only to the caller's callback, the log layer's settings are put back when
// it ends, and nothing here touches signals or the process.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "log.hpp"
#include "elf.hpp"
#include "options.hpp"
#include "proto.hpp"
#include "rawbin.hpp"
#include "romloader/mld.h"
#include "romloader/mm.h"
#include "run.hpp"

namespace romloader::entry {
namespace {

constexpr int kLogEnableWord = 23;

struct RunLog {
    const mld_callbacks* callbacks = nullptr;
    int priority = log::Note;
    char lastError[sizeof(mld_result::detail)] = {};  // the latest line at "err" or worse
};

void toCaller(void* user, int priority, const char* text) {
    auto* l = static_cast<RunLog*>(user);
    // The reporting function before the colon says nothing to the reader
    // of a result.
    if (priority <= log::Err) {
        const char* words = std::strstr(text, ": ");
        std::snprintf(l->lastError, sizeof l->lastError, "%s", words ? words + 2 : text);
    }
    if (priority <= l->priority && l->callbacks && l->callbacks->log)
        l->callbacks->log(l->callbacks->user, priority, text);
}

void framesToCaller(void* user, std::uint32_t sent, std::uint32_t total) {
    const auto* callbacks = static_cast<const mld_callbacks*>(user);
    if (callbacks && callbacks->progress) callbacks->progress(callbacks->user, sent, total);
}

}  // namespace

bool given(const char* s) { return s && *s; }
}  // namespace romloader::entry

using namespace romloader;
using romloader::entry::given;

extern "C" {

MLD_API int32_t mld_run(const mld_request* request, const mld_callbacks* callbacks, mld_result* result) {
    mld_result r{};
    auto finish = [&](mld_result& done) {
        if (result) *result = done;
        if (callbacks && callbacks->outcome) callbacks->outcome(callbacks->user, &done);
        return done.outcome;
    };
    if (!run::acquire()) {
        r.outcome = MLD_OUTCOME_FAIL;
        r.cause = MLD_CAUSE_BUSY;
        std::snprintf(r.detail, sizeof r.detail, "%s", run::causeText(MLD_CAUSE_BUSY));
        return finish(r);
    }
    if (!request || !given(request->image_path) || !given(request->interface_name) || request->wait_seconds < 0 ||
        request->log_priority < log::Emerg || request->log_priority > log::Debug) {
        run::release();
        r.outcome = MLD_OUTCOME_FAIL;
        r.cause = MLD_CAUSE_BAD_REQUEST;
        std::snprintf(r.detail, sizeof r.detail, "%s",
                      !request                          ? "no request"
                      : !given(request->image_path)     ? "no image file named"
                      : !given(request->interface_name) ? "no interface named"
                      : request->wait_seconds < 0       ? "the wait is negative"
                                                        : "the log priority is not 0..7");
        return finish(r);
    }
    entry::RunLog runLog;
    runLog.callbacks = callbacks;
    runLog.priority = request->log_priority;
    log::Saved* saved = log::save();
    if (!saved) {
        run::release();
        r.outcome = MLD_OUTCOME_FAIL;
        r.cause = MLD_CAUSE_NO_MEMORY;
        std::snprintf(r.detail, sizeof r.detail, "%s", run::causeText(MLD_CAUSE_NO_MEMORY));
        return finish(r);
    }
    log::setSink(entry::toCaller, &runLog);
    // Errors are always formatted: the last one names a refused image.
    mm_log_Init(std::max<int>(request->log_priority, log::Err), entry::kLogEnableWord);
    try {
        run::Params p;
        p.image = request->image_path;
        p.interface = request->interface_name;
        p.target = request->target;
        p.force = request->force != 0;
        p.waitSeconds = request->wait_seconds;
        p.format = options::formatOf(p.image);
        p.fromMldRun = true;
        p.framesSent = entry::framesToCaller;
        p.framesSentUser = const_cast<mld_callbacks*>(callbacks);
        run::execute(p, &r);
        // A refused image is named by the reader's last error line; a link
        // that could not be opened says why in its own detail (the last
        // error line then is the end of the interface list).
        if (r.cause == MLD_CAUSE_IMAGE_REFUSED && runLog.lastError[0]) {
            std::snprintf(r.detail, sizeof r.detail, "%s", runLog.lastError);
            // The log line's own end is not part of the words.
            r.detail[std::strcspn(r.detail, "\n")] = '\0';
        }
    } catch (...) {
        // Nothing may cross the C boundary; a failed allocation is a failed run.
        r = mld_result{};
        r.outcome = MLD_OUTCOME_FAIL;
        r.cause = MLD_CAUSE_NO_MEMORY;
        std::snprintf(r.detail, sizeof r.detail, "%s", run::causeText(MLD_CAUSE_NO_MEMORY));
    }
    log::setSink(nullptr, nullptr);
    log::restore(saved);
    run::release();
    return finish(r);
}

MLD_API void mld_cancel(void) { run::requestCancel(); }

MLD_API int32_t mld_check_image(const char* image_path, uint32_t* frames, char* why, uint32_t why_size) {
    auto refuse = [&](const char* reason) {
        if (why && why_size > 0) std::snprintf(why, why_size, "%s", reason);
        return -1;
    };
    if (frames) *frames = 0;
    if (!given(image_path)) return refuse("no image file named");
    // The readers' state is the run's: a check waits for no run.
    if (!run::acquire()) return refuse(run::causeText(MLD_CAUSE_BUSY));
    entry::RunLog runLog;
    runLog.priority = -1;  // nothing is handed on; the last error is kept
    log::Saved* saved = log::save();
    if (!saved) {
        run::release();
        return refuse(run::causeText(MLD_CAUSE_NO_MEMORY));
    }
    log::setSink(entry::toCaller, &runLog);
    mm_log_Init(log::Err, entry::kLogEnableWord);
    int rc = -1;
    proto::ImageInfo info;
    try {
        const std::string path = image_path;
        if (options::formatOf(path) == options::Format::Elf) {
            rc = elf::init(&info, image_path);
            elf::release();
        } else {
            rc = rawbin::init(image_path, &info);
            rawbin::close();
        }
    } catch (...) {
        std::snprintf(runLog.lastError, sizeof runLog.lastError, "%s", run::causeText(MLD_CAUSE_NO_MEMORY));
        rc = -1;
    }
    log::setSink(nullptr, nullptr);
    log::restore(saved);
    run::release();
    if (rc != 0) {
        runLog.lastError[std::strcspn(runLog.lastError, "\n")] = '\0';
        return refuse(runLog.lastError[0] ? runLog.lastError : "the image was refused");
    }
    if (frames) *frames = info.frameCount;
    if (why && why_size > 0) why[0] = '\0';
    return 0;
}

}  // extern "C"
