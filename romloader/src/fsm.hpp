// Download state machine: a table of (state, event) -> (next state, actions).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "proto.hpp"

namespace romloader::fsm {

enum State { Idle = 1, HostInitiated, TargetInitiated, Loading, Reporting };

enum Action : std::uint16_t {
    StartTack = 0x001,
    StopTack = 0x002,
    RestartTack = 0x004,
    StartTstats = 0x010,
    StopTstats = 0x020,
    RestartTstats = 0x040,
    ReadFile = 0x100,
    SendInit = 0x200,
    SendProgram = 0x400,
    DumpStats = 0x800,
};

enum Result {
    Running = 0,
    Accepted = 1,
    ChecksumFailed = 2,
    RetriesExhausted = 3,
    Aborted = 4,  // an abort row took the machine back to idle
    SendFailed = 5,  // the Init answering the first Request could not be sent
    EndedEarly = 6,  // the boot ROM ended the download before every frame went out
};

// What the boot ROM said about the checksum in its final ACK.
enum class RomVerdict { None, Pass, Fail };

enum TimerId { NoTimer = 0, InitTimer = 1, ProgTimer = 2, AckTimer = 3, StatsTimer = 4 };

constexpr std::uint32_t kTimerMicros = 1000000;
// Consecutive ACK time-outs or failed sends a state takes before the run
// ends with RetriesExhausted: the Init (host or target initiated) goes out
// at most 1 + 3 times, a Program frame 1 + 4 times.
constexpr int kHostRetryLimit = 2;
constexpr int kTargetRetryLimit = kHostRetryLimit;
constexpr int kLoadingRetryLimit = 3;

struct Row {
    State state;
    proto::Event event;
    State next;
    std::uint16_t actions;
};

// The transition table; rows sorted by state, then event.
std::span<const Row> table();
// The row for (state, event), or null.
const Row* findRow(int state, int event);
// "start Tack,send Init" style text of an action word.
std::string actionLine(std::uint16_t actions);
std::string stateName(int state);
std::string eventName(int event);

enum class Reader { Raw, Elf };

// Sets up a run: timer names, state idle, no timer. A console run prints
// the boot ROM's version report and the checksum line as the loader always
// has; a library run logs one line that says "accepted" only for a pass.
void init(std::uint8_t target, Reader reader, bool consoleReport = true);
int run(int event);
// Ends the run from outside the table, when there is nothing left to wait
// for (the interface went away): the running timer is stopped and the
// result set, unless the run had already ended.
void giveUp(Result result);
int recvFrame(int size, const unsigned char* frame);
int state();
int result();
int retries();
RomVerdict romVerdict();
// True when the last frame the machine tried to send could not be sent.
bool lastSendFailed();
// Handle and ID of the one running timer (-1 / 0 when none).
int timerHandle();
int timerId();
// Puts the machine in a state with one timer running, as earlier rows would
// have left it (for tests of single rows).
void enterForTest(State state, TimerId running);
// The loader's frame buffer (the last Init or Program frame built).
std::span<const std::uint8_t> frameBuffer();

}  // namespace romloader::fsm
