#include "network_check.hpp"

#include <thread>

namespace adapterops {
namespace {

using Clock = std::chrono::steady_clock;

std::string nodesText(unsigned n) { return std::to_string(n) + (n == 1 ? " node" : " nodes"); }

std::string shapeText(const NetworkShape& s) {
    if (!s.linkUp) return "link down";
    return nodesText(s.nodes) + ", coordinator node " + std::to_string(s.ncNodeId);
}

bool isBack(const NetworkShape& before, const NetworkShape& now) {
    return (now.linkUp || !before.linkUp) && now.nodes >= before.nodes;
}

}  // namespace

std::optional<NetworkShape> readNetworkShape(Link link) {
    get_mac_ctrl mac{};
    if (readMacControl(mac, link) != 0) return std::nullopt;
    const NetworkSnapshot snapshot = snapshotOf(mac);
    NetworkShape shape;
    shape.linkUp = snapshot.linkUp;
    shape.nodes = snapshot.linkUp ? static_cast<unsigned>(snapshot.nodes.size()) : 0;
    shape.ncNodeId = snapshot.ncNodeId;
    return shape;
}

unsigned NetworkVerdict::nodesLeft() const {
    const unsigned now = after ? after->nodes : 0;
    return before.nodes > now ? before.nodes - now : 0;
}

unsigned NetworkVerdict::nodesJoined() const {
    const unsigned now = after ? after->nodes : 0;
    return now > before.nodes ? now - before.nodes : 0;
}

bool NetworkVerdict::cutOff() const {
    if (!after) return false;  // not known: said, but not judged
    return (before.linkUp && !after->linkUp) || nodesLeft() > 0;
}

std::string NetworkVerdict::summary() const {
    if (!after) return "the adapter did not answer the network read after the change";
    const NetworkShape& now = *after;
    if (before.linkUp && !now.linkUp)
        return "the coax link is down after the change (before: " + shapeText(before) + ")";
    std::string text;
    if (const unsigned left = nodesLeft(); left > 0)
        text = nodesText(left) + " left the network after the change (" + std::to_string(before.nodes) + " before, " +
               std::to_string(now.nodes) + " now)";
    else if (const unsigned joined = nodesJoined(); joined > 0)
        text = nodesText(joined) + " joined the network after the change (" + std::to_string(before.nodes) +
               " before, " + std::to_string(now.nodes) + " now)";
    else if (!before.linkUp && now.linkUp) text = "the coax link is up after the change: " + shapeText(now);
    else if (!now.linkUp) return "the coax link is down, as it was before the change";
    if (now.ncNodeId != before.ncNodeId && before.linkUp)
        text += std::string(text.empty() ? "the network coordinator" : "; the coordinator") + " moved from node " +
                std::to_string(before.ncNodeId) + " to node " + std::to_string(now.ncNodeId);
    if (text.empty()) text = "the network is as before: " + shapeText(now);
    return text;
}

NetworkVerdict settleNetwork(const NetworkShape& before, std::chrono::milliseconds wait,
                             const std::function<bool()>& stop, const std::function<void()>& stillForming, Link link,
                             std::chrono::milliseconds every) {
    NetworkVerdict verdict;
    verdict.before = before;
    const auto until = Clock::now() + wait;
    for (bool first = true;; first = false) {
        verdict.after = readNetworkShape(link);
        if (verdict.after && isBack(before, *verdict.after)) return verdict;
        if (first && stillForming) stillForming();
        if ((wait.count() > 0 && Clock::now() + every > until) || (stop && stop())) break;
        std::this_thread::sleep_for(every);
        if (stop && stop()) break;
    }
    verdict.waitedInFull = true;
    return verdict;
}

}  // namespace adapterops
