// Frames the adapter sends on its own: text lines, log records,
// notifications, boot requests, and arbitrary frames for odd cases.
// Pure builders; the agent sends what they return.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace coaxsim {

using Frame = std::vector<std::uint8_t>;

constexpr std::uint16_t kNotifyFirst = 0x0290;
constexpr std::uint16_t kNotifyLast = 0x029f;

struct DevLogRecord {
    std::uint32_t code = 0;
    std::string format;  // printf-style; cut to what the record holds (78 characters)
    std::uint8_t category = 0;  // index into the host's category names
    std::array<std::uint32_t, 4> args{};
    std::uint32_t uptimeSeconds = 0;
};

// Header from 02:00:00:0a:08:<srcNode> to the host, then payload.
Frame buildDeviceFrame(std::uint8_t srcNode, std::uint16_t ctrl, std::uint32_t seq,
                       std::span<const std::uint8_t> payload);

// DevText: code at 24 (big-endian), text and its NUL from 28.
Frame buildDevText(std::uint8_t srcNode, std::uint32_t seq, std::uint32_t code, std::string_view text);

// DevLog: 128 bytes; argument words least significant byte first, the
// other words big-endian.
Frame buildDevLog(std::uint8_t srcNode, std::uint32_t seq, const DevLogRecord& rec);

// Notify: ctrl as given (0x0290..0x029f for a real one) and a 532-byte
// payload, payload zero-padded or cut to that size.
Frame buildNotify(std::uint8_t srcNode, std::uint32_t seq, std::uint16_t ctrl, std::span<const std::uint8_t> payload);

// BootReq: header only.
Frame buildBootReq(std::uint8_t srcNode, std::uint32_t seq);

}  // namespace coaxsim
