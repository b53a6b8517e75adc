// The command exports, twice: the classic functions on the process's
// default link, and the same commands on a link handle. Both run the one
// implementation in devlink::cmd.
#include "coax/mgmt_frame.hpp"
#include "commands.hpp"

using namespace devlink;

extern "C" {

// Status queries.
MDIF_API uint32_t mdif_GetVersion(get_version_info* info) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetVersion(t, info);
    });
}
MDIF_API uint32_t mdif_LinkGetVersion(mdif_link* link, get_version_info* info) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetVersion(t, info);
    });
}
MDIF_API uint32_t mdif_GetMacControl(get_mac_ctrl* ctrl) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetMacControl(t, ctrl);
    });
}
MDIF_API uint32_t mdif_LinkGetMacControl(mdif_link* link, get_mac_ctrl* ctrl) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetMacControl(t, ctrl);
    });
}
MDIF_API uint32_t mdif_GetFullMeshRate(uint32_t node_mask, get_fmr2* fmr, uint32_t /*size: not examined*/) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetFullMeshRate(t, node_mask, fmr);
    });
}
MDIF_API uint32_t mdif_LinkGetFullMeshRate(mdif_link* link, uint32_t node_mask, get_fmr2* fmr,
                                           uint32_t /*size: not examined*/) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetFullMeshRate(t, node_mask, fmr);
    });
}
MDIF_API uint32_t mdif_GetLinkProfiles(uint32_t node_id, uint32_t selector, uint32_t profile, void* data,
                                       int32_t* length) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetLinkProfiles(t, node_id, selector, profile, data, length);
    });
}
MDIF_API uint32_t mdif_LinkGetLinkProfiles(mdif_link* link, uint32_t node_id, uint32_t selector, uint32_t profile,
                                           void* data, int32_t* length) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetLinkProfiles(t, node_id, selector, profile, data, length);
    });
}
MDIF_API uint32_t mdif_GetPhyControl(uint32_t words[9]) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetPhyControl(t, words);
    });
}
MDIF_API uint32_t mdif_LinkGetPhyControl(mdif_link* link, uint32_t words[9]) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetPhyControl(t, words);
    });
}
MDIF_API uint32_t mdif_ReadPHYRate(get_moca_phy* phy) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::ReadPHYRate(t, phy);
    });
}
MDIF_API uint32_t mdif_LinkReadPHYRate(mdif_link* link, get_moca_phy* phy) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::ReadPHYRate(t, phy);
    });
}
MDIF_API uint32_t mdif_GetAllStats(void* stats992) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetAllStats(t, stats992);
    });
}
MDIF_API uint32_t mdif_LinkGetAllStats(mdif_link* link, void* stats992) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetAllStats(t, stats992);
    });
}
MDIF_API uint32_t mdif_GetFreqOffset(uint32_t argument, uint32_t* offset) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetFreqOffset(t, argument, offset);
    });
}
MDIF_API uint32_t mdif_LinkGetFreqOffset(mdif_link* link, uint32_t argument, uint32_t* offset) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetFreqOffset(t, argument, offset);
    });
}
MDIF_API uint32_t mdif_GetPowerState(uint32_t* count_and_words) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetPowerState(t, count_and_words);
    });
}
MDIF_API uint32_t mdif_LinkGetPowerState(mdif_link* link, uint32_t* count_and_words) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetPowerState(t, count_and_words);
    });
}
MDIF_API uint32_t mdif_GetRfCalibration(uint32_t* calibration) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetRfCalibration(t, calibration);
    });
}
MDIF_API uint32_t mdif_LinkGetRfCalibration(mdif_link* link, uint32_t* calibration) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetRfCalibration(t, calibration);
    });
}

// Control commands.
MDIF_API uint32_t mdif_Enable(void) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::Enable(t);
    });
}
MDIF_API uint32_t mdif_LinkEnable(mdif_link* link) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::Enable(t);
    });
}
MDIF_API uint32_t mdif_EnableWithPara(const enable_operation_request* wire_block) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::EnableWithPara(t, wire_block);
    });
}
MDIF_API uint32_t mdif_LinkEnableWithPara(mdif_link* link, const enable_operation_request* wire_block) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::EnableWithPara(t, wire_block);
    });
}
MDIF_API uint32_t mdif_Disable(void) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::Disable(t);
    });
}
MDIF_API uint32_t mdif_LinkDisable(mdif_link* link) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::Disable(t);
    });
}
MDIF_API uint32_t mdif_fwUpgrade(void) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::SendOnly(t, coax::mgmt::FwUpgrade);
    });
}
MDIF_API uint32_t mdif_LinkFwUpgrade(mdif_link* link) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::SendOnly(t, coax::mgmt::FwUpgrade);
    });
}
MDIF_API uint32_t mdif_setWdg(uint32_t value) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::setWdg(t, value);
    });
}
MDIF_API uint32_t mdif_LinkSetWdg(mdif_link* link, uint32_t value) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::setWdg(t, value);
    });
}
MDIF_API uint32_t mdif_ReclibrateRF(void) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::SendOnly(t, coax::mgmt::ReCalibrate);
    });
}
MDIF_API uint32_t mdif_LinkReclibrateRF(mdif_link* link) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::SendOnly(t, coax::mgmt::ReCalibrate);
    });
}
MDIF_API uint32_t mdif_ReCalibrateNova(void) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::SendOnly(t, coax::mgmt::ReCalibrate);
    });
}
MDIF_API uint32_t mdif_LinkReCalibrateNova(mdif_link* link) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::SendOnly(t, coax::mgmt::ReCalibrate);
    });
}
MDIF_API uint32_t mdif_ReqCfgRecovery(void) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::SendOnly(t, coax::mgmt::CfgRecovery);
    });
}
MDIF_API uint32_t mdif_LinkReqCfgRecovery(mdif_link* link) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::SendOnly(t, coax::mgmt::CfgRecovery);
    });
}
MDIF_API uint32_t mdif_SetContTx(int32_t a1, uint32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::SetContTx(t, a1, a2, a3, a4, a5, a6, a7);
    });
}
MDIF_API uint32_t mdif_LinkSetContTx(mdif_link* link, int32_t a1, uint32_t a2, int32_t a3, int32_t a4, int32_t a5,
                                     int32_t a6, int32_t a7) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::SetContTx(t, a1, a2, a3, a4, a5, a6, a7);
    });
}
MDIF_API uint32_t mdif_TxMode(int32_t a1, uint32_t a2) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::SetContTx(t, a1, a2, 0, 0, 1536, 6, 0);
    });
}
MDIF_API uint32_t mdif_LinkTxMode(mdif_link* link, int32_t a1, uint32_t a2) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::SetContTx(t, a1, a2, 0, 0, 1536, 6, 0);
    });
}
MDIF_API uint32_t mdif_CustSetContTx(int32_t a1, uint32_t a2, int32_t a3, int32_t a4) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::SetContTx(t, a1, a2, a3, 0, 1536, 6, a4);
    });
}
MDIF_API uint32_t mdif_LinkCustSetContTx(mdif_link* link, int32_t a1, uint32_t a2, int32_t a3, int32_t a4) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::SetContTx(t, a1, a2, a3, 0, 1536, 6, a4);
    });
}
MDIF_API uint32_t mdif_SetSpan(unsigned char f1, unsigned char f2, int32_t a3, int32_t a4, const char* mac) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::SetSpan(t, f1, f2, a3, a4, mac);
    });
}
MDIF_API uint32_t mdif_LinkSetSpan(mdif_link* link, unsigned char f1, unsigned char f2, int32_t a3, int32_t a4,
                                   const char* mac) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::SetSpan(t, f1, f2, a3, a4, mac);
    });
}
MDIF_API uint32_t mdif_FrequencyControl(uint32_t frequency, int32_t first, int32_t last, const char* mac) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::FrequencyControl(t, frequency, first, last, mac);
    });
}
MDIF_API uint32_t mdif_LinkFrequencyControl(mdif_link* link, uint32_t frequency, int32_t first, int32_t last,
                                            const char* mac) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::FrequencyControl(t, frequency, first, last, mac);
    });
}

// The enable-parameter block.
MDIF_API uint32_t mdif_GetEnableParam(enable_operation_request* block) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::GetEnableParam(t, block);
    });
}
MDIF_API uint32_t mdif_LinkGetEnableParam(mdif_link* link, enable_operation_request* block) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::GetEnableParam(t, block);
    });
}
MDIF_API bool mdif_EnableGetParams(enable_operation_request* block, const char** password) {
    return guarded(false, [&] {
        const Target t = defaultTarget();
        return cmd::EnableGetParams(t, block, password);
    });
}
MDIF_API bool mdif_LinkEnableGetParams(mdif_link* link, enable_operation_request* block, const char** password) {
    return guarded(false, [&] {
        const Target t = target(link);
        return cmd::EnableGetParams(t, block, password);
    });
}
MDIF_API void mdif_EnableInit(void) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableInit(t);
    });
}
MDIF_API void mdif_LinkEnableInit(mdif_link* link) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableInit(t);
    });
}
MDIF_API void mdif_EnableSetMacAddress(const char* mac) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetMacAddress(t, mac);
    });
}
MDIF_API void mdif_LinkEnableSetMacAddress(mdif_link* link, const char* mac) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetMacAddress(t, mac);
    });
}
MDIF_API void mdif_EnableSetTxQam256(bool on) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetTxQam256(t, on);
    });
}
MDIF_API void mdif_LinkEnableSetTxQam256(mdif_link* link, bool on) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetTxQam256(t, on);
    });
}
MDIF_API void mdif_EnableSetBeaconBackoff(int value) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetBeaconBackoff(t, value);
    });
}
MDIF_API void mdif_LinkEnableSetBeaconBackoff(mdif_link* link, int value) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetBeaconBackoff(t, value);
    });
}
MDIF_API void mdif_EnableSetLof(int mhz) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetLof(t, mhz);
    });
}
MDIF_API void mdif_LinkEnableSetLof(mdif_link* link, int mhz) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetLof(t, mhz);
    });
}
MDIF_API void mdif_EnableSetScan(uint32_t mask) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetScan(t, mask);
    });
}
MDIF_API void mdif_LinkEnableSetScan(mdif_link* link, uint32_t mask) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetScan(t, mask);
    });
}
MDIF_API void mdif_EnableSetPlan(uint32_t mask) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetPlan(t, mask);
    });
}
MDIF_API void mdif_LinkEnableSetPlan(mdif_link* link, uint32_t mask) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetPlan(t, mask);
    });
}
MDIF_API bool mdif_EnableSetBand(int lof, int first, int last, uint32_t step) {
    return guarded(false, [&] {
        const Target t = defaultTarget();
        return cmd::EnableSetBand(t, lof, first, last, step);
    });
}
MDIF_API bool mdif_LinkEnableSetBand(mdif_link* link, int lof, int first, int last, uint32_t step) {
    return guarded(false, [&] {
        const Target t = target(link);
        return cmd::EnableSetBand(t, lof, first, last, step);
    });
}
MDIF_API void mdif_EnableSetOffsetMask(uint32_t mask) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetOffsetMask(t, mask);
    });
}
MDIF_API void mdif_LinkEnableSetOffsetMask(mdif_link* link, uint32_t mask) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetOffsetMask(t, mask);
    });
}
MDIF_API void mdif_EnableSetConstantPower(bool on) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetConstantPower(t, on);
    });
}
MDIF_API void mdif_LinkEnableSetConstantPower(mdif_link* link, bool on) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetConstantPower(t, on);
    });
}
MDIF_API void mdif_EnableSetMaxPower(int value) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetMaxPower(t, value);
    });
}
MDIF_API void mdif_LinkEnableSetMaxPower(mdif_link* link, int value) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetMaxPower(t, value);
    });
}
MDIF_API void mdif_EnableSetDigOffset(int value) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetDigOffset(t, value);
    });
}
MDIF_API void mdif_LinkEnableSetDigOffset(mdif_link* link, int value) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetDigOffset(t, value);
    });
}
MDIF_API void mdif_EnableSetMode(eMoca_PreferredNC mode) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetMode(t, mode);
    });
}
MDIF_API void mdif_LinkEnableSetMode(mdif_link* link, eMoca_PreferredNC mode) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetMode(t, mode);
    });
}
MDIF_API bool mdif_EnableSetPassword(const char* password) {
    return guarded(false, [&] {
        const Target t = defaultTarget();
        return cmd::EnableSetPassword(t, password);
    });
}
MDIF_API bool mdif_LinkEnableSetPassword(mdif_link* link, const char* password) {
    return guarded(false, [&] {
        const Target t = target(link);
        return cmd::EnableSetPassword(t, password);
    });
}
MDIF_API bool mdif_EnableSetMocaMode(int mode) {
    return guarded(false, [&] {
        const Target t = defaultTarget();
        return cmd::EnableSetMocaMode(t, mode);
    });
}
MDIF_API bool mdif_LinkEnableSetMocaMode(mdif_link* link, int mode) {
    return guarded(false, [&] {
        const Target t = target(link);
        return cmd::EnableSetMocaMode(t, mode);
    });
}
MDIF_API void mdif_EnableSetUpdateLof(int value) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetUpdateLof(t, value);
    });
}
MDIF_API void mdif_LinkEnableSetUpdateLof(mdif_link* link, int value) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetUpdateLof(t, value);
    });
}
MDIF_API void mdif_EnableSetPerMode(int value) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetPerMode(t, value);
    });
}
MDIF_API void mdif_LinkEnableSetPerMode(mdif_link* link, int value) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetPerMode(t, value);
    });
}
MDIF_API void mdif_EnableSetPolicing(int value) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetPolicing(t, value);
    });
}
MDIF_API void mdif_LinkEnableSetPolicing(mdif_link* link, int value) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetPolicing(t, value);
    });
}
MDIF_API void mdif_EnableSetUpdateNvm(int value) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetUpdateNvm(t, value);
    });
}
MDIF_API void mdif_LinkEnableSetUpdateNvm(mdif_link* link, int value) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetUpdateNvm(t, value);
    });
}
MDIF_API void mdif_EnableSetAttachId(int value) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetAttachId(t, value);
    });
}
MDIF_API void mdif_LinkEnableSetAttachId(mdif_link* link, int value) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetAttachId(t, value);
    });
}
MDIF_API void mdif_EnableSetListen(int first, int second) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetListen(t, first, second);
    });
}
MDIF_API void mdif_LinkEnableSetListen(mdif_link* link, int first, int second) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetListen(t, first, second);
    });
}
MDIF_API void mdif_EnableSetDualMap(int value) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetDualMap(t, value);
    });
}
MDIF_API void mdif_LinkEnableSetDualMap(mdif_link* link, int value) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetDualMap(t, value);
    });
}
MDIF_API void mdif_EnableSetUpdateToFlash(bool update) {
    guardedVoid([&] {
        const Target t = defaultTarget();
        cmd::EnableSetUpdateToFlash(t, update);
    });
}
MDIF_API void mdif_LinkEnableSetUpdateToFlash(mdif_link* link, bool update) {
    guardedVoid([&] {
        const Target t = target(link);
        cmd::EnableSetUpdateToFlash(t, update);
    });
}

// The block's flash copy and its markers.
MDIF_API uint32_t mdif_EnableInitWithEnaParamsOnFlash(void) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::EnableInitWithEnaParamsOnFlash(t);
    });
}
MDIF_API uint32_t mdif_LinkEnableInitWithEnaParamsOnFlash(mdif_link* link) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::EnableInitWithEnaParamsOnFlash(t);
    });
}
MDIF_API uint32_t mdif_EnableSetFactoryOnFlash(char* mac, int serial) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::EnableSetFactoryOnFlash(t, mac, serial);
    });
}
MDIF_API uint32_t mdif_LinkEnableSetFactoryOnFlash(mdif_link* link, char* mac, int serial) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::EnableSetFactoryOnFlash(t, mac, serial);
    });
}
MDIF_API uint32_t mdif_EnableSetMacOnFlash(char* mac, int value) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::EnableSetMacOnFlash(t, mac, value);
    });
}
MDIF_API uint32_t mdif_LinkEnableSetMacOnFlash(mdif_link* link, char* mac, int value) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::EnableSetMacOnFlash(t, mac, value);
    });
}
MDIF_API uint32_t mdif_EnableCheckMacOnFlash(uint8_t mac[6], int* flags) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = defaultTarget();
        return cmd::EnableCheckMacOnFlash(t, mac, flags);
    });
}
MDIF_API uint32_t mdif_LinkEnableCheckMacOnFlash(mdif_link* link, uint8_t mac[6], int* flags) {
    return guarded(MDIF_UNKNOWN, [&] {
        const Target t = target(link);
        return cmd::EnableCheckMacOnFlash(t, mac, flags);
    });
}
MDIF_API uint8_t mdif_SetFactoryCfg(bool on) {
    return guarded(0, [&] {
        const Target t = defaultTarget();
        return cmd::SetFactoryCfg(t, on);
    });
}
MDIF_API uint8_t mdif_LinkSetFactoryCfg(mdif_link* link, bool on) {
    return guarded(0, [&] {
        const Target t = target(link);
        return cmd::SetFactoryCfg(t, on);
    });
}
MDIF_API uint8_t mdif_GetFactoryCfg(bool on) {
    return guarded(0, [&] {
        const Target t = defaultTarget();
        return cmd::GetFactoryCfg(t, on);
    });
}
MDIF_API uint8_t mdif_LinkGetFactoryCfg(mdif_link* link, bool on) {
    return guarded(0, [&] {
        const Target t = target(link);
        return cmd::GetFactoryCfg(t, on);
    });
}
MDIF_API uint8_t mdif_SetMocaBand(int band) {
    return guarded(0, [&] {
        const Target t = defaultTarget();
        return cmd::SetMocaBand(t, band);
    });
}
MDIF_API uint8_t mdif_LinkSetMocaBand(mdif_link* link, int band) {
    return guarded(0, [&] {
        const Target t = target(link);
        return cmd::SetMocaBand(t, band);
    });
}

}  // extern "C"
