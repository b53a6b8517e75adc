// Every command of the C interface, run on a given target. The classic
// exports run them on the default link; the mdif_Link* exports on a handle.
#pragma once

#include <cstdint>

#include "link.hpp"

namespace devlink::cmd {

// Status queries.
std::uint32_t GetVersion(const Target& t, get_version_info* info);
std::uint32_t GetMacControl(const Target& t, get_mac_ctrl* ctrl);
std::uint32_t GetFullMeshRate(const Target& t, std::uint32_t nodeMask, get_fmr2* fmr);
std::uint32_t GetLinkProfiles(const Target& t, std::uint32_t nodeId, std::uint32_t selector, std::uint32_t profile,
                              void* data, std::int32_t* length);
std::uint32_t GetPhyControl(const Target& t, std::uint32_t words[9]);
std::uint32_t ReadPHYRate(const Target& t, get_moca_phy* phy);
std::uint32_t GetAllStats(const Target& t, void* stats);
std::uint32_t GetFreqOffset(const Target& t, std::uint32_t argument, std::uint32_t* offset);
std::uint32_t GetPowerState(const Target& t, std::uint32_t* countAndWords);
std::uint32_t GetRfCalibration(const Target& t, std::uint32_t* calibration);

// Control commands.
std::uint32_t Enable(const Target& t);
std::uint32_t EnableWithPara(const Target& t, const enable_operation_request* wireBlock);
std::uint32_t Disable(const Target& t);
std::uint32_t SendOnly(const Target& t, std::uint16_t ctrl);
std::uint32_t setWdg(const Target& t, std::uint32_t value);
std::uint32_t SetContTx(const Target& t, std::int32_t a1, std::uint32_t a2, std::int32_t a3, std::int32_t a4,
                        std::int32_t a5, std::int32_t a6, std::int32_t a7);
std::uint32_t SetSpan(const Target& t, unsigned char f1, unsigned char f2, std::int32_t a3, std::int32_t a4,
                      const char* mac);
std::uint32_t FrequencyControl(const Target& t, std::uint32_t frequency, std::int32_t first, std::int32_t last,
                               const char* mac);

// The enable-parameter block.
std::uint32_t GetEnableParam(const Target& t, enable_operation_request* block);
bool EnableGetParams(const Target& t, enable_operation_request* block, const char** password);
void EnableInit(const Target& t);
void EnableSetMacAddress(const Target& t, const char* mac);
void EnableSetTxQam256(const Target& t, bool on);
void EnableSetBeaconBackoff(const Target& t, int value);
void EnableSetLof(const Target& t, int mhz);
void EnableSetScan(const Target& t, std::uint32_t mask);
void EnableSetPlan(const Target& t, std::uint32_t mask);
bool EnableSetBand(const Target& t, int lof, int first, int last, std::uint32_t step);
void EnableSetOffsetMask(const Target& t, std::uint32_t mask);
void EnableSetConstantPower(const Target& t, bool on);
void EnableSetMaxPower(const Target& t, int value);
void EnableSetDigOffset(const Target& t, int value);
void EnableSetMode(const Target& t, eMoca_PreferredNC mode);
bool EnableSetPassword(const Target& t, const char* password);
bool EnableSetMocaMode(const Target& t, int mode);
void EnableSetUpdateLof(const Target& t, int value);
void EnableSetPerMode(const Target& t, int value);
void EnableSetPolicing(const Target& t, int value);
void EnableSetUpdateNvm(const Target& t, int value);
void EnableSetAttachId(const Target& t, int value);
void EnableSetListen(const Target& t, int first, int second);
void EnableSetDualMap(const Target& t, int value);
void EnableSetUpdateToFlash(const Target& t, bool update);

// The block's flash copy and its markers.
std::uint32_t EnableInitWithEnaParamsOnFlash(const Target& t);
std::uint32_t EnableSetFactoryOnFlash(const Target& t, char* mac, int serial);
std::uint32_t EnableSetMacOnFlash(const Target& t, char* mac, int value);
std::uint32_t EnableCheckMacOnFlash(const Target& t, std::uint8_t mac[6], int* flags);
std::uint8_t SetFactoryCfg(const Target& t, bool on);
std::uint8_t GetFactoryCfg(const Target& t, bool on);
std::uint8_t SetMocaBand(const Target& t, int band);

}  // namespace devlink::cmd
