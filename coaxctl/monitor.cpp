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

// One event; every key has one meaning, and a key that does not apply to
// the event is null.
struct Event {
    std::string event;
    std::string text;
    Json node = nullptr, mac = nullptr;  // the node the event is about
    Json nodes = nullptr;  // start: nodes in the network
    Json linkUp = nullptr;  // start, link_up, link_down
    Json coordinator = nullptr, previousCoordinator = nullptr;
    Json phyRateMbps = nullptr, previousPhyRateMbps = nullptr;  // node_joined, rate_changed
    Json reason = nullptr;  // no_answer: why
};

void emit(const Options& options, const std::string& interface, const Event& e) {
    if (options.json) {
        printJson({{"time", timestamp()},
                   {"interface", interface.empty() ? Json(nullptr) : Json(interface)},  // before a search found one
                   {"event", e.event},
                   {"node", e.node},
                   {"mac", e.mac},
                   {"nodes", e.nodes},
                   {"link_up", e.linkUp},
                   {"coordinator", e.coordinator},
                   {"previous_coordinator", e.previousCoordinator},
                   {"phy_rate_mbps", e.phyRateMbps},
                   {"previous_phy_rate_mbps", e.previousPhyRateMbps},
                   {"reason", e.reason}});
        return;
    }
    std::fprintf(out(), "%s %s\n", timestamp().c_str(), e.text.c_str());
    std::fflush(out());
}

Event describe(const adapterops::NetworkChange& c) {
    Event e{adapterops::changeName(c.kind), ""};
    const std::string mac = coax::mgmt::macText(c.mac);
    const std::string who = "node " + std::to_string(c.nodeId) + " (" + mac + ")";
    switch (c.kind) {
        case adapterops::NetworkChange::LinkUp:
            e.linkUp = true;
            e.text = "link up";
            break;
        case adapterops::NetworkChange::LinkDown:
            e.linkUp = false;
            e.text = "link down";
            break;
        case adapterops::NetworkChange::NodeJoined:
            e.node = c.nodeId, e.mac = mac, e.phyRateMbps = c.after;
            e.text = who + " joined, PHY rate " + std::to_string(c.after) + " Mbit/s";
            break;
        case adapterops::NetworkChange::NodeLeft:
            e.node = c.nodeId, e.mac = mac;
            e.text = who + " left";
            break;
        case adapterops::NetworkChange::CoordinatorMoved:
            e.coordinator = c.after, e.previousCoordinator = c.before;
            e.text = "coordinator moved from node " + std::to_string(c.before) + " to node " + std::to_string(c.after);
            break;
        case adapterops::NetworkChange::RateChanged:
            e.node = c.nodeId, e.mac = mac, e.phyRateMbps = c.after, e.previousPhyRateMbps = c.before;
            e.text = who + " PHY rate " + std::to_string(c.before) + " -> " + std::to_string(c.after) + " Mbit/s";
            break;
    }
    return e;
}

Event noAnswer(const Failure& why) {
    Event e{"no_answer", why.error + "; still trying"};
    e.reason = why.error;
    return e;
}

}  // namespace

int runMonitor(const Options& options) {
    catchInterrupt();
    // Started while no adapter answers (not yet powered, its interface not
    // up yet), the monitor waits for one as it does during a run.
    std::optional<Session> session;
    for (bool told = false;;) {
        Failure failure;
        if (auto opened = Session::open(options.interface, &failure)) {
            session.emplace(std::move(*opened));
            break;
        }
        if (!failure.mayPass) return fail(failure);
        if (!told) {
            emit(options, options.interface, noAnswer(failure));
            told = true;
        }
        if (sleepUnlessInterrupted(std::chrono::milliseconds(options.intervalMs))) return kExitOk;
    }
    const std::string interface = session->interface();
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
                emit(options, interface, noAnswer(explainResult(interface, r)));
                answering = false;
            }
        } else {
            const auto now = adapterops::snapshotOf(mac);
            if (!answering) {
                emit(options, interface, Event{"answering", "the adapter answers again"});
                answering = true;
            }
            if (!reported) {
                reported = now;
                std::string text = std::string("link ") + (now.linkUp ? "up" : "down") + ", " +
                                   std::to_string(now.nodes.size()) + " nodes, coordinator node " +
                                   std::to_string(now.ncNodeId);
                if (now.claimedNodes > 16) text += " (the adapter claims " + std::to_string(now.claimedNodes) + ")";
                Event start{"start", text};
                start.nodes = static_cast<unsigned>(now.nodes.size());
                start.linkUp = now.linkUp;
                start.coordinator = now.ncNodeId;
                emit(options, interface, start);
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
