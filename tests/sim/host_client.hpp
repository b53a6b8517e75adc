// A bare host on the other end of the cable: raw management frames through
// the capture library, independent of the device library.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frames.hpp"

namespace simtest {

class HostClient {
public:
    // Captures management frames sent to the host address on iface.
    static std::unique_ptr<HostClient> open(const std::string& iface, std::string* error);
    ~HostClient();
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    bool send(std::span<const std::uint8_t> frame);
    // The next frame, or nothing once timeout has passed.
    std::optional<Frame> receive(std::chrono::milliseconds timeout);

private:
    struct Impl;
    explicit HostClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace simtest
