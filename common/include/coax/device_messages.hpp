// Frames the adapter sends on its own, after the 24-byte management header:
// DevText (ctrl 0xfffd), a code and a line of text, and DevLog (ctrl
// 0xfffc), a 128-byte record with a printf-style format the host expands
// with four argument words. Read and written through coax/bytes.hpp at the
// offsets below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace coax::device_messages {

// DevText: code (big-endian), then the text up to its NUL or the frame's end.
struct DevTextLayout {
    std::uint8_t header[24];
    std::uint8_t code[4];
    std::uint8_t text[1];  // runs to the end of the frame
};
constexpr std::size_t TextCode = offsetof(DevTextLayout, code);
constexpr std::size_t Text = offsetof(DevTextLayout, text);

// DevLog: code (big-endian), the format and its NUL, the category index, the
// four argument words least significant byte first, the adapter's uptime in
// seconds (big-endian).
struct DevLogLayout {
    std::uint8_t header[24];
    std::uint8_t code[4];
    std::uint8_t format[79];
    std::uint8_t category[1];
    std::uint8_t args[4][4];
    std::uint8_t uptime[4];
};
constexpr std::size_t LogCode = offsetof(DevLogLayout, code);
constexpr std::size_t LogFormat = offsetof(DevLogLayout, format);
constexpr std::size_t LogFormatEnd = LogFormat + sizeof(DevLogLayout::format);  // the category follows
constexpr std::size_t LogMaxFormat = sizeof(DevLogLayout::format) - 1;  // room for the NUL
constexpr std::size_t LogCategory = offsetof(DevLogLayout, category);
constexpr std::size_t LogArgs = offsetof(DevLogLayout, args);
constexpr std::size_t LogArgCount = 4;
constexpr std::size_t LogUptime = offsetof(DevLogLayout, uptime);
constexpr std::size_t LogFrameSize = sizeof(DevLogLayout);

static_assert(LogCategory == 107 && LogArgs == 108 && LogUptime == 124 && LogFrameSize == 128,
              "the DevLog record as the adapter sends it");

}  // namespace coax::device_messages
