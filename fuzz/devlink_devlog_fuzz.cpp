// The adapter's text and log frames: the format text comes from the
// adapter, so every byte of it is hostile input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <array>
#include <span>
#include <string_view>

#include "device_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> frame(data, size);
    devlink::formatDevLog(frame, size % 2 == 0);
    devlink::formatDevText(frame, size % 2 == 1);
    if (size >= 16) {
        std::array<std::uint32_t, 4> args{};
        std::memcpy(args.data(), data, 16);
        devlink::expandDeviceFormat(std::string_view(reinterpret_cast<const char*>(data + 16), size - 16), args);
    }
    return 0;
}
