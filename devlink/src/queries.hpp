// Decoders of the status records: result data (big-endian, as the adapter
// sends it) into the caller's host-order records.
#pragma once

#include <cstdint>
#include <span>

#include "coax/status_records.hpp"
#include "devlink/mdif.h"

namespace devlink {

constexpr std::size_t kVersionDataSize = coax::status_records::version::Size;
constexpr std::size_t kMacControlDataSize = coax::status_records::mac_control::Size;
constexpr std::size_t kMaxNodes = coax::status_records::mac_control::MaxNodes;

// Writes bytes 0..59 of info; bytes 60..95 are the caller's.
void decodeVersion(std::span<const std::uint8_t, kVersionDataSize> data, get_version_info& info);
// Converts the header and the first node_count entries (at most 16); the
// entries beyond stay as received.
void decodeMacControl(std::span<const std::uint8_t, kMacControlDataSize> data, get_mac_ctrl& ctrl);
// Bytes of MAC-control result data that hold the record's header and the
// entries its node count announces (at most 16 of them).
std::size_t macControlLength(std::span<const std::uint8_t> data);

}  // namespace devlink
