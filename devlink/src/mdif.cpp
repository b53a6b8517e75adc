#include "mdif.hpp"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "capture.hpp"
#include "device_messages.hpp"

namespace devlink {
namespace {

// The two messages that name their place in this library carry a source tag
// and a line number of their own; tools that read the adapter's logs know
// them by these.
constexpr const char* kSourceName = ".\\mdif";
constexpr int kOpenFailureLine = 470;
constexpr int kEmptyQueueLine = 806;

constexpr unsigned kTransactWaitMs = 1000;
constexpr unsigned kTransactOnceWaitMs = 5000;
constexpr std::chrono::milliseconds kOfflinePause{10};

// How long a caller keeps polling for a response that is due before it
// sleeps on the condition variable. A round trip on a cable takes a few to
// tens of microseconds; sleeping would add a thread wake-up to every
// exchange. While it polls, the caller reads the capture itself whenever the
// receive thread is not reading it, and yields between reads, so the threads
// that carry the answer (ours and, on small machines, the peer's) are not
// starved by it.
constexpr std::chrono::microseconds kResponsePoll{300};

// How long the receive thread keeps looking for the next frame, yielding,
// after a frame of an exchange, and stays out of the way of a caller that
// has just been answered: the caller's next exchange is likely close behind.
constexpr std::chrono::microseconds kLinger{300};
// How long the receive thread stands back at most before it looks at the
// capture again while a caller polls (a caller that stops polling wakes it
// sooner).
constexpr std::chrono::microseconds kStandBackLimit{5000};

// Instants shared between threads are kept as steady-clock counts in atomics.
std::int64_t ticks(mdif::Clock::time_point t) { return t.time_since_epoch().count(); }
std::int64_t ticksNow() { return ticks(mdif::Clock::now()); }
mdif::Clock::time_point fromTicks(std::int64_t t) { return mdif::Clock::time_point(mdif::Clock::duration(t)); }

bool withinLinger(std::int64_t at) { return mdif::Clock::now() < fromTicks(at) + kLinger; }

// Whole milliseconds left until deadline, rounded up.
unsigned msUntil(mdif::Clock::time_point deadline) {
    const auto left = deadline - mdif::Clock::now();
    if (left <= mdif::Clock::duration::zero()) return 0;
    return static_cast<unsigned>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

const char* levelPrefix(int level) {
    switch (level) {
        case LogInfo: return "INFO: ";
        case LogWarning: return "WARNING: ";
        case LogError: return "ERROR: ";
        case LogFatal: return "FATAL: ";
        default: return "";
    }
}

}  // namespace

mdif::mdif(mdif_put_fn put, mdif_get_fn get) : _put(put), _get(get) {}

mdif::~mdif() { Detach(); }

bool mdif::IsAttached() { return !_adapterName.empty() && _capture != nullptr && !_linkLost.load(); }

bool mdif::Attach(const std::string& adapterName, std::uint8_t deviceNode) {
    if (_capture) Detach();  // attached, or left open by a lost link
    _adapterName = adapterName;
    if (_adapterName.empty()) return false;

    std::string error;
    _capture = capture::open(_adapterName, _offline, error, _ringBytes);
    if (!_capture) {
        PutText("%s: %d: Error opening adapter: %s\n", kSourceName, kOpenFailureLine, error.c_str());
        return false;
    }

    if (_incomingOnly && !_offline && !capture::takeIncomingOnly(_capture))
        QueueLog(LogWarning, "the capture on %s also takes the frames this machine sends", _adapterName.c_str());

    _deviceNode = deviceNode;
    _hostMacText = coax::mgmt::nodeMacText(_hostNode);
    _deviceMacText = deviceNode != coax::mgmt::kAnyDeviceNode ? coax::mgmt::nodeMacText(deviceNode) : std::string();
    _filterText = deviceNode == coax::mgmt::kAnyDeviceNode
                      ? "ether[12:2]=0x8870 and ether dst " + _hostMacText
                      : "ether[12:2]=0x8870 and ether src " + _deviceMacText + " and ether dst " + _hostMacText;
    _filterExtra.clear();

    const std::string expression = _filterText + _filterExtra;
    if (!capture::setFilter(_capture, expression, error))
        QueueLog(LogError, "pcap_compile of '%s' failed: %s\n", expression.c_str(), error.c_str());

    _stopRequested = false;
    _linkLost = false;
    _framesHandled = 0;
    _unmatchedAnswers = 0;
    _cutAnswers = 0;
    _wakeup.clear();
    _pollable = !_offline && capture::makeNonBlocking(_capture);
    _receiveThread = std::thread([this] { receiveLoop(); });
    return true;
}

void mdif::Detach() {
    // A lost link still holds its capture and its ended thread.
    if (!_capture) return;
    // The receive thread leaves the capture before it is closed: a blocking
    // read (capture file) is broken off, a wait is woken.
    _stopRequested = true;
    _wakeup.signal();
    capture::interrupt(_capture);
    if (_receiveThread.joinable()) _receiveThread.join();
    {
        std::lock_guard lock(_readMutex);
        capture::close(_capture);
        _capture = nullptr;
        _pollable = false;
    }
    _adapterName.clear();
    _deviceMacText.clear();
}

void mdif::receiveLoop() {
    std::string error;
    while (!_stopRequested.load(std::memory_order_relaxed) && !_linkLost.load(std::memory_order_relaxed)) {
        switch (readOne(error)) {
            case capture::ReadResult::Frame:
                if (_offline) std::this_thread::sleep_for(kOfflinePause);
                break;
            case capture::ReadResult::Timeout:
                // A capture file blocks in its reads; a live capture is
                // waited on here.
                if (!_pollable || standBackForCaller()) break;
                if (lingering()) std::this_thread::yield();
                else capture::waitForFrame(_capture, _wakeup, -1);
                break;
            case capture::ReadResult::Truncated: break;
            case capture::ReadResult::End: return;
            case capture::ReadResult::Error:
                if (_stopRequested) return;
                loseLink(error);
                break;
        }
    }
    // A read that failed on the caller's thread is reported here too, so the
    // text callback hears of a lost link on the receive thread only.
    if (_linkLost.load()) reportLoss();
}

void mdif::loseLink(const std::string& error) {
    // Either thread may be the one whose read fails; the link is lost once,
    // and the receive thread says so (it ends on seeing the loss).
    bool first = false;
    {
        std::lock_guard lock(_responseMutex);
        first = !_linkLost.exchange(true);
        if (first) _lostError = error;
    }
    _responseQueueEvent.notify_all();  // a waiting caller stops waiting
    if (first) _wakeup.signal();
}

void mdif::reportLoss() {
    std::string error;
    {
        std::lock_guard lock(_responseMutex);
        error = _lostError;
    }
    PutText("pcap_next_ex error: %s\n", error.c_str());
}

bool mdif::callerIsPolling() const {
    return _callerPolling.load(std::memory_order_relaxed) ||
           withinLinger(_callerAnsweredAt.load(std::memory_order_relaxed));
}

bool mdif::lingering() const {
    return withinLinger(_lastFrameAt.load(std::memory_order_relaxed)) &&
           (_exchangeOpen.load(std::memory_order_relaxed) ||
            withinLinger(_exchangeEndedAt.load(std::memory_order_relaxed)));
}

bool mdif::standBackForCaller() {
    if (!callerIsPolling()) return false;
    // While a caller polls for its answer it reads every frame that comes
    // with it; the receive thread keeps off the capture (and the processor)
    // until the caller stops or its linger is over.
    auto wait = kStandBackLimit;
    if (!_callerPolling.load(std::memory_order_relaxed)) {
        const auto left = fromTicks(_callerAnsweredAt.load(std::memory_order_relaxed)) + kLinger - Clock::now();
        wait = std::clamp(std::chrono::duration_cast<std::chrono::microseconds>(left), std::chrono::microseconds(0),
                          kLinger);
    }
    _wakeup.wait(wait);
    return true;
}

capture::ReadResult mdif::readOne(std::string& error) {
    std::unique_lock lock(_readMutex, std::defer_lock);
    if (_pollable) {
        if (!lock.try_lock()) return capture::ReadResult::Timeout;
    } else {
        lock.lock();  // a capture file has one reader, the receive thread
    }
    if (_stopRequested.load(std::memory_order_relaxed) || !_capture) return capture::ReadResult::Timeout;
    std::span<const std::uint8_t> frame;
    const capture::ReadResult result = capture::next(_capture, frame, error);
    if (result == capture::ReadResult::Frame) {
        dispatch(frame);
        _lastFrameAt.store(ticksNow(), std::memory_order_relaxed);
    }
    return result;
}

void mdif::dispatch(std::span<const std::uint8_t> frame) {
    coax::Reader r(frame);
    const std::uint16_t ctrl = r.be16(coax::mgmt::kCtrl);
    const bool anyDevice = _deviceNode == coax::mgmt::kAnyDeviceNode;
    const FrameKind kind = classifyCtrl(ctrl);
    if (kind == FrameKind::Notify || kind == FrameKind::DevText || kind == FrameKind::DevLog ||
        kind == FrameKind::BootReq)
        toMessageSink(frame);
    switch (kind) {
        case FrameKind::Response: {
            // Bytes past the captured frame read as zero.
            NpIf_Command command{};
            std::copy_n(frame.begin(), std::min(frame.size(), sizeof command.bytes), command.bytes);
            bool queued = false;
            {
                std::lock_guard lock(_responseMutex);
                // While the caller has not yet taken a queued answer that
                // cannot end its exchange (a duplicate, a stale op_id), the
                // one that can takes its place rather than being discarded.
                const bool replaces = !_awaitingResponse && !_responseQueue.empty() && endsExchange(command) &&
                                      !endsExchange(_responseQueue.front().command);
                if (replaces) ++_unmatchedAnswers;  // the one it pushes out
                if (_awaitingResponse || replaces) {
                    _awaitingResponse = false;
                    _responseQueue.push({command, std::min(frame.size(), sizeof command.bytes)});
                    _responseQueued.store(true, std::memory_order_release);
                    queued = true;
                }
            }
            if (queued) _responseQueueEvent.notify_one();
            else ++_unmatchedAnswers;
            break;
        }
        case FrameKind::Notify: {
            notify_event event{};
            auto payload = r.rest(coax::mgmt::kHeaderSize);
            // A notification may end with its header: nothing to copy then.
            std::copy_n(payload.begin(), std::min(payload.size(), sizeof event.bytes), event.bytes);
            std::lock_guard lock(_notifyMutex);
            _notifyQueue.push(event);
            break;
        }
        case FrameKind::DevText: queueLine(LogPlain, formatDevText(frame, anyDevice).c_str()); break;
        case FrameKind::DevLog: queueLine(LogPlain, formatDevLog(frame, anyDevice).c_str()); break;
        case FrameKind::BootReq:
            _bootRequested = true;
            QueueLog(LogInfo, "Receive boot req!");
            break;
        case FrameKind::Unknown: QueueLog(LogError, "unknown ctrl field 0x%04x", ctrl); break;
    }
    ++_framesHandled;
}

bool mdif::SendFrame(const std::uint8_t* frame, std::size_t length) {
    if (!_capture) return false;
    capture::SendResult sent = capture::SendResult::Failed;
    std::string error;
    {
        // libpcap keeps one error text per capture; a failed send writes it
        // while a failed read on the other thread may be reading it.
        std::lock_guard lock(_readMutex);
        sent = capture::send(_capture, frame, length, error);
    }
    ++_txCount;
    if (sent == capture::SendResult::InterfaceGone) loseLink(error);
    return sent == capture::SendResult::Sent;
}

void mdif::FillHeader(std::uint16_t ctrl, std::uint16_t payloadLength, NpIf_Command& frame) {
    coax::mgmt::fillHeader(frame.bytes, _deviceNode, _hostNode, ctrl, _txCount, payloadLength);
}

void mdif::armResponseWait(std::uint16_t responseCtrl, std::optional<std::uint32_t> opId) {
    {
        std::lock_guard lock(_responseMutex);
        _awaitingResponse = true;
        _expectedCtrl = responseCtrl;
        _expectedOpId = opId;
    }
    _exchangeOpen.store(true, std::memory_order_relaxed);
}

void mdif::finishExchange() {
    {
        std::lock_guard lock(_responseMutex);
        _expectedCtrl.reset();
        _expectedOpId.reset();
    }
    _exchangeEndedAt.store(ticksNow(), std::memory_order_relaxed);
    _exchangeOpen.store(false, std::memory_order_relaxed);
}

bool mdif::endsExchange(const NpIf_Command& response) const {
    return _expectedCtrl && coax::loadBe16(&response.bytes[coax::mgmt::kCtrl]) == *_expectedCtrl &&
           (!_expectedOpId || coax::loadBe32(&response.bytes[coax::mgmt::kEchoOpId]) == *_expectedOpId);
}

bool mdif::lookingForFrames(bool looking) {
    // Under the read lock, as every use of the capture outside the receive
    // thread: a Detach on another thread may close it.
    std::lock_guard lock(_readMutex);
    if (!_pollable || !_capture) return false;
    if (looking) capture::startLooking(_capture);
    return !looking && capture::stopLooking(_capture);
}

void mdif::pollForResponse(Clock::time_point deadline) {
    // A yield can give the processor away for a whole time slice on a busy
    // machine, so the clock is read on every turn.
    const auto until = std::min(Clock::now() + kResponsePoll, deadline);
    std::string error;
    _callerPolling.store(true, std::memory_order_relaxed);
    lookingForFrames(true);
    while (!_responseQueued.load(std::memory_order_acquire) && !_linkLost.load(std::memory_order_relaxed) &&
           !_cancelled.load(std::memory_order_relaxed) && Clock::now() < until) {
        // Reading the answer here saves handing it over from the receive
        // thread.
        if (_pollable) {
            const capture::ReadResult read = readOne(error);
            if (read == capture::ReadResult::Frame) continue;
            if (read == capture::ReadResult::Error) {
                loseLink(error);
                break;
            }
        }
        std::this_thread::yield();
    }
    // A frame that came as the caller stopped looking is the receive
    // thread's, which may be asleep with nobody to wake it.
    if (lookingForFrames(false)) _wakeup.signal();
    if (_responseQueued.load(std::memory_order_acquire)) {
        _callerAnsweredAt.store(ticksNow(), std::memory_order_relaxed);
        _callerPolling.store(false, std::memory_order_relaxed);
    } else {
        // The caller is about to sleep: the answer, when it comes, is the
        // receive thread's to take.
        _callerAnsweredAt.store(0, std::memory_order_relaxed);
        _callerPolling.store(false, std::memory_order_relaxed);
        _wakeup.signal();
    }
}

std::uint32_t mdif::WaitResponse(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                                 unsigned timeoutMs) {
    return waitUntil(frame, requestCtrl, responseCtrl, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

std::uint32_t mdif::waitUntil(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                              Clock::time_point deadline) {
    for (;;) {
        pollForResponse(deadline);
        bool timedOut = false, took = false, lost = false, cancelled = false;
        {
            std::unique_lock lock(_responseMutex);
            _expectedCtrl = responseCtrl;
            if (_responseQueue.empty() && !_linkLost.load() && !_cancelled.load()) {
                _awaitingResponse = true;
                timedOut = _responseQueueEvent.wait_until(lock, deadline) == std::cv_status::timeout;
            }
            if (!timedOut && !_responseQueue.empty()) {
                std::memcpy(frame.bytes, _responseQueue.front().command.bytes, sizeof frame.bytes);
                _responseLength = _responseQueue.front().length;
                _responseQueue.pop();
                _responseQueued.store(false, std::memory_order_relaxed);
                took = true;
                // An answer that does not end the exchange (another ctrl, or
                // another op_id while Transact waits for its own) leaves the
                // wait armed: the right answer may be right behind it.
                if (!endsExchange(frame)) {
                    _awaitingResponse = true;
                    ++_unmatchedAnswers;
                }
            }
            lost = !timedOut && !took && _linkLost.load();
            cancelled = !timedOut && !took && !lost && _cancelled.load();
        }

        if (lost) {
            _waitEndedByLoss = true;
            QueueLog(LogError, "Link lost waiting for command(0x%08x) response", requestCtrl);
            return MDIF_NOT_ATTACHED;
        }
        if (timedOut) {
            QueueLog(LogError, "Timed out waiting for command(0x%08x) response", requestCtrl);
            return MDIF_TIMEOUT;
        }
        if (cancelled) {
            QueueLog(LogInfo, "Stopped waiting for command(0x%08x) response", requestCtrl);
            return MDIF_TIMEOUT;
        }
        if (!took) {
            QueueLog(LogWarning, "%s: %d: got _responseQueueEvent but _responseQueue is empty", kSourceName,
                     kEmptyQueueLine);
        } else {
            const std::uint16_t got = coax::loadBe16(&frame.bytes[coax::mgmt::kCtrl]);
            if (got == responseCtrl) {
                if (_responseLength < coax::mgmt::kStatus + 4) {
                    ++_cutAnswers;
                    QueueLog(LogError, "Response 0x%04x to command 0x%08x cut short: %zu bytes", got, requestCtrl,
                             _responseLength);
                    return MDIF_UNKNOWN;
                }
                return coax::loadBe32(&frame.bytes[coax::mgmt::kStatus]);
            }
            QueueLog(LogWarning, "Sent command 0x%08x, expected response 0x%08x, got response 0x%08x", requestCtrl,
                     responseCtrl, got);
        }
        // However many answers arrive that do not end the exchange, it ends
        // at its deadline.
        if (Clock::now() >= deadline) {
            QueueLog(LogError, "Timed out waiting for command(0x%08x) response", requestCtrl);
            return MDIF_TIMEOUT;
        }
    }
}

std::uint32_t mdif::Transact(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                             std::uint32_t opId, std::uint16_t n) {
    coax::storeBe32(&frame.bytes[coax::mgmt::kOpId], opId);
    FillHeader(requestCtrl, static_cast<std::uint16_t>(n + 4), frame);
    if (_cancelled.load()) return MDIF_TIMEOUT;
    armResponseWait(responseCtrl, opId);
    std::uint32_t r = MDIF_SEND_FAILED;
    // One deadline from the moment the request goes out, however many
    // answers to other requests arrive before it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTransactWaitMs);
    if (SendFrame(frame.bytes, coax::mgmt::kHeaderSize + 4 + n)) {
        for (;;) {
            _waitEndedByLoss = false;
            r = WaitResponse(frame, requestCtrl, responseCtrl, msUntil(deadline));
            // A lost link is told by the link's state: an adapter may send
            // any status word, NotAttached's value included.
            if (r == MDIF_UNKNOWN || r == MDIF_WAIT_FAILED || r == MDIF_TIMEOUT || _waitEndedByLoss) break;
            if (_responseLength < coax::mgmt::kResultData) {
                ++_cutAnswers;
                QueueLog(LogError, "Response 0x%04x to op_id %u cut short: %zu bytes", responseCtrl, opId,
                         _responseLength);
                r = MDIF_UNKNOWN;
                break;
            }
            // The adapter echoes the op_id; another one is a late answer to
            // an earlier request.
            if (coax::loadBe32(&frame.bytes[coax::mgmt::kEchoOpId]) == opId) break;
        }
    } else if (_linkLost.load()) {
        r = MDIF_NOT_ATTACHED;
    }
    finishExchange();
    return r;
}

std::uint32_t mdif::TransactOnce(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t n) {
    if (_cancelled.load()) return MDIF_TIMEOUT;
    FillHeader(requestCtrl, n, frame);
    armResponseWait(coax::mgmt::responseCode(requestCtrl), std::nullopt);
    std::uint32_t r = MDIF_SEND_FAILED;
    if (SendFrame(frame.bytes, coax::mgmt::kHeaderSize + n))
        r = WaitResponse(frame, requestCtrl, coax::mgmt::responseCode(requestCtrl), kTransactOnceWaitMs);
    else if (_linkLost.load()) r = MDIF_NOT_ATTACHED;
    finishExchange();
    return r;
}

std::uint32_t mdif::SendOnly(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t n) {
    FillHeader(requestCtrl, n, frame);
    return SendFrame(frame.bytes, coax::mgmt::kHeaderSize + n) ? 1 : 0;
}

void mdif::cancel() {
    {
        std::lock_guard lock(_responseMutex);
        _cancelled = true;
    }
    _responseQueueEvent.notify_all();
}

void mdif::queueLine(int level, const char* text) {
    char line[kMaxLineLength + 1];
    std::snprintf(line, sizeof line, "%s%s", levelPrefix(level), text);
    mdif_log_fn sink = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(_logMutex);
        _logQueue.push(line);
        sink = _logSink;
        user = _logSinkUser;
    }
    if (sink) sink(user, level, line);
}

void mdif::ConsoleLine(const char* text) {
    mdif_log_fn sink = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(_logMutex);
        sink = _logSink;
        user = _logSinkUser;
    }
    if (sink) {
        sink(user, MDIF_LOG_CONSOLE, text);
        return;
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void mdif::setLogSink(mdif_log_fn sink, void* user) {
    std::lock_guard lock(_logMutex);
    _logSink = sink;
    _logSinkUser = user;
}

void mdif::setMessageSink(mdif_message_fn sink, void* user) {
    std::lock_guard lock(_logMutex);
    _messageSink = sink;
    _messageSinkUser = user;
}

void mdif::toMessageSink(std::span<const std::uint8_t> frame) {
    mdif_message_fn sink = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(_logMutex);
        sink = _messageSink;
        user = _messageSinkUser;
    }
    if (sink) sink(user, frame.data(), frame.size());
}

void mdif::QueueLog(int level, const char* format, ...) {
    char text[kMaxLineLength + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    queueLine(level, text);
}

void mdif::PutText(const char* format, ...) {
    if (!_put) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    _put(text);
}

std::vector<std::string> mdif::logLines() {
    std::lock_guard lock(_logMutex);
    return {_logQueue.elements().begin(), _logQueue.elements().end()};
}

bool mdif::takeLogLine(std::string& line) {
    std::lock_guard lock(_logMutex);
    if (_logQueue.empty()) return false;
    line = std::move(_logQueue.front());
    _logQueue.pop();
    return true;
}

bool mdif::takeNotification(notify_event& event) {
    std::lock_guard lock(_notifyMutex);
    if (_notifyQueue.empty()) return false;
    event = _notifyQueue.front();
    _notifyQueue.pop();
    return true;
}

std::uint64_t mdif::framesDropped() {
    // the statistics are read beside the ring's reader, never across it
    std::lock_guard lock(_readMutex);
    return _offline ? 0 : capture::dropped(_capture);
}

std::size_t mdif::logDropped() {
    std::lock_guard lock(_logMutex);
    return _logQueue.dropped();
}

std::vector<notify_event> mdif::notifications() {
    std::lock_guard lock(_notifyMutex);
    return {_notifyQueue.elements().begin(), _notifyQueue.elements().end()};
}

std::size_t mdif::notificationsDropped() {
    std::lock_guard lock(_notifyMutex);
    return _notifyQueue.dropped();
}

}  // namespace devlink
