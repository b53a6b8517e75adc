#include "fsm.hpp"

#include <array>
#include <cstring>

#include "coax/bytes.hpp"
#include "elf.hpp"
#include "log.hpp"
#include "rawbin.hpp"
#include "romloader/mm.h"

namespace romloader::fsm {
namespace {

using proto::Event;

constexpr Row kTable[] = {
    {Idle, proto::EvForce, HostInitiated, StartTack | SendInit},
    {Idle, proto::EvRequest, TargetInitiated, StartTack | SendInit},
    {HostInitiated, proto::EvAbort, Idle, StopTack},
    {HostInitiated, proto::EvRequest, TargetInitiated, RestartTack | SendInit},
    {HostInitiated, proto::EvAckTimeout, HostInitiated, StartTack | SendInit},
    {HostInitiated, proto::EvAck, Loading, RestartTack | ReadFile | SendProgram},
    {HostInitiated, proto::EvLastAck, Reporting, StopTack | StartTstats},
    {TargetInitiated, proto::EvAbort, Idle, StopTack},
    {TargetInitiated, proto::EvAckTimeout, TargetInitiated, StartTack | SendInit},
    {TargetInitiated, proto::EvAck, Loading, RestartTack | ReadFile | SendProgram},
    {TargetInitiated, proto::EvLastAck, Reporting, StopTack | StartTstats},
    {Loading, proto::EvAbort, Idle, StopTack},
    {Loading, proto::EvRequest, TargetInitiated, RestartTack | SendInit},
    {Loading, proto::EvAckTimeout, Loading, StartTack | ReadFile | SendProgram},
    {Loading, proto::EvAck, Loading, RestartTack | ReadFile | SendProgram},
    {Loading, proto::EvStopAck, Loading, StopTack},
    {Loading, proto::EvLastAck, Reporting, StartTstats},
    {Loading, proto::EvChecksumFailed, Idle, 0},
    {Reporting, proto::EvAbort, Idle, StopTstats},
    {Reporting, proto::EvRequest, TargetInitiated, StartTack | StopTstats | SendInit},
    {Reporting, proto::EvStatsTimeout, Idle, 0},
    {Reporting, proto::EvStats, Reporting, RestartTstats | DumpStats},
    {Reporting, proto::EvLastStats, Idle, StopTstats | DumpStats},
};

struct ActionText {
    std::uint16_t bit;
    const char* text;
};
constexpr ActionText kActionTexts[] = {
    {StartTack, "start Tack,"},     {StopTack, "stop Tack,"},     {RestartTack, "restart Tack,"},
    {StartTstats, "start Tstats,"}, {StopTstats, "stop Tstats,"}, {RestartTstats, "restart Tstats,"},
    {ReadFile, "read file,"},       {SendInit, "send Init,"},     {SendProgram, "send Program,"},
    {DumpStats, "dump Stats,"},
};

constexpr const char* kStateNames[] = {"idle", "host initiated", "target initiated", "loading", "reporting"};
constexpr const char* kEventNames[] = {
    "force download",      "abort",         "Request", "ACK timeout", "ACK", "Stop ACK", "last ACK",
    "checksum failed ACK", "Stats timeout", "Stats",   "last Stats"};
constexpr const char* kTimerNames[] = {"Unknown Timer", "Init Timer", "Prog Timer", "ACK Timer", "Stats Timer"};

struct FsmCtx {
    std::uint8_t target = 1;
    int state = Idle;
    mm_tmr_info timer{-1, NoTimer, 0, nullptr};
    std::array<std::uint8_t, proto::kProgramSize> frame{};
    int result = Running;
    int retries = 0;
    Reader reader = Reader::Raw;
    bool consoleReport = true;
    RomVerdict verdict = RomVerdict::None;
    bool lastSendFailed = false;
};

FsmCtx g_fsm;

void toutAck(int handle);
void toutStats(int handle);

// One timer record serves both timers; only one of them runs at a time.
int timerAction(const char* fn, int id, mm_tmr_fn tout, bool start, bool stop, bool restart) {
    if (g_fsm.timer.id != NoTimer && g_fsm.timer.id != id) {
        char name[32];
        mm_tmr_IdToStr(g_fsm.timer.id, name);
        mm_log_Sys(log::Err, "%s: %s is running\n", fn, name);
        return -1;
    }
    if (start) {
        if (g_fsm.timer.handle >= 0) {
            mm_log_Sys(log::Err, "%s: timer handle %d not stopped\n", fn, g_fsm.timer.handle);
            mm_tmr_Stop(g_fsm.timer.handle);
            g_fsm.timer.handle = -1;
        }
        g_fsm.timer.id = id;
        g_fsm.timer.timeout = kTimerMicros;
        g_fsm.timer.toutFunc = tout;
        return mm_tmr_Start(&g_fsm.timer);
    }
    if (stop) {
        int rc = mm_tmr_Stop(g_fsm.timer.handle);
        g_fsm.timer.handle = -1;
        g_fsm.timer.id = NoTimer;
        return rc;
    }
    if (restart) {
        mm_tmr_Stop(g_fsm.timer.handle);
        g_fsm.timer.handle = -1;
        // A restart with no timer held starts this one.
        g_fsm.timer.id = id;
        g_fsm.timer.timeout = kTimerMicros;
        g_fsm.timer.toutFunc = tout;
        return mm_tmr_Start(&g_fsm.timer);
    }
    return 0;
}

int actTack(std::uint16_t a) {
    return timerAction("mld_fsm_ActTack", AckTimer, toutAck, a & StartTack, a & StopTack, a & RestartTack);
}
int actTstats(std::uint16_t a) {
    return timerAction("mld_fsm_ActTstats", StatsTimer, toutStats, a & StartTstats, a & StopTstats, a & RestartTstats);
}

int readFile() {
    std::uint8_t* payload = g_fsm.frame.data() + proto::kPayloadOffset;
    std::memset(payload, 0xAA, proto::kPayloadSize);
    std::uint32_t addr = 0;
    if (g_fsm.reader == Reader::Elf) elf::readMem(&addr, payload);
    else rawbin::readMem(payload, &addr);
    coax::storeLe32(g_fsm.frame.data() + 28, addr);
    // A failed read is logged by the reader; the frame goes out as read.
    return 0;
}

// Carries out a row's actions. A failed send is told apart from the other
// failures through *sendFailed: it counts like an ACK time-out.
int carryOut(std::uint16_t a, bool* sendFailed) {
    int rc = 0;
    *sendFailed = false;
    // A row that stops one timer and starts the other stops first.
    if ((a & StopTack) && (rc = actTack(StopTack)) != 0) return rc;
    if ((a & StopTstats) && (rc = actTstats(StopTstats)) != 0) return rc;
    if ((a & (StartTack | RestartTack)) && (rc = actTack(a & (StartTack | RestartTack))) != 0) return rc;
    if ((a & (StartTstats | RestartTstats)) && (rc = actTstats(a & (StartTstats | RestartTstats))) != 0) return rc;
    if (a & ReadFile) rc = readFile();
    if (a & SendInit) {
        proto::setInit(g_fsm.frame);
        rc = mm_pcap_Send(g_fsm.target, static_cast<int>(proto::kInitSize), g_fsm.frame.data());
        *sendFailed = rc != 0;
        g_fsm.lastSendFailed = *sendFailed;
    } else if (a & SendProgram) {
        proto::setProg(g_fsm.frame);
        rc = mm_pcap_Send(g_fsm.target, static_cast<int>(proto::kProgramSize), g_fsm.frame.data());
        *sendFailed = rc != 0;
        g_fsm.lastSendFailed = *sendFailed;
        if (rc == 0) proto::noteSent();
    }
    return rc;
}

// The retry limit of a state whose answers are paced by the ACK timer, or
// -1 for the states that do not count.
int retryLimit(int state) {
    switch (state) {
        case HostInitiated: return kHostRetryLimit;
        case TargetInitiated: return kTargetRetryLimit;
        case Loading: return kLoadingRetryLimit;
        default: return -1;
    }
}

void report() {
    const proto::Download& d = proto::download();
    std::uint8_t sw[4];
    std::memcpy(sw, &d.software, 4);
    if (!g_fsm.consoleReport) {
        mm_log_Sys(log::Note, "%s: boot ROM v%d.%d in hardware v%d.%d %s\n", "mld_fsm_Run",
                   static_cast<std::int8_t>(sw[2]), static_cast<std::int8_t>(sw[3]), static_cast<int>(d.hardware >> 16),
                   static_cast<int>(d.hardware & 0xFF),
                   g_fsm.result == Accepted ? "accepted the image" : "did not take the image");
        return;
    }
    mm_printf("\nImage accepted by boot ROM v%d.%d tested in hardware v%d.%d\n", static_cast<std::int8_t>(sw[2]),
              static_cast<std::int8_t>(sw[3]), static_cast<std::int8_t>(sw[0]), static_cast<std::int8_t>(sw[1]));
    mm_printf("Downloading completed for hardware v%d.%d\n\n", static_cast<int>(d.hardware >> 16),
              static_cast<int>(d.hardware & 0xFF));
    mm_printf(g_fsm.result == Accepted ? "Fw checksum result: PASS\n\n" : "Fw checksum result: FAIL!!!\n\n");
}

void expired(const char* fn, int handle, int event) {
    if (handle != g_fsm.timer.handle) {
        mm_log_Sys(log::Err, "%s: handle %d != %d\n", fn, handle, g_fsm.timer.handle);
        return;
    }
    g_fsm.timer.handle = -1;
    g_fsm.timer.id = NoTimer;
    run(event);
}

void toutAck(int handle) { expired("mld_fsm_ToutAck", handle, proto::EvAckTimeout); }
void toutStats(int handle) { expired("mld_fsm_ToutStats", handle, proto::EvStatsTimeout); }

}  // namespace

std::span<const Row> table() { return kTable; }

const Row* findRow(int state, int event) {
    for (const Row& r : kTable)
        if (r.state == state && r.event == event) return &r;
    return nullptr;
}

std::string actionLine(std::uint16_t actions) {
    std::string line;
    for (const ActionText& t : kActionTexts)
        if (actions & t.bit) line += t.text;
    if (!line.empty()) line.pop_back();
    return line;
}

std::string stateName(int state) {
    if (state >= Idle && state <= Reporting) return kStateNames[state - 1];
    return std::to_string(state) + "??";
}

std::string eventName(int event) {
    if (event >= proto::EvForce && event <= proto::EvLastStats) return kEventNames[event - 1];
    return std::to_string(event) + "??";
}

void init(std::uint8_t target, Reader reader, bool consoleReport) {
    // Count word, then five 32-character names.
    std::array<std::uint8_t, 4 + 5 * 32> idInfo{};
    std::uint32_t count = 4;
    std::memcpy(idInfo.data(), &count, 4);
    for (std::size_t i = 0; i < 5; ++i)
        std::strncpy(reinterpret_cast<char*>(idInfo.data() + 4 + 32 * i), kTimerNames[i], 31);
    mm_tmr_Init(idInfo.data());
    g_fsm = FsmCtx{};
    g_fsm.target = target;
    g_fsm.reader = reader;
    g_fsm.consoleReport = consoleReport;
}

int run(int event) {
    static const char* fn = "mld_fsm_Run";
    if (event < proto::EvForce || event > proto::EvLastStats) {
        mm_log_Sys(log::Err, "%s() ignored event %d\n", fn, event);
        return -1;
    }
    mm_log_Sys(log::Info, "%s: received %s in state %s\n", fn, eventName(event).c_str(),
               stateName(g_fsm.state).c_str());
    if (g_fsm.result != Running) return 0;
    const Row* row = findRow(g_fsm.state, event);
    if (!row) return -1;
    mm_log_Sys(log::Info, "%s: action = %s\n", fn, actionLine(row->actions).c_str());
    if (event == proto::EvLastAck) g_fsm.verdict = RomVerdict::Pass;
    if (event == proto::EvChecksumFailed) g_fsm.verdict = RomVerdict::Fail;
    bool sendFailed = false;
    if (int rc = carryOut(row->actions, &sendFailed); rc != 0 && !sendFailed) return rc;
    // The Init answering the boot ROM's first Request could not go out: the
    // link cannot send, and waiting for the next Request would not change it.
    if (sendFailed && g_fsm.state == Idle) {
        g_fsm.result = SendFailed;
        mm_log_Sys(log::Err, "%s: the Init could not be sent, giving up\n", fn);
        return -1;
    }
    // A send that fails is a frame the boot ROM will not answer: it counts
    // as an ACK time-out, or a pulled cable would restart the timer forever.
    if (const int limit = retryLimit(g_fsm.state); limit >= 0) {
        if (event == proto::EvAckTimeout || sendFailed) ++g_fsm.retries;
        else if (g_fsm.state == Loading || row->next != g_fsm.state) g_fsm.retries = 0;
        if (g_fsm.retries > limit) {
            g_fsm.result = RetriesExhausted;
            mm_log_Sys(log::Err, "%s: no answer in state %s after %d tries, giving up\n", fn,
                       stateName(g_fsm.state).c_str(), g_fsm.retries + 1);
            return -1;
        }
    }
    if (sendFailed) return -1;
    const int old = g_fsm.state;
    g_fsm.state = row->next;
    mm_log_Sys(log::Info, "%s: changed from state %s to %s\n", fn, stateName(old).c_str(),
               stateName(g_fsm.state).c_str());
    if (old != Idle && g_fsm.state == Idle) {
        // An abort is never a pass, whatever came before it.
        g_fsm.result = event == proto::EvAbort                                ? Aborted
                       : (old == Loading && event == proto::EvChecksumFailed) ? ChecksumFailed
                                                                              : Accepted;
        // A boot ROM that reports the end early holds an image that is not
        // whole, whatever its checksum says.
        if (const std::uint32_t missing = proto::firstUnsent();
            g_fsm.result == Accepted && missing < proto::download().frameCount) {
            mm_log_Sys(log::Err, "%s: the boot ROM ended the download before Program frame %u of %u was sent\n", fn,
                       missing, proto::download().frameCount);
            g_fsm.result = EndedEarly;
        }
        report();
    }
    return 0;
}

int recvFrame(int size, const unsigned char* frame) {
    if (!frame || size < 16) {
        mm_log_Sys(log::Err, "%s() ignored short boot frame of %d bytes\n", "mld_fsm_RecvFrame", size);
        return -1;
    }
    std::span<const std::uint8_t> bytes(frame, static_cast<std::size_t>(size));
    std::uint16_t type = coax::loadBe16(frame + 14);
    int event = proto::EvNone;
    int rc;
    switch (type) {
        case proto::Request:
            rc = proto::checkRequest(bytes);
            event = proto::EvRequest;
            break;
        case proto::Ack: rc = proto::checkAck(bytes, &event); break;
        case proto::Stats: rc = proto::checkStats(&event, bytes); break;
        default: mm_log_Sys(log::Err, "%s() ignored boot frame with type %d\n", "mld_fsm_RecvFrame", type); return -1;
    }
    if (rc != 0) return -1;
    return run(event);
}

void giveUp(Result r) {
    if (g_fsm.result != Running) return;
    if (g_fsm.timer.id == AckTimer) actTack(StopTack);
    if (g_fsm.timer.id == StatsTimer) actTstats(StopTstats);
    g_fsm.result = r;
}

void enterForTest(State s, TimerId running) {
    g_fsm.state = s;
    if (running == AckTimer) actTack(StartTack);
    if (running == StatsTimer) actTstats(StartTstats);
}

int state() { return g_fsm.state; }
int result() { return g_fsm.result; }
int retries() { return g_fsm.retries; }
RomVerdict romVerdict() { return g_fsm.verdict; }
bool lastSendFailed() { return g_fsm.lastSendFailed; }
int timerHandle() { return g_fsm.timer.handle; }
int timerId() { return g_fsm.timer.id; }
std::span<const std::uint8_t> frameBuffer() { return g_fsm.frame; }

}  // namespace romloader::fsm
