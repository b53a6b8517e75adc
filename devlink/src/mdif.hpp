// The management link to one adapter: capture, receive thread, the three
// bounded queues and the exchanges every command is built on.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "capture.hpp"
#include "coax/mgmt_frame.hpp"
#include "devlink/mdif.h"
#include "sized_queue.hpp"

struct pcap;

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
    mdif(mdif_put_fn put, mdif_get_fn get);
    virtual ~mdif();
    mdif(const mdif&) = delete;
    mdif& operator=(const mdif&) = delete;

    virtual bool IsAttached();
    virtual bool Attach(const std::string& adapterName, std::uint8_t deviceNode);
    virtual void Detach();
    virtual bool SendFrame(const std::uint8_t* frame, std::size_t length);
    virtual std::uint32_t WaitResponse(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                                       unsigned timeoutMs);

    void FillHeader(std::uint16_t ctrl, std::uint16_t payloadLength, NpIf_Command& frame);
    // SetParam/GetParam exchange: op_id at 24, n argument bytes from 28.
    std::uint32_t Transact(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                           std::uint32_t opId, std::uint16_t n);
    // EnableOp/DisableOp exchange: n payload bytes from 24, one 5000 ms wait.
    std::uint32_t TransactOnce(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t n);
    // Send without waiting: 1 when the driver took the frame, else 0.
    std::uint32_t SendOnly(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t n);

    void QueueLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void PutText(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Snapshots for tools and tests; the queues have no reader in the C API.
    std::vector<std::string> logLines();
    std::vector<notify_event> notifications();
    std::size_t logDropped();
    std::size_t notificationsDropped();
    bool bootRequested() const { return _bootRequested.load(); }
    std::uint32_t txCount() const { return _txCount; }
    // Bytes captured of the response the last wait took (at most 1024); the
    // rest of the caller's frame record reads as zero.
    std::size_t responseLength() const { return _responseLength; }
    // The receive thread ended on a read error (the interface went away or
    // down): the link counts as detached until the next attach.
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

    // What the receive thread does with one captured frame.
    void dispatch(std::span<const std::uint8_t> frame);

protected:
    // Links that are not opened by Attach (replays, fuzzing) create and
    // destroy their synchronisation themselves.
    bool createSync();
    void destroySync();

private:
    void receiveLoop();
    void queueLine(int level, const char* text);
    void armResponseWait(std::uint16_t responseCtrl, std::optional<std::uint32_t> opId);
    void finishExchange();
    // True when response is what the exchange in progress waits for.
    bool endsExchange(const NpIf_Command& response) const;
    // WaitResponse against an absolute deadline (CLOCK_MONOTONIC): answers
    // that do not end the exchange never earn a wait of their own.
    std::uint32_t waitUntil(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                            const timespec& deadline);
    void spinForResponse(const timespec& deadline);
    void loseLink(const std::string& error);
    // True while a caller polls for its answer or has just had one.
    bool callerIsPolling() const;
    // Waits, while callerIsPolling(), for it to end (5 ms at most); false
    // when there was nothing to wait for.
    bool standBackForCaller();
    // Reads one frame and hands it on when no other thread is reading:
    // the receive thread and a caller waiting for its answer share the
    // capture this way. Timeout when the capture was busy or empty.
    capture::ReadResult readOne(std::string& error);

    std::string _adapterName;
    std::uint8_t _hostNode = coax::mgmt::kHostNode;
    std::uint8_t _deviceNode = coax::mgmt::kDefaultDeviceNode;
    std::string _hostMacText;
    std::string _deviceMacText;
    pcap* _capture = nullptr;
    bool _awaitingResponse = false;
    std::uint32_t _txCount = 0;
    bool _offline = false;
    mdif_put_fn _put;
    mdif_get_fn _get;
    std::string _filterText;
    std::string _filterExtra;
    pthread_cond_t _responseQueueEvent{};
    pthread_mutex_t _responseMutex{};
    pthread_mutex_t _logMutex{};
    pthread_mutex_t _notifyMutex{};
    sizedQueue<std::string> _logQueue{256};
    sizedQueue<CapturedResponse> _responseQueue{1};
    sizedQueue<notify_event> _notifyQueue{16};
    std::atomic<bool> _bootRequested{false};

    // Not part of the protocol state: synchronisation of the receive thread.
    bool _syncCreated = false;
    std::thread _receiveThread;
    std::atomic<bool> _stopRequested{false};
    std::atomic<bool> _responseQueued{false};
    // One reader of the capture at a time; held while the frame read is
    // handed on, since the next read reuses its buffer.
    std::mutex _readMutex;
    // Live captures are read without blocking, by either thread.
    std::atomic<bool> _pollable{false};
    // When a frame was last handed on (steady clock ticks).
    std::atomic<std::int64_t> _lastFrameAt{0};
    // A caller polling for its answer, or one answered within the linger;
    // the receive thread then waits on _standBackEvent instead of reading.
    std::atomic<bool> _callerPolling{false};
    std::atomic<std::int64_t> _callerAnsweredAt{0};
    std::mutex _standBackMutex;
    std::condition_variable _standBackEvent;
    // What the exchange in progress waits for (guarded by _responseMutex).
    std::optional<std::uint16_t> _expectedCtrl;
    std::optional<std::uint32_t> _expectedOpId;
    std::atomic<std::uint64_t> _framesHandled{0};
    // Written by the waiting caller only.
    std::size_t _responseLength = 0;
    std::atomic<bool> _linkLost{false};
};

// The one object of the process, created by mdif_Init.
mdif* instance();
// Puts another link object in its place (before mdif_Init; for fuzzing the
// exports over a link without a network).
void setInstance(mdif* link);
// The object when it exists and is attached, else null (the command guard).
mdif* attachedInstance();

// One GetParam exchange on the attached link, its argument words big-endian
// from offset 28; NotAttached (nothing sent) without a link. The answer is
// in frame.
std::uint32_t getParam(std::uint32_t opId, NpIf_Command& frame, std::initializer_list<std::uint32_t> args = {});

// Checks that the answer a command just took was captured with at least
// `needed` bytes of result data (from frame offset 32). A shorter answer
// is not taken as data: one ERROR line names it and its length, and the
// result is Unknown (0x80000000). 0 when the answer is whole.
std::uint32_t requireResultData(const char* answer, std::size_t needed);

}  // namespace devlink
