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

MDIF_API uint32_t mdif_Enable(void) {
    if (!attachedInstance()) return MDIF_NOT_ATTACHED;
    if (!enableState().enableBlockReady) return MDIF_INVALID_PARAMETERS;
    return writeEnableBlock();
}

MDIF_API uint32_t mdif_EnableWithPara(const enable_operation_request* wireBlock) {
    if (!attachedInstance()) return MDIF_NOT_ATTACHED;
    if (wireBlock) std::memcpy(enableState().enableBlock.data(), wireBlock, kBlockSize);
    return writeEnableBlock();
}

MDIF_API uint32_t mdif_Disable(void) {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    return link->TransactOnce(frame, mgmt::DisableOp, 0);
}

MDIF_API uint32_t mdif_fwUpgrade(void) { return sendOnly(mgmt::FwUpgrade); }

MDIF_API uint32_t mdif_ReclibrateRF(void) { return sendOnly(mgmt::ReCalibrate); }

MDIF_API uint32_t mdif_ReCalibrateNova(void) { return sendOnly(mgmt::ReCalibrate); }

MDIF_API uint32_t mdif_ReqCfgRecovery(void) { return sendOnly(mgmt::CfgRecovery); }

MDIF_API uint32_t mdif_setWdg(uint32_t value) {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    // The adapter takes this word least significant byte first.
    coax::storeLe32(&frame.bytes[mgmt::kHeaderSize], value);
    return link->SendOnly(frame, mgmt::SetWatchdog, kWatchdogLength);
}

MDIF_API uint32_t mdif_SetContTx(int32_t a1, uint32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6,
                                 int32_t a7) {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    coax::Writer w(frame.bytes);
    w.be32(28, static_cast<std::uint32_t>(a1));
    w.be32(32, channelPair(a2));
    w.be16(36, static_cast<std::uint16_t>(a3));
    w.be16(38, static_cast<std::uint16_t>(a4));
    w.be32(40, static_cast<std::uint32_t>(a5));
    w.be32(44, static_cast<std::uint32_t>(a6));
    w.be32(48, static_cast<std::uint32_t>(a7));
    return link->Transact(frame, mgmt::SetParam, MDIF_RESP_SETPARAM, mgmt::op::ContinuousTx, kContTxArgs);
}

MDIF_API uint32_t mdif_TxMode(int32_t a1, uint32_t a2) { return mdif_SetContTx(a1, a2, 0, 0, 1536, 6, 0); }

MDIF_API uint32_t mdif_CustSetContTx(int32_t a1, uint32_t a2, int32_t a3, int32_t a4) {
    return mdif_SetContTx(a1, a2, a3, 0, 1536, 6, a4);
}

MDIF_API uint32_t mdif_SetSpan(unsigned char f1, unsigned char f2, int32_t a3, int32_t a4, const char* mac) {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    coax::Writer w(frame.bytes);
    w.be32(28, (f1 ? 1u : 0u) | (f2 ? 2u : 0u));
    ParseMacText(mac, &frame.bytes[32]);
    // Arguments 3 and 4 go out crossed; peers expect them so.
    w.be32(40, static_cast<std::uint32_t>(a4));
    w.be32(44, static_cast<std::uint32_t>(a3));
    return link->Transact(frame, mgmt::SetParam, MDIF_RESP_SETPARAM, mgmt::op::SpanSetting, kSpanArgs);
}

MDIF_API uint32_t mdif_FrequencyControl(uint32_t frequency, int32_t first, int32_t last, const char* mac) {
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
}

}  // extern "C"
