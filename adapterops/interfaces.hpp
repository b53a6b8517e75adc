// The network interfaces an adapter can sit behind, and the right to
// capture on them: listed once for the window and the command-line tool.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace adapterops {

struct AdapterInterface {
    std::string name;
    std::string description;  // empty when the capture library has none
};

// Ethernet interfaces in the capture library's order: no loopback, no "any"
// or other pseudo-devices. Empty, with the capture library's reason in
// *error, when it could not list at all.
std::vector<AdapterInterface> ethernetInterfaces(std::string* error = nullptr);

// True when the kernel reports an Ethernet hardware type for the interface
// in this process's network namespace.
bool isEthernet(const std::string& name);

// The kernel's flags of the interface (IFF_UP, IFF_RUNNING, …); nullopt
// when there is no interface of that name in this network namespace.
std::optional<unsigned> interfaceFlags(const std::string& name);

// How this process reaches the wire: with a capture of its own (it opened a
// packet socket, as a capture does, and closed it), through the capture
// helper (the helper is installed with CAP_NET_RAW and this user may run
// it), or not at all. On None *why holds the reasons.
enum class CaptureAccess { Own, Helper, None };
CaptureAccess captureAccess(std::string* why = nullptr);

// Whether this process may capture, on its own or through the helper.
inline bool mayCapture(std::string* why = nullptr) { return captureAccess(why) != CaptureAccess::None; }

// The capture helper the libraries would start.
std::string captureHelperPath();

// What gives the program at programPath the right to capture, asking for no
// more than it needs: membership of the coax group for a program the
// packages installed (its members may run the capture helper, which alone
// holds the capability), else the one capability, CAP_NET_RAW, on the
// program's file.
std::string captureGrantCommand(const std::string& programPath);

}  // namespace adapterops
