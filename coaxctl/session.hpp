// Finding the adapter and holding the management link for one command.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace coaxctl {

// Interfaces an adapter can sit behind: Ethernet link type, not loopback,
// not the any-device or other pseudo-devices; in libpcap's order.
std::vector<std::string> ethernetInterfaces(std::string* error);

class Session {
public:
    // Attaches to the named interface, or to the first Ethernet interface on
    // which an adapter answers. On failure returns nullopt and one line that
    // names the cause and the fix.
    static std::optional<Session> open(const std::string& interface, std::string* failure);
    Session(Session&& other) noexcept : interface_(std::move(other.interface_)) { other.interface_.clear(); }
    Session& operator=(Session&&) = delete;
    ~Session();

    const std::string& interface() const { return interface_; }

private:
    explicit Session(std::string interface) : interface_(std::move(interface)) {}
    std::string interface_;
};

// The one line that explains a failed command result on an interface.
std::string explainResult(const std::string& interface, unsigned result);

}  // namespace coaxctl
