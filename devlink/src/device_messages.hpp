// Text of the adapter's own frames (DevText and DevLog) and the dispatch of
// received frames by control field. Pure functions over the captured bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace devlink {

enum class FrameKind { Response, Notify, DevText, DevLog, BootReq, Unknown };

FrameKind classifyCtrl(std::uint16_t ctrl);

// Category name of a DevLog record by its index byte.
const char* devLogCategory(std::uint8_t index);

// Expands an adapter-supplied format with its four 32-bit argument words.
// Only integer conversions (d i u o x X, with flags, width, precision and the
// h/hh/l length modifiers) take arguments; anything else, and every
// conversion after the fourth, stands as literal text. The adapter's text
// can therefore never make us read memory it did not send.
std::string expandDeviceFormat(std::string_view format, const std::array<std::uint32_t, 4>& args);

// The log line of a DevText frame; anyDevice adds the sender's address.
std::string formatDevText(std::span<const std::uint8_t> frame, bool anyDevice);
// The log line of a DevLog frame; anyDevice adds the sender's address.
std::string formatDevLog(std::span<const std::uint8_t> frame, bool anyDevice);

// Lines are cut to what a 1024-byte buffer holds.
constexpr std::size_t kMaxLineLength = 1023;

}  // namespace devlink
