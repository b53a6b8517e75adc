// Management frames as a bare host builds and reads them, for the
// simulator's tests: independent of the device library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"

namespace simtest {

using Frame = std::vector<std::uint8_t>;

// A request: header, then op_id when given, then the argument or payload
// bytes.
inline Frame hostRequest(std::uint16_t ctrl, std::uint8_t dstNode, std::uint32_t seq,
                         std::optional<std::uint32_t> opId = std::nullopt, std::span<const std::uint8_t> args = {}) {
    const std::size_t payload = (opId ? 4 : 0) + args.size();
    Frame f(coax::mgmt::kHeaderSize + payload);
    coax::mgmt::fillHeader(f, dstNode, coax::mgmt::kHostNode, ctrl, seq, static_cast<std::uint16_t>(payload));
    coax::Writer w(f);
    if (opId) w.be32(coax::mgmt::kOpId, *opId);
    w.bytes(opId ? coax::mgmt::kArgs : coax::mgmt::kHeaderSize, args);
    return f;
}

inline Frame hostRequest(std::uint16_t ctrl, std::uint8_t dstNode, std::uint32_t seq, std::optional<std::uint32_t> opId,
                         std::initializer_list<std::uint8_t> args) {
    return hostRequest(ctrl, dstNode, seq, opId, std::span<const std::uint8_t>(args.begin(), args.size()));
}

inline std::uint32_t be32(const Frame& f, std::size_t off) { return coax::Reader(f).be32(off); }
inline std::uint16_t be16(const Frame& f, std::size_t off) { return coax::Reader(f).be16(off); }
// The status word of an answer.
inline std::int32_t status(const Frame& f) { return static_cast<std::int32_t>(be32(f, coax::mgmt::kStatus)); }

}  // namespace simtest
