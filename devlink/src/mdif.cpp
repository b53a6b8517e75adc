#include "mdif.hpp"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "capture.hpp"
#include "device_messages.hpp"

namespace devlink {
namespace {

// Source tags of the two messages that name their place in this library.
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
constexpr std::chrono::microseconds kResponseSpin{300};

// How long the receive thread keeps looking for the next frame, yielding,
// before it sleeps on the capture again, and how long such a sleep lasts at
// most (the stop flag is read between sleeps). The same linger after a
// caller had its answer: the caller's next exchange is likely close behind,
// and the receive thread stays out of its way until then.
constexpr std::chrono::microseconds kReceiveLinger{300};
constexpr int kReceivePollMs = 5;

// Instants shared between threads are kept as steady-clock counts in atomics.
std::int64_t steadyNow() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

timespec monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// The instant timeoutMs from now on the clock the response wait runs on.
timespec deadlineAfter(unsigned timeoutMs) {
    timespec deadline = monotonicNow();
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

bool hasPassed(const timespec& deadline) {
    const timespec now = monotonicNow();
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

std::chrono::steady_clock::time_point steadyTime(const timespec& t) {
    // steady_clock is CLOCK_MONOTONIC on Linux
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

bool withinLinger(std::int64_t at) {
    return steadyNow() - at < std::chrono::duration_cast<std::chrono::steady_clock::duration>(kReceiveLinger).count();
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

bool mdif::createSync() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Deadlines must not move when the wall clock is set.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    bool ok = pthread_cond_init(&_responseQueueEvent, &attr) == 0;
    pthread_condattr_destroy(&attr);
    ok = ok && pthread_mutex_init(&_responseMutex, nullptr) == 0;
    ok = ok && pthread_mutex_init(&_notifyMutex, nullptr) == 0;
    ok = ok && pthread_mutex_init(&_logMutex, nullptr) == 0;
    _syncCreated = ok;
    return ok;
}

void mdif::destroySync() {
    if (!_syncCreated) return;
    _syncCreated = false;
    pthread_mutex_destroy(&_logMutex);
    pthread_mutex_destroy(&_notifyMutex);
    pthread_cond_destroy(&_responseQueueEvent);
    pthread_mutex_destroy(&_responseMutex);
}

bool mdif::Attach(const std::string& adapterName, std::uint8_t deviceNode) {
    if (_capture) Detach();  // attached, or left open by a lost link
    _adapterName = adapterName;
    if (_adapterName.empty()) return false;

    std::string error;
    _capture = capture::open(_adapterName, _offline, error);
    if (!_capture) {
        PutText("%s: %d: Error opening adapter: %s\n", kSourceName, kOpenFailureLine, error.c_str());
        return false;
    }
    if (!createSync()) {
        capture::close(_capture);
        _capture = nullptr;
        return false;
    }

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
    _pollable = !_offline && capture::makeNonBlocking(_capture);
    _receiveThread = std::thread([this] { receiveLoop(); });
    return true;
}

void mdif::Detach() {
    // A lost link still holds its capture and its ended thread.
    if (!_capture) return;
    // The receive thread leaves the capture before anything it uses is
    // closed. With immediate delivery a read waits for a frame, not for the
    // read time-out, so the read is interrupted.
    {
        std::lock_guard lock(_standBackMutex);
        _stopRequested = true;
        _standBackEvent.notify_one();
    }
    capture::interrupt(_capture);
    if (_receiveThread.joinable()) _receiveThread.join();
    {
        // a caller may be reading while it waits for an answer
        std::lock_guard lock(_readMutex);
        capture::close(_capture);
        _capture = nullptr;
        _pollable = false;
    }
    _adapterName.clear();
    _deviceMacText.clear();
    destroySync();
}

void mdif::receiveLoop() {
    std::string error;
    while (!_stopRequested.load(std::memory_order_relaxed) && !_linkLost.load(std::memory_order_relaxed)) {
        switch (readOne(error)) {
            case capture::ReadResult::Frame:
                if (_offline) std::this_thread::sleep_for(kOfflinePause);
                break;
            case capture::ReadResult::Timeout: {
                if (!_pollable || standBackForCaller()) break;
                // Exchanges come in runs: right after a frame the next answer
                // is likely close behind, and is taken without a wake-up.
                if (withinLinger(_lastFrameAt.load(std::memory_order_relaxed)))
                    std::this_thread::yield();
                else
                    capture::waitForFrame(_capture, kReceivePollMs);
                break;
            }
            case capture::ReadResult::Truncated: break;
            case capture::ReadResult::End: return;
            case capture::ReadResult::Error:
                if (!_stopRequested) loseLink(error);
                return;
        }
    }
}

void mdif::loseLink(const std::string& error) {
    // Either thread may be the one whose read fails; the link is lost once.
    pthread_mutex_lock(&_responseMutex);
    const bool first = !_linkLost.exchange(true);
    pthread_cond_broadcast(&_responseQueueEvent);  // a waiting caller stops waiting
    pthread_mutex_unlock(&_responseMutex);
    if (first) PutText("pcap_next_ex error: %s\n", error.c_str());
}

bool mdif::callerIsPolling() const {
    return _callerPolling.load(std::memory_order_relaxed) ||
           withinLinger(_callerAnsweredAt.load(std::memory_order_relaxed));
}

bool mdif::standBackForCaller() {
    if (!callerIsPolling()) return false;
    // While callers poll for their answers they read every frame that comes
    // with them; the receive thread keeps out of their way (and off the
    // processor) until they stop, or go to sleep on a slow answer.
    std::unique_lock lock(_standBackMutex);
    _standBackEvent.wait_for(lock, std::chrono::milliseconds(kReceivePollMs),
                             [this] { return _stopRequested.load() || !callerIsPolling(); });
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
        _lastFrameAt.store(steadyNow(), std::memory_order_relaxed);
    }
    return result;
}

void mdif::dispatch(std::span<const std::uint8_t> frame) {
    coax::Reader r(frame);
    const std::uint16_t ctrl = r.be16(coax::mgmt::kCtrl);
    const bool anyDevice = _deviceNode == coax::mgmt::kAnyDeviceNode;
    switch (classifyCtrl(ctrl)) {
        case FrameKind::Response: {
            // Bytes past the captured frame read as zero.
            NpIf_Command command{};
            std::copy_n(frame.begin(), std::min(frame.size(), sizeof command.bytes), command.bytes);
            pthread_mutex_lock(&_responseMutex);
            // While the caller has not yet taken a queued answer that cannot
            // end its exchange (a duplicate, a stale op_id), the one that can
            // takes its place rather than being discarded.
            const bool replaces = !_awaitingResponse && !_responseQueue.empty() && endsExchange(command) &&
                                  !endsExchange(_responseQueue.front().command);
            if (_awaitingResponse || replaces) {
                _awaitingResponse = false;
                _responseQueue.push({command, std::min(frame.size(), sizeof command.bytes)});
                _responseQueued.store(true, std::memory_order_release);
                pthread_cond_signal(&_responseQueueEvent);
            }
            pthread_mutex_unlock(&_responseMutex);
            break;
        }
        case FrameKind::Notify: {
            notify_event event{};
            auto payload = r.rest(coax::mgmt::kHeaderSize);
            // A notification may end with its header: nothing to copy then.
            std::copy_n(payload.begin(), std::min(payload.size(), sizeof event.bytes), event.bytes);
            if (pthread_mutex_lock(&_notifyMutex) == 0) {
                _notifyQueue.push(event);
                pthread_mutex_unlock(&_notifyMutex);
            }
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
    const bool sent = capture::send(_capture, frame, length);
    ++_txCount;
    return sent;
}

void mdif::FillHeader(std::uint16_t ctrl, std::uint16_t payloadLength, NpIf_Command& frame) {
    coax::mgmt::fillHeader(frame.bytes, _deviceNode, _hostNode, ctrl, _txCount, payloadLength);
}

void mdif::armResponseWait(std::uint16_t responseCtrl, std::optional<std::uint32_t> opId) {
    // Raised before the request leaves: an answer may come back before the
    // caller has started to wait, and must not be discarded.
    pthread_mutex_lock(&_responseMutex);
    _awaitingResponse = true;
    _expectedCtrl = responseCtrl;
    _expectedOpId = opId;
    pthread_mutex_unlock(&_responseMutex);
}

void mdif::finishExchange() {
    pthread_mutex_lock(&_responseMutex);
    _expectedCtrl.reset();
    _expectedOpId.reset();
    pthread_mutex_unlock(&_responseMutex);
}

bool mdif::endsExchange(const NpIf_Command& response) const {
    return _expectedCtrl && coax::loadBe16(&response.bytes[coax::mgmt::kCtrl]) == *_expectedCtrl &&
           (!_expectedOpId || coax::loadBe32(&response.bytes[coax::mgmt::kEchoOpId]) == *_expectedOpId);
}

void mdif::spinForResponse(const timespec& deadline) {
    // A yield can give the processor away for a whole time slice on a busy
    // machine, so the clock is read on every turn.
    const auto until = std::min(std::chrono::steady_clock::now() + kResponseSpin, steadyTime(deadline));
    std::string error;
    _callerPolling.store(true, std::memory_order_relaxed);
    while (!_responseQueued.load(std::memory_order_acquire) && !_linkLost.load(std::memory_order_relaxed) &&
           std::chrono::steady_clock::now() < until) {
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
    if (_responseQueued.load(std::memory_order_acquire)) {
        _callerAnsweredAt.store(steadyNow(), std::memory_order_relaxed);
        _callerPolling.store(false, std::memory_order_relaxed);
    } else {
        // The caller is about to sleep: the answer, when it comes, is the
        // receive thread's to take.
        std::lock_guard lock(_standBackMutex);
        _callerAnsweredAt.store(0, std::memory_order_relaxed);
        _callerPolling.store(false, std::memory_order_relaxed);
        _standBackEvent.notify_one();
    }
}

std::uint32_t mdif::WaitResponse(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                                 unsigned timeoutMs) {
    return waitUntil(frame, requestCtrl, responseCtrl, deadlineAfter(timeoutMs));
}

std::uint32_t mdif::waitUntil(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                              const timespec& deadline) {
    for (;;) {
        spinForResponse(deadline);
        pthread_mutex_lock(&_responseMutex);
        _expectedCtrl = responseCtrl;
        int rc = 0;
        if (_responseQueue.empty() && !_linkLost.load()) {
            _awaitingResponse = true;
            rc = pthread_cond_timedwait(&_responseQueueEvent, &_responseMutex, &deadline);
        }
        bool took = false;
        if (rc == 0 && !_responseQueue.empty()) {
            std::memcpy(frame.bytes, _responseQueue.front().command.bytes, sizeof frame.bytes);
            _responseLength = _responseQueue.front().length;
            _responseQueue.pop();
            _responseQueued.store(false, std::memory_order_relaxed);
            took = true;
            // An answer that does not end the exchange (another ctrl, or
            // another op_id while Transact waits for its own) leaves the wait
            // armed: the right answer may be right behind it.
            if (!endsExchange(frame)) _awaitingResponse = true;
        }
        const bool lost = rc == 0 && !took && _linkLost.load();
        pthread_mutex_unlock(&_responseMutex);

        if (lost) {
            QueueLog(LogError, "Link lost waiting for command(0x%08x) response", requestCtrl);
            return MDIF_NOT_ATTACHED;
        }
        switch (rc) {
            case 0: break;
            case ETIMEDOUT:
                QueueLog(LogError, "Timed out waiting for command(0x%08x) response", requestCtrl);
                return MDIF_TIMEOUT;
            case EPERM: QueueLog(LogError, "Unlocked mutex provided to pthread_cond_wait"); return MDIF_UNKNOWN;
            case EINVAL:
                QueueLog(LogError, "Invalid time, mutex, or condition provided to pthread_cond_wait");
                return MDIF_UNKNOWN;
            default: QueueLog(LogError, "Unknown error %d returned by pthread_cond_wait", rc); return MDIF_UNKNOWN;
        }
        if (!took) {
            QueueLog(LogWarning, "%s: %d: got _responseQueueEvent but _responseQueue is empty", kSourceName,
                     kEmptyQueueLine);
        } else {
            const std::uint16_t got = coax::loadBe16(&frame.bytes[coax::mgmt::kCtrl]);
            if (got == responseCtrl) {
                if (_responseLength < coax::mgmt::kStatus + 4) {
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
        if (hasPassed(deadline)) {
            QueueLog(LogError, "Timed out waiting for command(0x%08x) response", requestCtrl);
            return MDIF_TIMEOUT;
        }
    }
}

std::uint32_t mdif::Transact(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t responseCtrl,
                             std::uint32_t opId, std::uint16_t n) {
    coax::storeBe32(&frame.bytes[coax::mgmt::kOpId], opId);
    FillHeader(requestCtrl, static_cast<std::uint16_t>(n + 4), frame);
    armResponseWait(responseCtrl, opId);
    std::uint32_t r = MDIF_SEND_FAILED;
    // One wait from the moment the request goes out, however many answers
    // to other requests arrive in it.
    const timespec deadline = deadlineAfter(kTransactWaitMs);
    if (SendFrame(frame.bytes, coax::mgmt::kHeaderSize + 4 + n)) {
        for (;;) {
            r = waitUntil(frame, requestCtrl, responseCtrl, deadline);
            if (r == MDIF_UNKNOWN || r == MDIF_WAIT_FAILED || r == MDIF_TIMEOUT || r == MDIF_NOT_ATTACHED) break;
            if (_responseLength < coax::mgmt::kResultData) {
                QueueLog(LogError, "Response 0x%04x to op_id %u cut short: %zu bytes", responseCtrl, opId,
                         _responseLength);
                r = MDIF_UNKNOWN;
                break;
            }
            // The adapter echoes the op_id; another one is a late answer to
            // an earlier request.
            if (coax::loadBe32(&frame.bytes[coax::mgmt::kEchoOpId]) == opId) break;
        }
    }
    finishExchange();
    return r;
}

std::uint32_t mdif::TransactOnce(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t n) {
    FillHeader(requestCtrl, n, frame);
    armResponseWait(coax::mgmt::responseCode(requestCtrl), std::nullopt);
    std::uint32_t r = MDIF_SEND_FAILED;
    const timespec deadline = deadlineAfter(kTransactOnceWaitMs);
    if (SendFrame(frame.bytes, coax::mgmt::kHeaderSize + n))
        r = waitUntil(frame, requestCtrl, coax::mgmt::responseCode(requestCtrl), deadline);
    finishExchange();
    return r;
}

std::uint32_t mdif::SendOnly(NpIf_Command& frame, std::uint16_t requestCtrl, std::uint16_t n) {
    FillHeader(requestCtrl, n, frame);
    return SendFrame(frame.bytes, coax::mgmt::kHeaderSize + n) ? 1 : 0;
}

void mdif::queueLine(int level, const char* text) {
    char line[kMaxLineLength + 1];
    std::snprintf(line, sizeof line, "%s%s", levelPrefix(level), text);
    if (!_syncCreated || pthread_mutex_lock(&_logMutex) != 0) return;
    _logQueue.push(line);
    pthread_mutex_unlock(&_logMutex);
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
    if (!_syncCreated) return {_logQueue.elements().begin(), _logQueue.elements().end()};
    pthread_mutex_lock(&_logMutex);
    std::vector<std::string> lines(_logQueue.elements().begin(), _logQueue.elements().end());
    pthread_mutex_unlock(&_logMutex);
    return lines;
}

std::uint64_t mdif::framesDropped() {
    // the statistics are read beside the ring's reader, never across it
    std::lock_guard lock(_readMutex);
    return _offline ? 0 : capture::dropped(_capture);
}

std::size_t mdif::logDropped() {
    if (!_syncCreated) return _logQueue.dropped();
    pthread_mutex_lock(&_logMutex);
    const std::size_t n = _logQueue.dropped();
    pthread_mutex_unlock(&_logMutex);
    return n;
}

std::vector<notify_event> mdif::notifications() {
    if (!_syncCreated) return {_notifyQueue.elements().begin(), _notifyQueue.elements().end()};
    pthread_mutex_lock(&_notifyMutex);
    std::vector<notify_event> events(_notifyQueue.elements().begin(), _notifyQueue.elements().end());
    pthread_mutex_unlock(&_notifyMutex);
    return events;
}

std::size_t mdif::notificationsDropped() {
    if (!_syncCreated) return _notifyQueue.dropped();
    pthread_mutex_lock(&_notifyMutex);
    const std::size_t n = _notifyQueue.dropped();
    pthread_mutex_unlock(&_notifyMutex);
    return n;
}

}  // namespace devlink
