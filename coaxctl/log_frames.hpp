// What coaxctl log makes of one frame it captures: the adapter's text and
// log lines, boot requests and notifications. Pure, so that it is tried on
// any bytes without a network.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace coaxctl {

struct LogMessage {
    const char* kind = nullptr;  // "text", "log", "boot_request", "notify"; null: not a message of the adapter
    std::string text;
};

LogMessage describeLogFrame(std::span<const std::uint8_t> frame);

}  // namespace coaxctl
