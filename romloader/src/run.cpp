#include "run.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "clock.hpp"
#include "elf.hpp"
#include "fsm.hpp"
#include "link.hpp"
#include "log.hpp"
#include "proto.hpp"
#include "rawbin.hpp"
#include "romloader/mm.h"

namespace romloader::run {
namespace {

// The one run slot and its cancel, in one word so that a cancel can never
// outlive the run it was meant for: idle, running, or running and asked to
// end.
enum Slot : int { Idle = 0, Running = 1, Cancelling = 2 };
std::atomic<int> g_slot{Idle};
static_assert(std::atomic<int>::is_always_lock_free, "mld_cancel must be async-signal-safe");

bool cancelled() { return g_slot.load() == Cancelling; }

enum class Cut { None, Cancel, WaitExpired, InterfaceGone, OtherTarget };

Cut receiveLoop(const Params& p) {
    const std::int64_t start = clock::monotonicMicros();
    const std::int64_t wait = std::int64_t{p.waitSeconds} * 1000000;
    // A wait for frames ends by itself only at the end of the wait.
    link::setWaitDeadline(wait > 0 ? start + wait : -1);
    struct ClearDeadline {
        ~ClearDeadline() { link::setWaitDeadline(-1); }
    } clearDeadline;
    // The cancel is heard from here on.
    mm_log_Sys(log::Debug, "%s: receiving on %s\n", "mld_main", p.interface.c_str());
    while (p.keep || fsm::result() == fsm::Running) {
        if (cancelled()) return Cut::Cancel;
        mm_pcap_CheckRecv();
        if (cancelled()) return Cut::Cancel;
        if (link::interfaceGone()) return Cut::InterfaceGone;
        // Still idle and undecided: no Request has started a download yet.
        const bool waiting = fsm::state() == fsm::Idle && fsm::result() == fsm::Running;
        // The boot ROM that answers is not the one asked for: naming the
        // address to use beats waiting out the rest of the wait.
        if (p.fromMldRun && waiting && proto::download().otherTarget >= 0) return Cut::OtherTarget;
        if (wait > 0 && waiting && clock::monotonicMicros() - start >= wait) return Cut::WaitExpired;
        // Past the wait's end (a download is under way) only frames and
        // timers are due.
        if (wait > 0 && !waiting) link::setWaitDeadline(-1);
    }
    return cancelled() ? Cut::Cancel : Cut::None;
}

void closeImage(options::Format format) {
    if (format == options::Format::Elf) elf::release();
    else rawbin::close();
}

void setDetail(mld_result* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setDetail(mld_result* r, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(r->detail, sizeof r->detail, format, args);
    va_end(args);
}

void fail(mld_result* r, int cause) {
    r->outcome = MLD_OUTCOME_FAIL;
    r->cause = cause;
}

// The state machine's result in the words of the result record.
void fromMachine(mld_result* r) {
    const proto::Download& d = proto::download();
    switch (fsm::result()) {
        case fsm::Accepted: r->outcome = MLD_OUTCOME_PASS; return;
        case fsm::ChecksumFailed:
            fail(r, MLD_CAUSE_CHECKSUM_FAILED);
            setDetail(r, "the boot ROM reported a failing checksum after %u of %u frames", d.sentCount, d.frameCount);
            return;
        case fsm::Aborted:
            fail(r, MLD_CAUSE_ABORTED);
            setDetail(r, "the download was aborted after %u of %u frames", d.sentCount, d.frameCount);
            return;
        case fsm::SendFailed:
            fail(r, MLD_CAUSE_SEND_FAILED);
            setDetail(r, "the Init could not be sent");
            return;
        case fsm::EndedEarly:
            fail(r, MLD_CAUSE_ENDED_EARLY);
            setDetail(r, "the boot ROM ended the download before frame %u of %u was sent", proto::firstUnsent(),
                      d.frameCount);
            return;
        case fsm::RetriesExhausted:
            if (fsm::lastSendFailed()) {
                fail(r, MLD_CAUSE_SEND_FAILED);
                setDetail(r, "frames could not be sent after %u of %u frames", d.sentCount, d.frameCount);
            } else if (d.lastSent >= 0) {
                fail(r, MLD_CAUSE_ROM_SILENT);
                setDetail(r, "the boot ROM stopped answering after frame %d", d.lastSent);
            } else {
                fail(r, MLD_CAUSE_RETRIES_EXHAUSTED);
                setDetail(r, "the boot ROM did not answer the Init");
            }
            return;
        default: fail(r, MLD_CAUSE_RETRIES_EXHAUSTED); return;
    }
}

}  // namespace

bool acquire() {
    int idle = Idle;
    return g_slot.compare_exchange_strong(idle, Running);
}

void release() { g_slot.store(Idle); }

void requestCancel() {
    int running = Running;
    if (g_slot.compare_exchange_strong(running, Cancelling)) link::wake();
}

void execute(const Params& p, mld_result* r, BeforeCancelClose beforeClose) {
    *r = mld_result{};
    if (mm_pcap_Init(p.interface.c_str(), proto::kHostSuffix, fsm::recvFrame) != 0) {
        fail(r, MLD_CAUSE_LINK_FAILED);
        const std::string& why = link::openFailure();
        if (why.empty()) setDetail(r, "cannot capture on %s", p.interface.c_str());
        else setDetail(r, "cannot capture on %s: %s", p.interface.c_str(), why.c_str());
        return;
    }
    const bool elfImage = p.format == options::Format::Elf;
    fsm::init(p.target, elfImage ? fsm::Reader::Elf : fsm::Reader::Raw, !p.fromMldRun);
    proto::ImageInfo info;
    const int rc = elfImage ? elf::init(&info, p.image.c_str()) : rawbin::init(p.image.c_str(), &info);
    if (rc != 0) {
        mm_pcap_Fini();
        closeImage(p.format);
        fail(r, MLD_CAUSE_IMAGE_REFUSED);
        return;
    }
    proto::beginRun(info, p.target, p.update, p.percent);
    proto::download().framesSent = p.framesSent;
    proto::download().framesSentUser = p.framesSentUser;
    r->frames_total = info.frameCount;

    if (p.force && fsm::run(proto::EvForce) != 0) {
        // The forced Init did not go out: nothing will answer it.
        mm_pcap_Fini();
        closeImage(p.format);
        fail(r, MLD_CAUSE_SEND_FAILED);
        setDetail(r, "the Init could not be sent");
        return;
    }
    const Cut cut = receiveLoop(p);
    switch (cut) {
        case Cut::Cancel:
            if (beforeClose) beforeClose();
            fsm::giveUp(fsm::RetriesExhausted);
            r->outcome = MLD_OUTCOME_CANCELLED;
            break;
        case Cut::WaitExpired:
            mm_log_Sys(log::Err, "%s: no Request from a boot ROM at 02:00:00:0a:08:%02x within %d s on %s\n",
                       "mld_main", p.target, p.waitSeconds, p.interface.c_str());
            fail(r, MLD_CAUSE_NO_REQUEST);
            setDetail(r, "no Request from a boot ROM at 02:00:00:0a:08:%02x within %d s on %s", p.target, p.waitSeconds,
                      p.interface.c_str());
            break;
        case Cut::InterfaceGone:
            mm_log_Sys(log::Err, "%s: interface %s has gone away\n", "mld_main", p.interface.c_str());
            fsm::giveUp(fsm::RetriesExhausted);
            fail(r, MLD_CAUSE_INTERFACE_GONE);
            setDetail(r, "interface %s has gone away", p.interface.c_str());
            break;
        case Cut::OtherTarget:
            fail(r, MLD_CAUSE_OTHER_TARGET);
            r->other_target = static_cast<std::uint8_t>(proto::download().otherTarget);
            setDetail(r, "a boot ROM answers from 02:00:00:0a:08:%02x, not from 02:00:00:0a:08:%02x; give target %d",
                      r->other_target, p.target, r->other_target);
            break;
        case Cut::None: fromMachine(r); break;
    }
    // The record before the close: the log of the close comes after it.
    const proto::Download& d = proto::download();
    r->frames_sent = d.sentCount;
    r->rom_heard = d.heard ? 1 : 0;
    if (r->cause != MLD_CAUSE_OTHER_TARGET && d.otherTarget >= 0)
        r->other_target = static_cast<std::uint8_t>(d.otherTarget);
    switch (fsm::romVerdict()) {
        case fsm::RomVerdict::Pass: r->rom_checksum = MLD_ROM_CHECKSUM_PASS; break;
        case fsm::RomVerdict::Fail: r->rom_checksum = MLD_ROM_CHECKSUM_FAIL; break;
        case fsm::RomVerdict::None: r->rom_checksum = MLD_ROM_CHECKSUM_NONE; break;
    }
    mm_pcap_Fini();
    closeImage(p.format);
}

const char* causeText(int cause) {
    static constexpr const char* kTexts[] = {
        "no failure",
        "another download is in progress",
        "the request is incomplete",
        "the interface cannot be captured on",
        "the image was refused",
        "no Request from the boot ROM within the wait",
        "a boot ROM answers from another address",
        "the boot ROM reported a failing checksum",
        "the boot ROM stopped answering",
        "the boot ROM ended the download early",
        "the download was aborted",
        "the interface went away",
        "a frame could not be sent",
        "the boot ROM did not answer the Init",
        "out of memory",
    };
    if (cause < 0 || static_cast<std::size_t>(cause) >= sizeof kTexts / sizeof kTexts[0]) return "unknown cause";
    return kTexts[cause];
}

}  // namespace romloader::run
