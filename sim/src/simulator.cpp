#include "coaxsim/simulator.hpp"

#include <cstdio>

#include "pcap_link.hpp"

namespace coaxsim {

namespace mgmt = coax::mgmt;

namespace {

constexpr std::size_t kRequestLogLimit = 10000;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string describe(const ReceivedRequest& r) {
    char line[160];
    const std::string why = r.reason.empty() ? "" : " (" + r.reason + ")";
    if (r.opId)
        std::snprintf(line, sizeof line, "ctrl 0x%04x op_id %u seq %u: %s%s", r.ctrl, *r.opId, r.seq,
                      dispositionName(r.disposition), r.withheld ? " (withheld)" : "");
    else
        std::snprintf(line, sizeof line, "ctrl 0x%04x seq %u: %s%s", r.ctrl, r.seq,
                      r.inBootRom ? "not handled, boot ROM running" : dispositionName(r.disposition),
                      r.withheld ? " (withheld)" : "");
    return line + why;
}

}  // namespace

Simulator::Simulator(std::string interfaceName, std::uint8_t deviceNode, Scenario scenario)
    : interfaceName_(std::move(interfaceName)),
      deviceNode_(deviceNode),
      ownLink_(true),
      model_(deviceNode, std::move(scenario)) {}

Simulator::Simulator(std::unique_ptr<FrameLink> link, std::uint8_t deviceNode, Scenario scenario)
    : deviceNode_(deviceNode),
      ownLink_(false),
      model_(deviceNode, std::move(scenario)),
      link_(std::move(link)) {}

Simulator::~Simulator() { stop(); }

bool Simulator::start(std::string* error) {
    std::lock_guard life(lifeMu_);
    if (running_) {
        setError(error, "already running");
        return false;
    }
    shutdown();  // threads left behind by a link that failed

    FrameLink* link = nullptr;
    {
        std::lock_guard l(linkMu_);
        if (ownLink_) link_ = openPcapLink(interfaceName_, deviceNode_, error);
        else if (!link_) setError(error, "no link");
        link = link_.get();
    }
    if (!link) return false;
    {
        std::lock_guard l(mu_);
        linkError_.clear();
    }
    stopping_ = false;
    running_ = true;
    sender_ = std::thread([this] { sendLoop(); });
    receiver_ = std::thread([this] { receiveLoop(); });
    return true;
}

void Simulator::stop() {
    std::lock_guard life(lifeMu_);
    shutdown();
}

// With lifeMu_ held.
void Simulator::shutdown() {
    if (!receiver_.joinable() && !sender_.joinable()) return;
    {
        // Raised under the outbox lock so the sender cannot miss the wake-up.
        std::lock_guard l(outMu_);
        stopping_ = true;
    }
    outReady_.notify_all();
    {
        std::lock_guard l(linkMu_);
        if (link_) link_->interrupt();
    }
    if (receiver_.joinable()) receiver_.join();
    if (sender_.joinable()) sender_.join();
    running_ = false;
    {
        std::lock_guard l(outMu_);
        outbox_.clear();
    }
    if (ownLink_) {
        std::lock_guard l(linkMu_);
        link_.reset();
    }
}

bool Simulator::running() const { return running_; }

std::string Simulator::linkError() const {
    std::lock_guard l(mu_);
    return linkError_;
}

void Simulator::setLogSink(LogSink sink) {
    std::lock_guard l(mu_);
    sink_ = std::move(sink);
}

void Simulator::onStoppedByItself(StopHandler handler) { stopped_ = std::move(handler); }

void Simulator::log(const std::string& line) {
    LogSink sink;
    {
        std::lock_guard l(mu_);
        sink = sink_;
    }
    if (sink) sink(line);
}

void Simulator::receiveLoop() {
    FrameLink* link = nullptr;
    {
        std::lock_guard l(linkMu_);
        link = link_.get();
    }
    Frame frame;
    std::string error;
    while (!stopping_) {
        switch (link->receive(frame, &error)) {
            case FrameLink::Receive::Frame: handleFrame(frame); break;
            case FrameLink::Receive::Nothing: break;
            case FrameLink::Receive::Failed: {
                std::lock_guard l(mu_);
                linkError_ = error;
            }
                running_ = false;
                log("link failed: " + error);
                if (stopped_) stopped_();
                return;
        }
    }
}

// True while the boot ROM has the interface; a frame for the agent is then
// only recorded (rec left empty otherwise).
bool Simulator::recordInBootRom(const Frame& frame, Clock::time_point now, ReceivedRequest* rec) {
    std::lock_guard l(mu_);
    if (!inBootRom_) return false;
    if (!model_.addressedToUs(frame)) return true;
    coax::Reader r(frame);
    rec->bytes = frame;
    rec->ctrl = r.be16(mgmt::kCtrl);
    rec->seq = r.be32(mgmt::kSeq);
    rec->inBootRom = true;
    rec->at = now;
    ++counts_[rec->ctrl];
    if (requests_.size() == kRequestLogLimit) requests_.pop_front();
    requests_.push_back(*rec);
    return true;
}

void Simulator::handleFrame(const Frame& frame) {
    const Clock::time_point now = Clock::now();
    if (ReceivedRequest away; recordInBootRom(frame, now, &away)) {
        if (!away.bytes.empty()) {
            requestArrived_.notify_all();
            log(describe(away));
        }
        return;
    }
    ReceivedRequest rec;
    std::vector<Pending> plan;
    FirmwareUpgradeHandler fwUpgrade;
    bool upgradeAsked = false;
    {
        std::lock_guard l(mu_);
        Handling h = model_.handle(frame);
        if (h.disposition == Disposition::NotForUs) return;
        rec.bytes = frame;
        rec.ctrl = h.ctrl;
        rec.seq = coax::Reader(frame).be32(mgmt::kSeq);
        rec.opId = h.opId;
        rec.disposition = h.disposition;
        rec.reason = h.reason;
        rec.at = now;
        if (h.response) {
            if (withholdAll_ || withholdNext_ > 0) {
                if (!withholdAll_) --withholdNext_;
                rec.withheld = true;
            } else if (lossPercent_ > 0 && lossRng_() % 100 < lossPercent_) {
                rec.withheld = true;
            } else {
                plan = planAnswer(h, now);
            }
        }
        if (h.opId) lastOpId_ = h.opId;
        if (h.response) lastAnswer_[mgmt::responseCode(h.ctrl)] = *h.response;
        if (h.ctrl == mgmt::FwUpgrade && h.disposition == Disposition::SendOnly) {
            upgradeAsked = true;
            fwUpgrade = fwUpgrade_;
            // The agent is gone from this frame on, before the hand-over runs.
            if (fwUpgrade) inBootRom_ = true;
        }
        ++counts_[h.ctrl];
        if (requests_.size() == kRequestLogLimit) requests_.pop_front();
        requests_.push_back(rec);
    }
    requestArrived_.notify_all();
    if (!plan.empty()) {
        // A prompt answer with nothing queued before it goes out from this
        // thread: handing it to the sender would add a wake-up to every
        // exchange.
        bool sendHere = false;
        {
            std::lock_guard l(outMu_);
            sendHere = plan.size() == 1 && plan.front().due <= now && outbox_.empty();
            if (!sendHere)
                for (Pending& p : plan) outbox_.emplace(p.due, std::move(p.frame));
        }
        if (sendHere) {
            std::string error;
            if (!sendNow(plan.front().frame, &error)) log(error);
        } else {
            outReady_.notify_all();
        }
    }
    bool logging = false;
    {
        std::lock_guard l(mu_);
        logging = static_cast<bool>(sink_);
    }
    if (logging) log(describe(rec));
    if (fwUpgrade) fwUpgrade();
    else if (upgradeAsked) log("firmware upgrade asked for; no boot ROM to hand over to, the agent keeps answering");
}

// Called with mu_ held: the answer, preceded by the decoys the faults ask for.
std::vector<Simulator::Pending> Simulator::planAnswer(const Handling& h, Clock::time_point now) {
    std::vector<Pending> plan;
    Clock::time_point due = now + delay_;
    const Frame& answer = *h.response;
    if (otherCtrlFirst_ > 0) {
        --otherCtrlFirst_;
        Frame decoy = answer;
        coax::Writer(decoy).be16(mgmt::kCtrl, otherCtrl_);
        plan.push_back({due, std::move(decoy)});
        due += decoyGap_;
    }
    if (staleFirst_ > 0) {
        --staleFirst_;
        Frame decoy = answer;
        if (h.opId) {
            std::uint32_t stale = *h.opId + 1;
            if (staleOpId_) stale = *staleOpId_;
            else if (lastOpId_ && *lastOpId_ != *h.opId) stale = *lastOpId_;
            coax::Writer(decoy).be32(mgmt::kEchoOpId, stale);
        } else if (auto last = lastAnswer_.find(coax::Reader(answer).be16(mgmt::kCtrl)); last != lastAnswer_.end()) {
            decoy = last->second;
        } else {
            coax::Writer w(decoy);
            w.be32(mgmt::kStatus, static_cast<std::uint32_t>(mgmt::kStatusFailed));
            w.be32(mgmt::kSeq, coax::Reader(answer).be32(mgmt::kSeq) - 1);
        }
        plan.push_back({due, std::move(decoy)});
        due += decoyGap_;
    }
    plan.push_back({due, answer});
    if (cutTo_ && plan.back().frame.size() > *cutTo_) plan.back().frame.resize(*cutTo_);
    if (duplicate_) plan.push_back(plan.back());
    if (reorder_) {
        if (heldBack_.empty()) {
            heldBack_ = std::move(plan);
            return {};
        }
        for (Pending& older : heldBack_) plan.push_back({due, std::move(older.frame)});
        heldBack_.clear();
    }
    return plan;
}

void Simulator::sendLoop() {
    std::unique_lock lock(outMu_);
    while (!stopping_) {
        if (outbox_.empty()) {
            outReady_.wait(lock);
            continue;
        }
        auto first = outbox_.begin();
        if (first->first > Clock::now()) {
            outReady_.wait_until(lock, first->first);
            continue;
        }
        Frame frame = std::move(first->second);
        outbox_.erase(first);
        lock.unlock();
        std::string error;
        if (!sendNow(frame, &error)) log(error);
        lock.lock();
    }
}

bool Simulator::sendNow(const Frame& frame, std::string* error) {
    std::lock_guard l(linkMu_);
    if (!link_ || !running_) {
        setError(error, "the simulator is not running");
        return false;
    }
    if (!link_->send(frame, error)) return false;
    ++framesSent_;
    return true;
}

Scenario Simulator::scenario() const {
    std::lock_guard l(mu_);
    return model_.scenario();
}

void Simulator::setScenario(Scenario scenario) {
    std::lock_guard l(mu_);
    model_.scenario() = std::move(scenario);
}

void Simulator::setLinkUp(bool up) {
    updateScenario([up](Scenario& s) { s.linkUp = up; });
}

void Simulator::setFwVersion(std::uint32_t word) {
    updateScenario([word](Scenario& s) { s.fwVersion = word; });
}

void Simulator::setNodes(std::vector<NodeInfo> nodes) {
    updateScenario([&nodes](Scenario& s) { s.nodes = std::move(nodes); });
}

EnableBlock Simulator::enableBlock() const {
    std::lock_guard l(mu_);
    return model_.scenario().enableBlock;
}

EnableBlock Simulator::flashBlock() const {
    std::lock_guard l(mu_);
    return model_.scenario().flashBlock;
}

std::uint64_t Simulator::sendOnlyCount(std::uint16_t ctrl) const {
    std::lock_guard l(mu_);
    return model_.sendOnlyCount(ctrl);
}

void Simulator::setInBootRom(bool on) {
    std::lock_guard l(mu_);
    inBootRom_ = on;
}

bool Simulator::inBootRom() const {
    std::lock_guard l(mu_);
    return inBootRom_;
}

void Simulator::onFirmwareUpgrade(FirmwareUpgradeHandler handler) {
    std::lock_guard l(mu_);
    fwUpgrade_ = std::move(handler);
}

bool Simulator::enterBootRom() {
    FirmwareUpgradeHandler handler;
    {
        std::lock_guard l(mu_);
        if (!running_ || !fwUpgrade_) return false;
        handler = fwUpgrade_;
        inBootRom_ = true;
    }
    handler();
    return true;
}

RadioTestSettings Simulator::radioTestSettings() const {
    std::lock_guard l(mu_);
    return model_.radioTestSettings();
}

void Simulator::withholdNext(std::size_t n) {
    std::lock_guard l(mu_);
    withholdNext_ += n;
}

void Simulator::withholdAll(bool on) {
    std::lock_guard l(mu_);
    withholdAll_ = on;
}

void Simulator::setResponseDelay(std::chrono::milliseconds delay) {
    std::lock_guard l(mu_);
    delay_ = delay;
}

void Simulator::staleOpIdFirst(std::size_t n, std::optional<std::uint32_t> opId) {
    std::lock_guard l(mu_);
    staleFirst_ = n;
    staleOpId_ = opId;
}

void Simulator::otherCtrlFirst(std::uint16_t ctrl, std::size_t n) {
    std::lock_guard l(mu_);
    otherCtrlFirst_ = n;
    otherCtrl_ = ctrl;
}

void Simulator::setDecoyGap(std::chrono::milliseconds gap) {
    std::lock_guard l(mu_);
    decoyGap_ = gap;
}

void Simulator::setAnswerLoss(unsigned percent, std::uint32_t seed) {
    std::lock_guard l(mu_);
    lossPercent_ = std::min(percent, 100u);
    lossRng_.seed(seed);
}

void Simulator::duplicateAnswers(bool on) {
    std::lock_guard l(mu_);
    duplicate_ = on;
}

void Simulator::reorderAnswers(bool on) {
    std::lock_guard l(mu_);
    reorder_ = on;
    if (!on) heldBack_.clear();
}

void Simulator::clearFaults() {
    std::lock_guard l(mu_);
    withholdNext_ = 0;
    withholdAll_ = false;
    delay_ = std::chrono::milliseconds{0};
    staleFirst_ = 0;
    staleOpId_.reset();
    otherCtrlFirst_ = 0;
    lossPercent_ = 0;
    duplicate_ = false;
    reorder_ = false;
    cutTo_.reset();
    heldBack_.clear();
}

void Simulator::cutAnswersTo(std::optional<std::size_t> bytes) {
    std::lock_guard l(mu_);
    cutTo_ = bytes;
}

bool Simulator::injectDevText(std::uint32_t code, std::string_view text, std::string* error) {
    Frame f;
    {
        std::lock_guard l(mu_);
        f = buildDevText(deviceNode_, deviceSeq_++, code, text);
    }
    return sendNow(f, error);
}

bool Simulator::injectDevLog(const DevLogRecord& record, std::string* error) {
    Frame f;
    {
        std::lock_guard l(mu_);
        f = buildDevLog(deviceNode_, deviceSeq_++, record);
    }
    return sendNow(f, error);
}

bool Simulator::injectNotify(std::uint16_t ctrl, std::span<const std::uint8_t> payload, std::string* error) {
    if (ctrl < kNotifyFirst || ctrl > kNotifyLast) {
        setError(error, "not a notification code (0x0290..0x029f)");
        return false;
    }
    Frame f;
    {
        std::lock_guard l(mu_);
        f = buildNotify(deviceNode_, deviceSeq_++, ctrl, payload);
    }
    return sendNow(f, error);
}

bool Simulator::injectBootReq(std::string* error) {
    Frame f;
    {
        std::lock_guard l(mu_);
        f = buildBootReq(deviceNode_, deviceSeq_++);
    }
    return sendNow(f, error);
}

bool Simulator::injectRaw(std::uint16_t ctrl, std::span<const std::uint8_t> payload,
                          std::optional<std::uint8_t> srcNode, std::optional<std::uint16_t> lengthField,
                          std::string* error) {
    Frame f;
    {
        std::lock_guard l(mu_);
        f = buildDeviceFrame(srcNode.value_or(deviceNode_), ctrl, deviceSeq_++, payload);
    }
    if (lengthField) coax::Writer(f).be16(mgmt::kLength, *lengthField);
    return sendNow(f, error);
}

bool Simulator::injectFrame(std::span<const std::uint8_t> bytes, std::string* error) {
    return sendNow(Frame(bytes.begin(), bytes.end()), error);
}

std::vector<ReceivedRequest> Simulator::requests() const {
    std::lock_guard l(mu_);
    return {requests_.begin(), requests_.end()};
}

void Simulator::clearRequests() {
    std::lock_guard l(mu_);
    requests_.clear();
    counts_.clear();
}

std::uint64_t Simulator::requestCount(std::uint16_t ctrl) const {
    std::lock_guard l(mu_);
    auto it = counts_.find(ctrl);
    return it == counts_.end() ? 0 : it->second;
}

std::map<std::uint16_t, std::uint64_t> Simulator::requestCounts() const {
    std::lock_guard l(mu_);
    return counts_;
}

bool Simulator::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock l(mu_);
    return requestArrived_.wait_for(l, timeout, [&] { return requests_.size() >= n; });
}

std::uint64_t Simulator::framesSent() const {
    std::lock_guard l(linkMu_);
    return framesSent_;
}

}  // namespace coaxsim
