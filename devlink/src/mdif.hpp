// The management link to one adapter: capture, receive thread, the three
// bounded queues and the exchanges every command is built on.
//
// Threads. Two kinds of thread use a link: the caller's (any thread that
// calls the exports; one exchange that waits for an answer at a time) and
// the receive thread, which runs from a successful attach until detach or
// until a read fails.
//
// Who reads the capture. Either thread may read, one at a time (_readMutex;
// a read's frame lives in the capture's buffer until the next read, so the
// frame is handed on before the lock is let go). The receive thread reads
// whatever arrives and hands it on: an answer to the waiting caller, a
// notification or a device message to its queue. A caller that has just
// sent a request polls the capture itself for up to 300 us, because the
// answer usually comes back within microseconds and a hand-over from the
// receive thread would cost a thread wake-up; meanwhile the receive thread
// stands back (it waits on the wake-up descriptor, not on the capture). A
// caller whose answer is slower sleeps on _responseQueueEvent and tells the
// receive thread to read again.
//
// Idle. With no exchange in progress and nothing arriving, the receive
// thread sleeps in poll() on the capture's descriptor and the wake-up
// descriptor with no time limit: an idle link makes no wake-ups. Right after
// a frame, while an exchange is in progress or has just ended, it keeps
// looking for the next frame for 300 us (exchanges come in runs). Detach and
// a caller that goes to sleep signal the wake-up descriptor.
//
// Locks, and no log line queued while one is held:
// - _readMutex: reading the capture, sending on it (libpcap's one error
//   text per capture is written by a failed send as by a failed read) and
//   its statistics. It is held while
//   the frame just read is handed on, so the one of the next three that the
//   frame's kind needs is taken under it (always in this order, never the
//   other way round);
// - _responseMutex with _responseQueueEvent: the answer queue, what the
//   exchange in progress waits for and the error that lost the link;
// - _logMutex: the log lines; _notifyMutex: the notifications.
// Those three are never held together.
// Attach and Detach run on the caller's thread while no exchange is in
// progress; they start and join the receive thread, so the members they set
// need no lock. The remaining shared state is atomic.
//
// Cancel. cancel() may come from any thread: under _responseMutex it marks
// the link cancelled and wakes a waiting caller, whose exchange then ends
// as a time-out; every later exchange ends so before it sends. The message
// sink is read under _logMutex, as the log sink is, and called on the
// receive thread (or a polling caller's) after it is let go.
//
// Losing the link. Whichever thread's read fails marks the link lost; the
// receive thread then ends and reports the read error to the text callback,
// so that callback hears of it on the receive thread only. A waiting caller
// wakes and its exchange ends NotAttached.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "capture.hpp"
#include "coax/mgmt_frame.hpp"
#include "devlink/mdif.h"
#include "sized_queue.hpp"

namespace devlink {

// The 1024-byte frame record a command builds its request in; the response
// is copied over it.
struct NpIf_Command {
    std::uint8_t bytes[coax::mgmt::kCommandSize];
};
// A response as the receive thread queued it: the frame record (zero past
// what was captured) and how many bytes of it were captured.
struct CapturedResponse {
    NpIf_Command command;
    std::size_t length = 0;
};
// Bytes 24..555 of a notification frame.
struct notify_event {
    std::uint8_t bytes[coax::mgmt::kNotifySize];
};

enum LogLevel { LogPlain = 0, LogInfo = 1, LogWarning = 2, LogError = 3, LogFatal = 4 };

class mdif {
public:
    using Clock = std::chrono::steady_clock;

    mdif(mdif_put_fn put, mdif_get_fn get);
    virtual ~mdif();
    mdif(const mdif&) = delete;
    mdif& operator=(const mdif&) = delete;

    virtual bool IsAttached();
    virtual bool Attach(const std::string& adapterName, std::uint8_t deviceNode);
    // From the next attach on, a live capture takes only the frames that
    // arrive on the interface: an adapter's answers seen leaving another
    // interface of this machine (a simulator's end of a cable, a bridge)
    // are not answers to this link.
    void takeIncomingOnly() { _incomingOnly = true; }
    // The kernel's ring of the next attach's live capture (0: the library's).
    void setRingBytes(int bytes) { _ringBytes = bytes; }
    virtual void Detach();
    virtual bool SendFrame(const std::uint8_t* frame, std::size_t length);
    // Waits up to timeoutMs in all for the response with responseCtrl;
    // answers with another ctrl are logged and skipped within that time.
    virtual std::uint32_t WaitResponse(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                                       unsigned timeoutMs);

    void FillHeader(std::uint16_t ctrl, std::uint16_t payloadLength, NpIf_Command& frame);
    // SetParam/GetParam exchange: op_id at 24, n argument bytes from 28;
    // 1000 ms from the request for the answer with the same op_id.
    std::uint32_t Transact(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                           std::uint32_t opId, std::uint16_t n);
    // EnableOp/DisableOp exchange: n payload bytes from 24, one 5000 ms wait.
    std::uint32_t TransactOnce(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t n);
    // Send without waiting: 1 when the driver took the frame, else 0.
    std::uint32_t SendOnly(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t n);

    void QueueLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A line the Part's interface prints on standard output; with a log
    // sink set it goes to the sink instead.
    void ConsoleLine(const char* text);
    // Every queued line is also handed to the sink, and console lines go to
    // it instead of standard output; null puts both back as they were.
    void setLogSink(mdif_log_fn sink, void* user);
    // Every adapter message the link receives (device message, notification,
    // boot request) is handed whole to sink on the receive thread, before it
    // is queued; null stops it.
    void setMessageSink(mdif_message_fn sink, void* user);
    void PutText(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Take the oldest queued line or notification (the handle interface's
    // readers); false when the queue is empty.
    bool takeLogLine(std::string& line);
    bool takeNotification(notify_event& event);
    // Snapshots for tools and tests.
    std::vector<std::string> logLines();
    std::vector<notify_event> notifications();
    std::size_t logDropped();
    std::size_t notificationsDropped();
    bool bootRequested() const { return _bootRequested.load(); }
    std::uint32_t txCount() const { return _txCount; }
    // Bytes captured of the response the last wait took (at most 1024); the
    // rest of the caller's frame record reads as zero.
    std::size_t responseLength() const { return _responseLength; }
    // The receive thread ended on a read error (the interface went away):
    // the link counts as detached until the next attach.
    bool linkLost() const { return _linkLost.load(); }
    std::uint8_t deviceNode() const { return _deviceNode; }
    bool offline() const { return _offline; }
    const std::string& filterText() const { return _filterText; }
    const std::string& hostMacText() const { return _hostMacText; }
    const std::string& deviceMacText() const { return _deviceMacText; }
    // Number of frames dispatched since attach, counted once each has been
    // handled (its line or notification queued, its waiter told).
    std::uint64_t framesHandled() const { return _framesHandled.load(); }
    // Frames the kernel dropped since attach because the capture ring was
    // full (0 for a capture file).
    std::uint64_t framesDropped();

    // Ends the exchange in progress at once, and every later one without
    // sending, as time-outs: for a caller that no longer wants the answer
    // (a search that has what it needs). Any thread; the link stays open.
    void cancel();
    bool cancelled() const { return _cancelled.load(); }
    // Answers that ended no exchange (late, repeated, or to a request this
    // link never made), and answers cut short of their data, since attach.
    std::uint32_t unmatchedAnswers() const { return _unmatchedAnswers.load(); }
    std::uint32_t cutAnswers() const { return _cutAnswers.load(); }
    void noteCutAnswer() { ++_cutAnswers; }

    // What the receive thread does with one captured frame.
    void dispatch(std::span<const std::uint8_t> frame);

private:
    void receiveLoop();
    void queueLine(int level, const char* text);
    void toMessageSink(std::span<const std::uint8_t> frame);
    // Marks the link lost (once) and wakes both threads; the receive thread
    // then ends and reports the read error through reportLoss().
    void loseLink(const std::string& error);
    void reportLoss();

    // An exchange: armed before its request leaves (an answer may come back
    // before the caller waits), finished when the caller has its result.
    void armResponseWait(std::uint16_t responseCtrl, std::optional<std::uint32_t> opId);
    void finishExchange();
    // True when response is what the exchange in progress waits for.
    bool endsExchange(const NpIf_Command& response) const;
    std::uint32_t waitUntil(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                            Clock::time_point deadline);

    // The caller's side of the capture: polls for its answer until it is
    // queued, the poll time is over or the deadline passes.
    void pollForResponse(Clock::time_point deadline);
    // Says to the capture that the caller looks for frames again and again
    // (true), or no longer (false: then true when a frame came meanwhile).
    bool lookingForFrames(bool looking);
    // The receive thread's side: true when a caller polls for its answer or
    // has just had one, and the receive thread keeps out of its way (it
    // waits until the caller stops polling or the linger is over).
    bool standBackForCaller();
    bool callerIsPolling() const;
    // Right after a frame, while an exchange is in progress or has just
    // ended, the next frame is likely close behind.
    bool lingering() const;
    // Reads one frame and hands it on when no other thread is reading.
    // Timeout when the capture was busy or empty.
    capture::ReadResult readOne(std::string& error);

    // ---- Set by Attach and Detach (no receive thread runs then).
    std::string _adapterName;
    std::uint8_t _hostNode = coax::mgmt::kHostNode;
    std::uint8_t _deviceNode = coax::mgmt::kDefaultDeviceNode;
    std::string _hostMacText;
    std::string _deviceMacText;
    capture::Capture* _capture = nullptr;
    bool _offline = false;
    // Live captures are read without blocking, by either thread.
    bool _pollable = false;
    bool _incomingOnly = false;
    int _ringBytes = 0;
    std::string _filterText;
    std::string _filterExtra;
    std::thread _receiveThread;
    // Wakes the receive thread out of its waits (detach, a caller that goes
    // to sleep). Lives as long as the object.
    capture::Wakeup _wakeup;

    // ---- Callbacks, fixed at creation.
    mdif_put_fn _put;
    mdif_get_fn _get;

    // ---- Caller's thread only.
    std::uint32_t _txCount = 0;
    std::size_t _responseLength = 0;
    // The last WaitResponse ended because the link was lost.
    bool _waitEndedByLoss = false;

    // ---- Guarded by _responseMutex; _responseQueueEvent is signalled when
    // an answer is queued or the link is lost.
    std::mutex _responseMutex;
    std::condition_variable _responseQueueEvent;
    sizedQueue<CapturedResponse> _responseQueue{1};
    bool _awaitingResponse = false;
    std::optional<std::uint16_t> _expectedCtrl;
    std::optional<std::uint32_t> _expectedOpId;
    // The read error that lost the link, for the receive thread to report.
    std::string _lostError;

    // ---- Guarded by their own mutexes. The log sink is read under
    // _logMutex and called after it is let go.
    std::mutex _logMutex;
    sizedQueue<std::string> _logQueue{256};
    mdif_log_fn _logSink = nullptr;
    void* _logSinkUser = nullptr;
    mdif_message_fn _messageSink = nullptr;
    void* _messageSinkUser = nullptr;
    std::mutex _notifyMutex;
    sizedQueue<notify_event> _notifyQueue{16};
    // Reading the capture; held while the frame read is handed on.
    std::mutex _readMutex;

    // ---- Shared without a lock.
    std::atomic<bool> _stopRequested{false};
    std::atomic<bool> _linkLost{false};
    std::atomic<bool> _bootRequested{false};
    // An answer waits in _responseQueue (lets a polling caller stop early).
    std::atomic<bool> _responseQueued{false};
    // An exchange is armed, or when the last one finished (steady clock
    // ticks): the receive thread lingers after frames only then.
    std::atomic<bool> _exchangeOpen{false};
    std::atomic<std::int64_t> _exchangeEndedAt{0};
    // When a frame was last handed on.
    std::atomic<std::int64_t> _lastFrameAt{0};
    // A caller polls the capture for its answer, or was answered at this
    // instant and is likely to send again within the linger.
    std::atomic<bool> _callerPolling{false};
    std::atomic<std::int64_t> _callerAnsweredAt{0};
    std::atomic<std::uint64_t> _framesHandled{0};
    std::atomic<bool> _cancelled{false};
    std::atomic<std::uint32_t> _unmatchedAnswers{0};
    std::atomic<std::uint32_t> _cutAnswers{0};
};

// The one object of the process, created by mdif_Init.
mdif* instance();
// Puts another link object in its place (before mdif_Init; for fuzzing the
// exports over a link without a network).
void setInstance(mdif* link);
// The object when it exists and is attached, else null (the command guard).
mdif* attachedInstance();

// One GetParam exchange on an attached link, its argument words big-endian
// from offset 28; NotAttached (nothing sent) without a link. The answer is
// in frame.
std::uint32_t getParam(mdif* link, std::uint32_t opId, NpIf_Command& frame,
                       std::initializer_list<std::uint32_t> args = {});

// Checks that the answer a command just took was captured with at least
// `needed` bytes of result data (from frame offset 32). A shorter answer
// is not taken as data: one ERROR line names it and its length, and the
// result is Unknown (0x80000000). 0 when the answer is whole.
std::uint32_t requireResultData(mdif* link, const char* answer, std::size_t needed);

}  // namespace devlink
