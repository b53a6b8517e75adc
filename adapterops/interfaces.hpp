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

// The command that grants the program at programPath the right to capture.
std::string setcapCommand(const std::string& programPath);

}  // namespace adapterops
