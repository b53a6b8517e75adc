// The process-wide enable-parameter block: the 80-byte record the adapter
// runs its network with, kept in wire order, and the operations shared by
// the setters, the flash functions and the enable commands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "coax/enable_block.hpp"
#include "devlink/mdif.h"

namespace devlink {

constexpr std::size_t kBlockSize = coax::enable_block::Size;
using WireBlock = std::array<std::uint8_t, kBlockSize>;

// Field offsets of the block.
namespace block = coax::enable_block;

struct EnableState {
    WireBlock enableBlock{};
    bool enableBlockReady = false;
    std::string storedPassword;
    int factorySerialLevel = 0;
    int macOverridePos = 5;
};

// The block of the process's default link.
EnableState& enableState();

class mdif;

// Converts a record in place between wire and host order; twice restores it.
void SwapEnableBlock(std::uint8_t* record);
// Colon-separated hex groups into six octets (missing groups stay 0).
void ParseMacText(const char* text, std::uint8_t* out6);
// The channel mask of first..last in steps of step MHz for a band; the
// caller has checked the range.
std::uint32_t channelMask(int first, int last, std::uint32_t step, bool bandE);

// Reads the adapter's block (op 26) or its flash copy (op 28) into out, in
// host order; out is untouched unless the status is 0.
// NotAttached without a link.
std::uint32_t ReadEnableBlock(mdif* link, std::uint32_t opId, enable_operation_request& out);
// Sends the block in an EnableOp exchange (no readiness check).
std::uint32_t writeEnableBlock(mdif* link, const EnableState& state);

}  // namespace devlink
