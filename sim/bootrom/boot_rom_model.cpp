#include "boot_rom_model.hpp"

#include <cstring>

#include "coax/boot_frames.hpp"
#include "coax/bytes.hpp"

namespace coaxsim::bootrom {
namespace {

using namespace coax::boot;

constexpr std::uint8_t kHost[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, 0xfe};
constexpr std::size_t kMinFrame = 60;  // Ethernet minimum without FCS

}  // namespace

Bytes Outcome::firmware() const {
    Bytes out;
    for (const ReceivedFrame& f : frames) out.insert(out.end(), f.payload.begin(), f.payload.end());
    return out;
}

Model::Model(Config config) : config_(config) {}

Bytes Model::header(std::size_t size, std::uint16_t lenType, std::uint16_t type, std::uint32_t xact) const {
    Bytes f(size < kMinFrame ? kMinFrame : size, 0);
    coax::Writer w(f);
    w.bytes(kDst, kHost);
    const std::uint8_t own[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, config_.target};
    w.bytes(kSrc, own);
    w.be16(kLenType, lenType);
    w.be16(kFrameType, type);
    w.be32(kXact, xact);
    w.be16(kHdrFormat, kHdrFormatValue);
    return f;
}

void Model::count(std::size_t size, bool tx) {
    Gmac& g = tx ? tx_ : rx_;
    std::size_t n = size + 4;  // with FCS, as a MAC counts
    g.bytes += n;
    ++g.frames;
    std::size_t cls = n <= 64 ? 0 : n <= 127 ? 1 : n <= 255 ? 2 : n <= 511 ? 3 : n <= 1023 ? 4 : 5;
    ++g.bySize[cls];
}

Bytes Model::request() {
    // The loader ignores Requests whose transaction id is above 32.
    Bytes f = header(kRequestSize, kRequestLen, Request, 1 + requests_ % 32);
    coax::Writer w(f);
    w.le32(kRequestHardware, config_.hardware);
    w.bytes(kRequestSoftware, config_.software);
    ++requests_;
    requestedSinceStart_ = true;
    count(f.size(), true);
    return f;
}

std::optional<Bytes> Model::ack(std::uint16_t recv, std::uint16_t req, std::uint32_t status, bool final) {
    Bytes f = header(kAckSize, kAckLen, Ack, 0x80000000u | xact_++);
    coax::Writer w(f);
    w.le16(kAckRecv, recv);
    w.le16(kAckReq, req);
    w.be32(kAckStatus, status);
    if (!final) {
        ++acksSent_;
        const unsigned n = config_.faults.loseEveryNthAck;
        if (n > 0 && acksSent_ % n == 0) {
            ++acksLost_;
            return std::nullopt;
        }
    }
    count(f.size(), true);
    return f;
}

Bytes Model::stats(std::uint32_t type) {
    const bool rxStats = type == kRxStatsType;
    const std::size_t counters = rxStats ? kRxCounterCount : kTxCounterCount;
    Bytes f = header(rxStats ? kRxStatsSize : kTxStatsSize, rxStats ? kRxStatsLen : kTxStatsLen, Stats,
                     0x80000000u | xact_++);
    coax::Writer w(f);
    w.le16(kStatsSend, rxStats ? 0 : 1);
    w.le16(kStatsNext, rxStats ? 1 : kNone);
    w.le32(kStatsType, type);
    const Gmac& g = rxStats ? rx_ : tx_;
    std::vector<std::uint64_t> v(counters, 0);
    v[0] = g.bytes;
    v[1] = g.frames;
    // Index of the 64-byte bucket in each table.
    const std::size_t sizes = rxStats ? 5 : 6;
    for (std::size_t i = 0; i < g.bySize.size(); ++i) v[sizes + i] = g.bySize[i];
    for (std::size_t i = 0; i < counters; ++i) {
        w.le32(kStatsCounters + kCounterSize * i, static_cast<std::uint32_t>(v[i] >> 32));
        w.le32(kStatsCounters + kCounterSize * i + 4, static_cast<std::uint32_t>(v[i]));
    }
    count(f.size(), true);
    return f;
}

std::vector<Bytes> Model::start(TimePoint now) {
    phase_ = Phase::Requesting;
    requestedSinceStart_ = false;
    midRequestDone_ = false;
    outcome_.reset();
    rx_ = tx_ = Gmac{};
    nextRequest_ = now;
    return tick(now);
}

std::optional<TimePoint> Model::nextDeadline() const {
    if (phase_ == Phase::Requesting && config_.sendRequests) return nextRequest_;
    return std::nullopt;
}

std::vector<Bytes> Model::tick(TimePoint now) {
    std::vector<Bytes> out;
    if (phase_ == Phase::Requesting && config_.sendRequests && now >= nextRequest_) {
        out.push_back(request());
        nextRequest_ = now + config_.requestPeriod;
    }
    return out;
}

std::vector<Bytes> Model::onFrame(std::span<const std::uint8_t> frame, TimePoint) {
    coax::Reader r(frame);
    const std::uint8_t own[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, config_.target};
    auto dst = r.bytes(kDst, 6);
    auto src = r.bytes(kSrc, 6);
    if (!r.ok() || std::memcmp(dst.data(), own, 6) != 0 || std::memcmp(src.data(), kHost, 6) != 0) return {};
    if (phase_ == Phase::Off || phase_ == Phase::Silent || phase_ == Phase::Done) return {};
    count(frame.size(), false);
    switch (r.be16(kFrameType)) {
        case Init: return onInit(frame);
        case Program: return onProgram(frame);
        default: return {};
    }
}

std::vector<Bytes> Model::onInit(std::span<const std::uint8_t> frame) {
    coax::Reader r(frame);
    if (r.be16(kLenType) != kInitLen || !r.has(0, kInitSize)) return {};
    if (config_.faults.refuseHostStart && !requestedSinceStart_) return {};
    init_.prog = r.le32(kInitProg);
    init_.main = r.le32(kInitMain);
    init_.frames = r.le32(kInitFrameCount);
    init_.update = r.le32(kInitUpdate);
    init_.iL = r.le32(kInitILength);
    init_.dL = r.le32(kInitDLength);
    init_.csRF = r.le32(kInitRfChecksum);
    init_.csFW = r.le32(kInitFwChecksum);
    // A new Init starts the image afresh.
    phase_ = Phase::Loading;
    expected_ = 0;
    sum_ = 0;
    frames_.assign(init_.frames < 0x10000 ? init_.frames : 0x10000, ReceivedFrame{});
    if (config_.faults.silentAfterInit) {
        phase_ = Phase::Silent;
        return {};
    }
    if (config_.faults.earlyLastAck) return finishEarly();
    std::vector<Bytes> out;
    if (auto a = ack(kNone, 0, 0, false)) out.push_back(std::move(*a));
    return out;
}

std::vector<Bytes> Model::onProgram(std::span<const std::uint8_t> frame) {
    coax::Reader r(frame);
    if (phase_ != Phase::Loading || r.be16(kLenType) != kProgramLen || !r.has(0, kProgramSize)) return {};
    const std::uint16_t k = r.le16(kProgramSend);
    const std::uint32_t addr = r.le32(kProgramAddr);
    auto payload = r.bytes(kPayloadOffset, kPayloadSize);
    const std::uint32_t hostCs = r.be32(kRunningCsOffset);
    std::vector<Bytes> out;
    const bool fresh = k == expected_;
    const bool repeat = expected_ > 0 && k + 1 == expected_;
    if ((fresh || repeat) && k < frames_.size()) {
        frames_[k] = ReceivedFrame{addr, Bytes(payload.begin(), payload.end())};
        // Every payload received counts, as the loader counts every one it sends.
        sum_ = static_cast<std::uint16_t>(endAroundCarrySum(sum_, payload));
        if (fresh) ++expected_;
    }
    if (config_.faults.silentAfterFrame >= 0 && k == config_.faults.silentAfterFrame) {
        phase_ = Phase::Silent;
        return out;
    }
    if (config_.faults.requestAfterFrame >= 0 && k == config_.faults.requestAfterFrame && !midRequestDone_) {
        midRequestDone_ = true;
        phase_ = Phase::Requesting;
        out.push_back(request());
        return out;
    }
    if (!frames_.empty() && expected_ == frames_.size() && (fresh || repeat) && std::size_t{k} + 1 == frames_.size())
        return finish(k, static_cast<std::uint16_t>(hostCs));
    if (auto a = ack(k, expected_, 0, false)) out.push_back(std::move(*a));
    return out;
}

std::vector<Bytes> Model::finish(std::uint16_t last, std::uint16_t hostCs) {
    Outcome o;
    o.init = init_;
    o.frames = frames_;
    o.romChecksum = static_cast<std::uint16_t>(sum_);
    o.hostChecksum = hostCs;
    o.checksumOk = o.romChecksum == hostCs && !config_.faults.reportChecksumFailure;
    std::vector<Bytes> out;
    out.push_back(*ack(last, kNone, AckStop, true));
    out.push_back(*ack(last, kNone, o.checksumOk ? AckComplete : AckChecksumFailed, true));
    out.push_back(stats(kRxStatsType));
    out.push_back(stats(kTxStatsType));
    outcome_ = std::move(o);
    phase_ = Phase::Done;
    return out;
}

// Claims a complete, good download that never took place.
std::vector<Bytes> Model::finishEarly() {
    Outcome o;
    o.init = init_;
    o.checksumOk = true;
    std::vector<Bytes> out;
    out.push_back(*ack(kNone, kNone, AckComplete, true));
    out.push_back(stats(kRxStatsType));
    out.push_back(stats(kTxStatsType));
    outcome_ = std::move(o);
    phase_ = Phase::Done;
    return out;
}

}  // namespace coaxsim::bootrom
