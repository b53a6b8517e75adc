// What a change did to the coax network: its link, node count and
// coordinator before the change and once the network has had time to form
// again. A change whose settings the other adapters do not share (privacy,
// password, channel) leaves this adapter alone on the coax while the
// adapter itself reports success; this is where that shows.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "adapterops.hpp"

namespace adapterops {

struct NetworkShape {
    bool linkUp = false;
    unsigned nodes = 0;  // nodes in the network, this adapter included
    unsigned ncNodeId = 0;
};

// One MAC-control read; nullopt when it fails.
std::optional<NetworkShape> readNetworkShape(Link link = nullptr);

struct NetworkVerdict {
    NetworkShape before;
    std::optional<NetworkShape> after;  // nullopt: the adapter did not answer the last read
    bool waitedInFull = false;  // the network was not back when the wait ended
    // Nodes that were in the network before and are not now.
    unsigned nodesLeft() const;
    unsigned nodesJoined() const;
    // The link was up and is down, or nodes left: the change cut the
    // adapter off from some or all of its network.
    bool cutOff() const;
    // One line for people: what changed, or that nothing did.
    std::string summary() const;
};

// Reads the network until it has its link and at least its nodes of
// `before` again, `wait` has passed (zero: no limit) or stop() says so;
// a read every `every`. stillForming is called once when the first read
// finds the network not yet back.
NetworkVerdict settleNetwork(const NetworkShape& before, std::chrono::milliseconds wait,
                             const std::function<bool()>& stop, const std::function<void()>& stillForming = {},
                             Link link = nullptr, std::chrono::milliseconds every = std::chrono::milliseconds(250));

}  // namespace adapterops
