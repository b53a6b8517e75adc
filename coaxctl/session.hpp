// Finding the adapter and holding the management link for one command.
#pragma once

#include <optional>
#include <string>

#include "commands.hpp"

namespace coaxctl {

class Session {
public:
    // Attaches to the named interface, or to the one Ethernet interface on
    // which an adapter answers the search (discover.hpp). On failure returns
    // nullopt and the cause with its fix.
    static std::optional<Session> open(const std::string& interface, Failure* failure);
    Session(Session&& other) noexcept : interface_(std::move(other.interface_)) { other.interface_.clear(); }
    Session& operator=(Session&&) = delete;
    ~Session();

    const std::string& interface() const { return interface_; }

private:
    explicit Session(std::string interface) : interface_(std::move(interface)) {}
    std::string interface_;
};

// Makes the device library ready for mdif_Attach (done by Session::open).
void initDeviceLink();

// The interface to use: the one named, else the one on which the search
// finds a running adapter. nullopt and the cause when there is none (or
// more than one to choose from).
std::optional<std::string> findInterface(const std::string& interface, Failure* failure);

// The command that gives this program the right to capture.
std::string captureGrantCommand();

// Why a command failed on an interface, from its result code.
Failure explainResult(const std::string& interface, unsigned result);
// Why the library could not attach to an interface, from what it said.
Failure explainOpenFailure(const std::string& interface, const std::string& libraryText);

}  // namespace coaxctl
