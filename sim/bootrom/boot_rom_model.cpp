#include "boot_rom_model.hpp"

#include <cstring>

#include "coax/bytes.hpp"

namespace coaxsim::bootrom {
namespace {

constexpr std::uint8_t kHost[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, 0xfe};
constexpr std::uint16_t kRequest = 1, kInit = 2, kProgram = 3, kAck = 4, kStats = 5;
constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::size_t kMinFrame = 60;  // Ethernet minimum without FCS
constexpr std::size_t kPayload = 1024;

}  // namespace

Bytes Outcome::firmware() const {
    Bytes out;
    for (const ReceivedFrame& f : frames) out.insert(out.end(), f.payload.begin(), f.payload.end());
    return out;
}

std::uint16_t endAroundCarrySum(std::uint32_t prev, std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = prev;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += coax::loadLe16(bytes.data() + i);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

Model::Model(Config config) : config_(config) {}

Bytes Model::header(std::size_t size, std::uint16_t lenType, std::uint16_t type, std::uint32_t xact) const {
    Bytes f(size < kMinFrame ? kMinFrame : size, 0);
    coax::Writer w(f);
    w.bytes(0, kHost);
    const std::uint8_t own[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, config_.target};
    w.bytes(6, own);
    w.be16(12, lenType);
    w.be16(14, type);
    w.be32(16, xact);
    w.be16(20, 3);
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
    Bytes f = header(32, 18, kRequest, 1 + requests_ % 32);
    coax::Writer w(f);
    w.le32(24, config_.hardware);
    w.bytes(28, config_.software);
    ++requests_;
    requestedSinceStart_ = true;
    count(f.size(), true);
    return f;
}

std::optional<Bytes> Model::ack(std::uint16_t recv, std::uint16_t req, std::uint32_t status, bool final) {
    Bytes f = header(36, 22, kAck, 0x80000000u | xact_++);
    coax::Writer w(f);
    w.le16(24, recv);
    w.le16(26, req);
    w.be32(32, status);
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
    const bool rxStats = type == 1;
    const std::size_t counters = rxStats ? 23 : 21;
    Bytes f = header(32 + 8 * counters, rxStats ? 202 : 186, kStats, 0x80000000u | xact_++);
    coax::Writer w(f);
    w.le16(24, rxStats ? 0 : 1);
    w.le16(26, rxStats ? 1 : kNone);
    w.le32(28, type);
    const Gmac& g = rxStats ? rx_ : tx_;
    std::vector<std::uint64_t> v(counters, 0);
    v[0] = g.bytes;
    v[1] = g.frames;
    // Index of the 64-byte bucket in each table.
    const std::size_t sizes = rxStats ? 5 : 6;
    for (std::size_t i = 0; i < g.bySize.size(); ++i) v[sizes + i] = g.bySize[i];
    for (std::size_t i = 0; i < counters; ++i) {
        w.le32(32 + 8 * i, static_cast<std::uint32_t>(v[i] >> 32));
        w.le32(36 + 8 * i, static_cast<std::uint32_t>(v[i]));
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
    auto dst = r.bytes(0, 6);
    auto src = r.bytes(6, 6);
    if (!r.ok() || std::memcmp(dst.data(), own, 6) != 0 || std::memcmp(src.data(), kHost, 6) != 0) return {};
    if (phase_ == Phase::Off || phase_ == Phase::Silent || phase_ == Phase::Done) return {};
    count(frame.size(), false);
    switch (r.be16(14)) {
    case kInit:
        return onInit(frame);
    case kProgram:
        return onProgram(frame);
    default:
        return {};
    }
}

std::vector<Bytes> Model::onInit(std::span<const std::uint8_t> frame) {
    coax::Reader r(frame);
    if (r.be16(12) != 42 || !r.has(0, 56)) return {};
    if (config_.faults.refuseHostStart && !requestedSinceStart_) return {};
    init_.prog = r.le32(24);
    init_.main = r.le32(28);
    init_.frames = r.le32(32);
    init_.update = r.le32(36);
    init_.iL = r.le32(40);
    init_.dL = r.le32(44);
    init_.csRF = r.le32(48);
    init_.csFW = r.le32(52);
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
    if (phase_ != Phase::Loading || r.be16(12) != 1046 || !r.has(0, 1060)) return {};
    const std::uint16_t k = r.le16(24);
    const std::uint32_t addr = r.le32(28);
    auto payload = r.bytes(32, kPayload);
    const std::uint32_t hostCs = r.be32(1056);
    std::vector<Bytes> out;
    const bool fresh = k == expected_;
    const bool repeat = expected_ > 0 && k + 1 == expected_;
    if ((fresh || repeat) && k < frames_.size()) {
        frames_[k] = ReceivedFrame{addr, Bytes(payload.begin(), payload.end())};
        // Every payload received counts, as the loader counts every one it sends.
        sum_ = endAroundCarrySum(sum_, payload);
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
    out.push_back(*ack(last, kNone, 1, true));
    out.push_back(*ack(last, kNone, o.checksumOk ? 2 : 3, true));
    out.push_back(stats(1));
    out.push_back(stats(2));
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
    out.push_back(*ack(kNone, kNone, 2, true));
    out.push_back(stats(1));
    out.push_back(stats(2));
    outcome_ = std::move(o);
    phase_ = Phase::Done;
    return out;
}

}  // namespace coaxsim::bootrom
