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

namespace simtest {

using Frame = std::vector<std::uint8_t>;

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

// A request as the host builds it: header, then op_id when given, then the
// argument or payload bytes.
Frame hostRequest(std::uint16_t ctrl, std::uint8_t dstNode, std::uint32_t seq,
                  std::optional<std::uint32_t> opId = std::nullopt, std::span<const std::uint8_t> args = {});

}  // namespace simtest
