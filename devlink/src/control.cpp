// Control commands: enable and disable the adapter's MoCA function, the
// send-only commands, and the two radio test settings.
#include <cstring>

#include "coax/bytes.hpp"
#include "enable_block.hpp"
#include "mdif.hpp"

using namespace devlink;
namespace mgmt = coax::mgmt;

namespace {

constexpr std::uint16_t kWatchdogLength = 8;
constexpr std::uint16_t kContTxArgs = 24;
constexpr std::uint16_t kSpanArgs = 20;

std::uint32_t sendOnly(std::uint16_t ctrl) {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    return link->SendOnly(frame, ctrl, 0);
}

}  // namespace

namespace devlink {

// Two frequencies, one per 16-bit half, as channel numbers (25 MHz apart).
std::uint32_t channelPair(std::uint32_t frequencies) {
    return (((frequencies >> 16) / 25) << 8) | ((frequencies & 0xffff) / 25);
}

}  // namespace devlink

extern "C" {

MDIF_API uint32_t mdif_Enable(void) try {
    if (!attachedInstance()) return MDIF_NOT_ATTACHED;
    if (!enableState().enableBlockReady) return MDIF_INVALID_PARAMETERS;
    return writeEnableBlock();
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_EnableWithPara(const enable_operation_request* wireBlock) try {
    if (!attachedInstance()) return MDIF_NOT_ATTACHED;
    if (wireBlock) std::memcpy(enableState().enableBlock.data(), wireBlock, kBlockSize);
    return writeEnableBlock();
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_Disable(void) try {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    return link->TransactOnce(frame, mgmt::DisableOp, 0);
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_fwUpgrade(void) try { return sendOnly(mgmt::FwUpgrade); } catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_ReclibrateRF(void) try { return sendOnly(mgmt::ReCalibrate); } catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_ReCalibrateNova(void) try { return sendOnly(mgmt::ReCalibrate); } catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_ReqCfgRecovery(void) try { return sendOnly(mgmt::CfgRecovery); } catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_setWdg(uint32_t value) try {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    // The adapter takes this word least significant byte first.
    coax::storeLe32(&frame.bytes[mgmt::kHeaderSize], value);
    return link->SendOnly(frame, mgmt::SetWatchdog, kWatchdogLength);
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_SetContTx(int32_t a1, uint32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                                 int32_t a7) try {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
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
    return link->Transact(frame, mgmt::SetParam, MDIF_RESP_SETPARAM, mgmt::op::ContinuousTx, kContTxArgs);
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_TxMode(int32_t a1, uint32_t a2) try {
    return mdif_SetContTx(a1, a2, 0, 0, 1536, 6, 0);
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_CustSetContTx(int32_t a1, uint32_t a2, int32_t a3, int32_t a4) try {
    return mdif_SetContTx(a1, a2, a3, 0, 1536, 6, a4);
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_SetSpan(unsigned char f1, unsigned char f2, int32_t a3, int32_t a4, const char* mac) try {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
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
    return link->Transact(frame, mgmt::SetParam, MDIF_RESP_SETPARAM, mgmt::op::SpanSetting, kSpanArgs);
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_FrequencyControl(uint32_t frequency, int32_t first, int32_t last, const char* mac) try {
    if (!attachedInstance()) return MDIF_NOT_ATTACHED;
    mdif_Disable();
    const std::uint32_t r = mdif_EnableInitWithEnaParamsOnFlash();
    if (r != 0) return r;
    std::uint32_t step = 50;
    if (frequency < 1150) {
        mdif_SetMocaBand(block::BandE);
        mdif_EnableSetConstantPower(true);
        step = 25;
    } else {
        mdif_SetMocaBand(0);
    }
    mdif_EnableSetBand(static_cast<int>(frequency), first, last, step);
    mdif_EnableSetMacAddress(mac);
    return mdif_Enable();
} catch (...) {
    return MDIF_UNKNOWN;
}

}  // extern "C"
