// coaxctl monitor: one line per change of the coax network, until Ctrl-C.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"
#include "commands.hpp"
#include "devlink/mdif.h"
#include "session.hpp"

namespace coaxctl {
namespace {

using Clock = std::chrono::steady_clock;

struct Event {
    std::string event;
    Json node = nullptr, mac = nullptr, before = nullptr, after = nullptr;
    std::string text;
};

void emit(const Options& options, const std::string& interface, const Event& e) {
    if (options.json) {
        printJson({{"time", timestamp()},
                   {"interface", interface},
                   {"event", e.event},
                   {"node", e.node},
                   {"mac", e.mac},
                   {"before", e.before},
                   {"after", e.after}});
        return;
    }
    std::fprintf(out(), "%s %s\n", timestamp().c_str(), e.text.c_str());
    std::fflush(out());
}

Event describe(const adapterops::NetworkChange& c) {
    Event e{adapterops::changeName(c.kind), nullptr, nullptr, nullptr, nullptr, ""};
    const std::string mac = coax::mgmt::macText(c.mac);
    const std::string who = "node " + std::to_string(c.nodeId) + " (" + mac + ")";
    switch (c.kind) {
        case adapterops::NetworkChange::LinkUp: e.text = "link up"; break;
        case adapterops::NetworkChange::LinkDown: e.text = "link down"; break;
        case adapterops::NetworkChange::NodeJoined:
            e.node = c.nodeId, e.mac = mac, e.after = c.after;
            e.text = who + " joined, PHY rate " + std::to_string(c.after) + " Mbit/s";
            break;
        case adapterops::NetworkChange::NodeLeft:
            e.node = c.nodeId, e.mac = mac;
            e.text = who + " left";
            break;
        case adapterops::NetworkChange::CoordinatorMoved:
            e.node = c.nodeId, e.before = c.before, e.after = c.after;
            e.text = "coordinator moved from node " + std::to_string(c.before) + " to node " + std::to_string(c.after);
            break;
        case adapterops::NetworkChange::RateChanged:
            e.node = c.nodeId, e.mac = mac, e.before = c.before, e.after = c.after;
            e.text = who + " PHY rate " + std::to_string(c.before) + " -> " + std::to_string(c.after) + " Mbit/s";
            break;
    }
    return e;
}

// Sleeps for the interval in short steps, so that Ctrl-C ends the run at once.
}  // namespace

int runMonitor(const Options& options) {
    Failure failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    const std::string interface = session->interface();
    catchInterrupt();
    if (!options.json) std::fprintf(stderr, "coaxctl: watching the adapter on %s (Ctrl-C ends)\n", interface.c_str());

    std::optional<adapterops::NetworkSnapshot> reported;
    bool answering = true;
    while (!interrupted()) {
        get_mac_ctrl mac;
        unsigned r = adapterops::isAttached() ? adapterops::readMacControl(mac) : MDIF_NOT_ATTACHED;
        // A lost link (the interface went away and came back, or the capture
        // broke) is opened again on the next round.
        if (r == MDIF_NOT_ATTACHED) {
            if (adapterops::attach(interface)) r = adapterops::readMacControl(mac);
        }
        if (interrupted()) break;
        if (r != 0) {
            if (answering) {
                const Failure why = explainResult(interface, r);
                emit(options, interface,
                     {"no_answer", nullptr, nullptr, nullptr, nullptr, why.error + "; still trying"});
                answering = false;
            }
        } else {
            const auto now = adapterops::snapshotOf(mac);
            if (!answering) {
                emit(options, interface,
                     {"answering", nullptr, nullptr, nullptr, nullptr, "the adapter answers again"});
                answering = true;
            }
            if (!reported) {
                reported = now;
                std::string text = std::string("link ") + (now.linkUp ? "up" : "down") + ", " +
                                   std::to_string(now.nodes.size()) + " nodes, coordinator node " +
                                   std::to_string(now.ncNodeId);
                if (now.claimedNodes > 16) text += " (the adapter claims " + std::to_string(now.claimedNodes) + ")";
                emit(options, interface,
                     {"start", nullptr, nullptr, nullptr, static_cast<unsigned>(now.nodes.size()), text});
            } else {
                for (const auto& change : adapterops::advance(*reported, now))
                    emit(options, interface, describe(change));
            }
        }
        sleepUnlessInterrupted(std::chrono::milliseconds(options.intervalMs));
    }
    return kExitOk;
}

}  // namespace coaxctl
