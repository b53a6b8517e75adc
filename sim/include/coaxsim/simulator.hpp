// The simulated adapter's management agent, in-process.
//
//   coaxsim::Simulator sim("cxa");            // device node 0xfc, 3 MoCA 2.0 nodes
//   std::string err;
//   if (!sim.start(&err)) ...;                // opens the interface, starts its threads
//   sim.withholdNext(1);                      // the host's next request times out
//   sim.injectDevText(1, "hi");
//   auto seen = sim.requests();               // what the host sent, byte for byte
//   sim.stop();                               // joins the threads (also done by the destructor)
//
// FwUpgrade is only counted unless a hand-over is set (onFirmwareUpgrade;
// BootRomHandOver in boot_rom_handover.hpp runs the boot ROM).
//
// Two threads run while started: a receiver that reads the link, feeds the
// model and queues answers, and a sender that sends queued answers when due
// (answers may be delayed; injections are sent at once from the caller's
// thread). Every public member is safe to call from any thread at any time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "coaxsim/device_messages.hpp"
#include "coaxsim/frame_link.hpp"
#include "coaxsim/model.hpp"

namespace coaxsim {

// One frame addressed to the agent, as it arrived.
struct ReceivedRequest {
    Frame bytes;
    std::uint16_t ctrl = 0;
    std::uint32_t seq = 0;
    std::optional<std::uint32_t> opId;  // SetParam/GetParam with an op_id
    Disposition disposition = Disposition::Ignored;
    bool withheld = false;  // an answer was due but the fault knob kept it back
    bool inBootRom = false;  // arrived while the boot ROM had the interface: not handled
    std::string reason;  // why it was malformed, ignored or refused
    std::chrono::steady_clock::time_point at;
};

class Simulator {
public:
    using Clock = std::chrono::steady_clock;
    using LogSink = std::function<void(const std::string&)>;

    // Answers on the named interface (opened by start()).
    explicit Simulator(std::string interfaceName, std::uint8_t deviceNode = coax::mgmt::kDefaultDeviceNode,
                       Scenario scenario = makeScenario());
    // Answers on a link the caller provides (no capture library involved).
    explicit Simulator(std::unique_ptr<FrameLink> link, std::uint8_t deviceNode = coax::mgmt::kDefaultDeviceNode,
                       Scenario scenario = makeScenario());
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the link and starts the threads. False with a one-line reason
    // (no such interface, no permission, already running, ...).
    bool start(std::string* error = nullptr);
    // Stops and joins both threads and releases the interface. Answers still
    // waiting for their delay are dropped. Safe to call when not running.
    void stop();
    bool running() const;
    // Why the receiver ended on its own (the interface went away); empty otherwise.
    std::string linkError() const;

    // Lines about every frame handled; called on the agent's threads. Set
    // before start().
    void setLogSink(LogSink sink);
    // Called once on the receiver's thread when the agent stops on its own
    // (the interface went away), after linkError() says why. Set before
    // start(); lets a program sleep until then instead of polling running().
    using StopHandler = std::function<void()>;
    void onStoppedByItself(StopHandler handler);

    std::uint8_t deviceNode() const { return deviceNode_; }

    // ---- model -------------------------------------------------------------
    Scenario scenario() const;
    void setScenario(Scenario scenario);
    // Runs fn(Scenario&) under the agent's lock; the next answer shows the change.
    template <class Fn>
    void updateScenario(Fn&& fn) {
        std::lock_guard lock(mu_);
        fn(model_.scenario());
    }
    void setLinkUp(bool up);
    void setFwVersion(std::uint32_t word);
    void setNodes(std::vector<NodeInfo> nodes);
    RadioTestSettings radioTestSettings() const;
    // The operating block in RAM and its flash copy, wire order.
    EnableBlock enableBlock() const;
    EnableBlock flashBlock() const;
    // Send-only commands handled so far, by kind (see AdapterModel).
    std::uint64_t sendOnlyCount(std::uint16_t ctrl) const;

    // Called on the receiving thread for every FwUpgrade request, after it
    // is recorded; this is where the boot ROM takes over the interface. With
    // a handler set, the agent is away (setInBootRom(true)) from the moment
    // the request is recorded. Set before start().
    using FirmwareUpgradeHandler = std::function<void()>;
    void onFirmwareUpgrade(FirmwareUpgradeHandler handler);
    // As if FwUpgrade had just arrived: the agent stops answering and the
    // handler runs (the adapter starts in its boot ROM). False when not
    // running or no handler is set.
    bool enterBootRom();
    // While on, the management agent is away (the boot ROM runs): frames for
    // it are recorded but neither handled nor answered.
    void setInBootRom(bool on);
    bool inBootRom() const;

    // ---- faults (each applies from the next request on) ----------------------
    // The next n answers are not sent (added to any still pending).
    void withholdNext(std::size_t n);
    // While on, no answer is sent at all.
    void withholdAll(bool on);
    // Each answer is sent this long after its request arrived. Longer than
    // the host's wait gives a late answer.
    void setResponseDelay(std::chrono::milliseconds delay);
    // The next n answers are preceded by a stale one. SetParam/GetParam: a
    // copy carrying another op_id, the given one, or else that of the request
    // before (the current op_id + 1 when there was none or it was the same).
    // EnableOp/DisableOp, whose answers carry no op_id: the last answer sent
    // with that response code, as a late answer to an earlier request would
    // be, or else a copy with status Failed and the previous seq.
    void staleOpIdFirst(std::size_t n = 1, std::optional<std::uint32_t> opId = std::nullopt);
    // The next n answers are preceded by a copy carrying response code ctrl.
    void otherCtrlFirst(std::uint16_t ctrl = 0x0281, std::size_t n = 1);
    // Pause between a decoy and the frame after it (default 100 ms), so a
    // host that looks at the decoy is waiting again when the next arrives.
    void setDecoyGap(std::chrono::milliseconds gap);
    // Each answer is lost with this probability (percent, 0..100), drawn from
    // a generator seeded with seed so a run can be repeated.
    void setAnswerLoss(unsigned percent, std::uint32_t seed = 1);
    // Every answer is sent twice.
    void duplicateAnswers(bool on);
    // Every answer leaves cut to this many bytes (its length field as it
    // was); nullopt sends answers whole.
    void cutAnswersTo(std::optional<std::size_t> bytes);
    // Answers leave in pairs, the newer first: each answer is held back
    // until the next one is ready (the host sees every other answer late).
    void reorderAnswers(bool on);
    // Back to prompt, truthful answers.
    void clearFaults();

    // ---- unsolicited frames (sent at once; false with a reason when not
    // running or the send failed) ------------------------------------------------
    bool injectDevText(std::uint32_t code, std::string_view text, std::string* error = nullptr);
    bool injectDevLog(const DevLogRecord& record, std::string* error = nullptr);
    // ctrl must be 0x0290..0x029f; payload is padded or cut to 532 bytes.
    bool injectNotify(std::uint16_t ctrl, std::span<const std::uint8_t> payload, std::string* error = nullptr);
    bool injectBootReq(std::string* error = nullptr);
    // Header from srcNode (default: own device node) with any ctrl, then
    // payload as given; length is the payload size unless lengthField is set.
    bool injectRaw(std::uint16_t ctrl, std::span<const std::uint8_t> payload,
                   std::optional<std::uint8_t> srcNode = std::nullopt,
                   std::optional<std::uint16_t> lengthField = std::nullopt, std::string* error = nullptr);
    // Exactly these bytes (short frames, foreign EtherTypes, ...).
    bool injectFrame(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

    // ---- observation ------------------------------------------------------------
    // Requests in arrival order (the most recent 10000).
    std::vector<ReceivedRequest> requests() const;
    // Clears the request record and the counters below.
    void clearRequests();
    // Requests seen of one kind, and of every kind.
    std::uint64_t requestCount(std::uint16_t ctrl) const;
    std::map<std::uint16_t, std::uint64_t> requestCounts() const;
    // Blocks until at least n requests are recorded or the time is up.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Frames the agent sent: answers, decoys and injections.
    std::uint64_t framesSent() const;

private:
    struct Pending {
        Clock::time_point due;
        Frame frame;
    };

    void shutdown();
    void receiveLoop();
    void sendLoop();
    void handleFrame(const Frame& frame);
    bool recordInBootRom(const Frame& frame, Clock::time_point now, ReceivedRequest* rec);
    std::vector<Pending> planAnswer(const Handling& h, Clock::time_point now);
    bool sendNow(const Frame& frame, std::string* error);
    void log(const std::string& line);

    const std::string interfaceName_;
    const std::uint8_t deviceNode_;
    const bool ownLink_;  // opened by start(), closed by stop()

    // Model, faults and observation.
    mutable std::mutex mu_;
    mutable std::condition_variable requestArrived_;
    AdapterModel model_;
    std::deque<ReceivedRequest> requests_;
    std::map<std::uint16_t, std::uint64_t> counts_;
    std::size_t withholdNext_ = 0;
    bool withholdAll_ = false;
    std::chrono::milliseconds delay_{0};
    std::size_t staleFirst_ = 0;
    std::optional<std::uint32_t> staleOpId_;
    std::size_t otherCtrlFirst_ = 0;
    std::uint16_t otherCtrl_ = 0x0281;
    std::chrono::milliseconds decoyGap_{100};
    unsigned lossPercent_ = 0;
    std::minstd_rand lossRng_{1};
    bool duplicate_ = false;
    bool reorder_ = false;
    std::optional<std::size_t> cutTo_;
    std::vector<Pending> heldBack_;
    std::optional<std::uint32_t> lastOpId_;
    std::map<std::uint16_t, Frame> lastAnswer_;  // by response code
    FirmwareUpgradeHandler fwUpgrade_;
    bool inBootRom_ = false;
    std::uint32_t deviceSeq_ = 0;
    std::string linkError_;

    // Answers waiting to be sent, in due order.
    std::mutex outMu_;
    std::condition_variable outReady_;
    std::multimap<Clock::time_point, Frame> outbox_;

    // The link; sends are serialised and never overlap its replacement.
    mutable std::mutex linkMu_;
    std::unique_ptr<FrameLink> link_;
    std::uint64_t framesSent_ = 0;

    std::mutex lifeMu_;  // start/stop
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};
    std::thread receiver_;
    std::thread sender_;
    LogSink sink_;
    StopHandler stopped_;
};

}  // namespace coaxsim
