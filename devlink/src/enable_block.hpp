// The process-wide enable-parameter block: the 80-byte record the adapter
// runs its network with, kept in wire order, and the operations shared by
// the setters, the flash functions and the enable commands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "devlink/mdif.h"

namespace devlink {

constexpr std::size_t kBlockSize = 80;
using WireBlock = std::array<std::uint8_t, kBlockSize>;

// Field offsets of the block.
namespace block {
constexpr std::size_t MacAddress = 0, TxQam256 = 6, BeaconBackoff = 7, Lof = 8, ScanMask = 12, Plan = 16,
                      OffsetMask = 20, ConstantPower = 28, MaxPower = 32, DigOffset = 34, Mode = 36,
                      PasswordEnabled = 40, Password = 44, PasswordSize = 18, MocaMode = 62, UpdateLof = 63,
                      PerMode = 64, Policing = 65, UpdateNvm = 66, AttachId = 67, Listen1 = 68, Listen2 = 70,
                      DualMap = 72, UpdateToFlash = 73, FactoryCfg = 74, MocaBand = 76;
constexpr std::uint8_t FactoryMarker = 0xac;
constexpr std::uint8_t CheckMarker = 0x64;
constexpr std::uint8_t BandE = 3;
}  // namespace block

struct EnableState {
    WireBlock enableBlock{};
    bool enableBlockReady = false;
    std::string storedPassword;
    int factorySerialLevel = 0;
    int macOverridePos = 5;
};

// The one block of the process.
EnableState& enableState();

// Converts a record in place between wire and host order; twice restores it.
void SwapEnableBlock(std::uint8_t* record);
// Colon-separated hex groups into six octets (missing groups stay 0).
void ParseMacText(const char* text, std::uint8_t* out6);
// The channel mask of first..last in steps of step MHz for a band; the
// caller has checked the range.
std::uint32_t channelMask(int first, int last, std::uint32_t step, bool bandE);

// Reads the adapter's block (op 26) or its flash copy (op 28) into out, in
// host order; out is untouched unless the status is 0.
std::uint32_t ReadEnableBlock(std::uint32_t opId, enable_operation_request& out);
// Sends the current block in an EnableOp exchange (no readiness check).
std::uint32_t writeEnableBlock();

}  // namespace devlink
