// Network rates: full-mesh-rate records, link profiles and the PHY rate of
// each node computed from them. The planning and arithmetic are pure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devlink/mdif.h"

namespace devlink {

// 0 no usable nodes, 1 MoCA 1.x (or local node / coordinator 1.x),
// 2 MoCA 2.0, 3 mixed.
int networkMode(const get_mac_ctrl& mac);

// The profile list read for a network mode.
std::vector<int> profileList(int mode);

struct ProfileRead {
    int position;  // index in the profile list
    int node;  // node id
    int profile;  // profile number q (the request carries 128 + q)
    int selector;
};

// Every link-profile read of a PHY-rate calculation, in the order made.
std::vector<ProfileRead> planProfileReads(const get_mac_ctrl& mac);

// Rate in bit/s of one link-profile read: data byte 15 is the cyclic
// prefix, bytes 36..291 the 512 four-bit bit-loading values.
std::uint32_t linkProfileRate(std::span<const std::uint8_t> data, int profile);

// Copies the full-mesh-rate records of a response into fmr, converting
// their numbers, and never beyond the 324-byte record: records that do not
// fit are left out and record_count says how many were stored.
void decodeFullMeshRate(std::span<const std::uint8_t> resultData, get_fmr2& fmr);

// Bytes of full-mesh-rate result data that hold the count and every record
// it announces; more than data.size() when the data ends before them.
std::size_t fullMeshRateLength(std::span<const std::uint8_t> data);

}  // namespace devlink
