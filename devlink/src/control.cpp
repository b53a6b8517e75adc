// Control commands: enable and disable the adapter's MoCA function, the
// send-only commands, and the two radio test settings.
#include <cstring>

#include "coax/band_plan.hpp"
#include "coax/bytes.hpp"
#include "enable_block.hpp"
#include "commands.hpp"
#include "mdif.hpp"

namespace mgmt = coax::mgmt;

namespace {

constexpr std::uint16_t kWatchdogLength = 8;
constexpr std::uint16_t kContTxArgs = 24;
constexpr std::uint16_t kSpanArgs = 20;

}  // namespace

namespace devlink {

// Two frequencies, one per 16-bit half, as channel numbers (25 MHz apart).
std::uint32_t channelPair(std::uint32_t frequencies) {
    return (((frequencies >> 16) / 25) << 8) | ((frequencies & 0xffff) / 25);
}

}  // namespace devlink

namespace devlink::cmd {

std::uint32_t SendOnly(const Target& t, std::uint16_t ctrl) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    return t.link->SendOnly(frame, ctrl, 0);
}

std::uint32_t Enable(const Target& t) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    if (!t.block.enableBlockReady) return MDIF_INVALID_PARAMETERS;
    return writeEnableBlock(t.link, t.block);
}

std::uint32_t EnableWithPara(const Target& t, const enable_operation_request* wireBlock) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    if (wireBlock) std::memcpy(t.block.enableBlock.data(), wireBlock, kBlockSize);
    return writeEnableBlock(t.link, t.block);
}

std::uint32_t Disable(const Target& t) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    return t.link->TransactOnce(frame, mgmt::DisableOp, 0);
}

std::uint32_t setWdg(const Target& t, std::uint32_t value) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    // The adapter takes this word least significant byte first.
    coax::storeLe32(&frame.bytes[mgmt::kHeaderSize], value);
    return t.link->SendOnly(frame, mgmt::SetWatchdog, kWatchdogLength);
}

std::uint32_t SetContTx(const Target& t, std::int32_t a1, std::uint32_t a2, std::int32_t a3, std::int32_t a4,
                        std::int32_t a5, std::int32_t a6, std::int32_t a7) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    coax::Writer w(frame.bytes);
    // Argument words from offset 28: a1, the channel pair, a3 and a4 as
    // 16-bit halves, a5..a7.
    constexpr std::size_t at = mgmt::kArgs;
    w.be32(at, static_cast<std::uint32_t>(a1));
    w.be32(at + 4, channelPair(a2));
    w.be16(at + 8, static_cast<std::uint16_t>(a3));
    w.be16(at + 10, static_cast<std::uint16_t>(a4));
    w.be32(at + 12, static_cast<std::uint32_t>(a5));
    w.be32(at + 16, static_cast<std::uint32_t>(a6));
    w.be32(at + 20, static_cast<std::uint32_t>(a7));
    return t.link->Transact(frame, mgmt::SetParam, MDIF_RESP_SETPARAM, mgmt::op::ContinuousTx, kContTxArgs);
}

std::uint32_t SetSpan(const Target& t, unsigned char f1, unsigned char f2, std::int32_t a3, std::int32_t a4,
                      const char* mac) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    coax::Writer w(frame.bytes);
    // Argument words from offset 28: the two flags, a MAC address in a
    // word and a half (padded to two words), then a4 and a3.
    constexpr std::size_t at = mgmt::kArgs;
    w.be32(at, (f1 ? 1u : 0u) | (f2 ? 2u : 0u));
    ParseMacText(mac, &frame.bytes[at + 4]);
    // Arguments 3 and 4 go out crossed; peers expect them so.
    w.be32(at + 12, static_cast<std::uint32_t>(a4));
    w.be32(at + 16, static_cast<std::uint32_t>(a3));
    return t.link->Transact(frame, mgmt::SetParam, MDIF_RESP_SETPARAM, mgmt::op::SpanSetting, kSpanArgs);
}

std::uint32_t FrequencyControl(const Target& t, std::uint32_t frequency, std::int32_t first, std::int32_t last,
                               const char* mac) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    Disable(t);
    const std::uint32_t r = EnableInitWithEnaParamsOnFlash(t);
    if (r != 0) return r;
    // below band D's first channel the adapter is taken to run in band E
    const coax::BandPlan& plan = frequency < coax::kBandD.firstMhz ? coax::kBandE : coax::kBandD;
    const std::uint32_t step = plan.stepMhz;
    if (plan.band == coax::Band::E) {
        SetMocaBand(t, block::BandE);
        EnableSetConstantPower(t, true);
    } else {
        SetMocaBand(t, 0);
    }
    EnableSetBand(t, static_cast<int>(frequency), first, last, step);
    EnableSetMacAddress(t, mac);
    return Enable(t);
}

}  // namespace devlink::cmd
