// coaxctl nodes and coaxctl mesh: the rates of the coax network.
#include <cstdio>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"
#include "coax_link.hpp"
#include "commands.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

std::string rateText(const std::optional<unsigned>& mbps) {
    return mbps ? std::to_string(*mbps) + " Mbit/s" : std::string("-");
}

Json orNull(const std::optional<unsigned>& value) { return value ? Json(*value) : Json(nullptr); }

constexpr const char* kOversizeNote =
    "the adapter sent full-mesh records larger than asked for; pairs without a figure are shown as unknown";

}  // namespace

int runNodes(const Options& options) {
    Failure failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    adapterops::RatesView view;
    if (const unsigned r = adapterops::readRates(view); r != 0) return fail(explainResult(session->interface(), r));
    const std::string hint = view.linkUp ? std::string() : coaxLinkDownHint(session->interface());
    // Without a link the node table's rates are the adapter's last word, not
    // a rate to a node it can reach.
    if (!view.linkUp)
        for (auto& n : view.nodes) n.txRateMbps = n.rxRateMbps = std::nullopt;

    if (options.json) {
        Json nodes = Json::array();
        for (const auto& n : view.nodes)
            nodes.push_back({{"id", n.nodeId},
                             {"coordinator", n.coordinator},
                             {"mac", coax::mgmt::macText(n.mac)},
                             {"moca_version", n.mocaVersion.empty() ? Json(nullptr) : Json(n.mocaVersion)},
                             {"tx_phy_rate_mbps", orNull(n.txRateMbps)},
                             {"rx_phy_rate_mbps", orNull(n.rxRateMbps)},
                             {"power_dbm", n.powerDbm}});
        printJson({{"interface", session->interface()},
                   {"link_up", view.linkUp},
                   {"own_node", view.myNodeId},
                   {"coordinator", view.ncNodeId},
                   {"node_count", view.nodeCount},
                   {"node_count_note",
                    view.nodeCount > 16
                        ? Json("the adapter claims " + std::to_string(view.nodeCount) + " nodes; its record holds 16")
                        : Json(nullptr)},
                   {"nodes", nodes},
                   {"hint", hint.empty() ? Json(nullptr) : Json(hint)}});
        return kExitOk;
    }
    std::fprintf(out(), "Own node %u, coordinator %u, %u nodes\n", view.myNodeId, view.ncNodeId, view.nodeCount);
    if (!view.linkUp) std::fprintf(out(), "Note: the coax link is down, so no rates are known: %s\n", hint.c_str());
    if (view.nodeCount > 16)
        std::fprintf(out(), "Note: the adapter claims %u nodes; its record holds 16, shown below\n", view.nodeCount);
    if (view.nodes.empty()) return kExitOk;
    std::fprintf(out(), "\n%-4s  %-4s  %-17s  %-4s  %13s  %13s  %9s\n", "NODE", "ROLE", "MAC", "MOCA", "TX PHY RATE",
                 "RX PHY RATE", "POWER");
    for (const auto& n : view.nodes) {
        std::fprintf(out(), "%-4u  %-4s  %-17s  %-4s  %13s  %13s  %5d dBm\n", n.nodeId, n.coordinator ? "NC" : "-",
                     coax::mgmt::macText(n.mac).c_str(), n.mocaVersion.empty() ? "?" : n.mocaVersion.c_str(),
                     rateText(n.txRateMbps).c_str(), rateText(n.rxRateMbps).c_str(), n.powerDbm);
    }
    std::fprintf(out(),
                 "\nTX: from this adapter to the node; RX: from the node to this adapter; NC: network "
                 "coordinator.\n");
    return kExitOk;
}

int runMesh(const Options& options) {
    Failure failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    adapterops::Mesh mesh;
    if (const unsigned r = adapterops::readMesh(mesh); r != 0) return fail(explainResult(session->interface(), r));
    const std::string hint = mesh.linkUp ? std::string() : coaxLinkDownHint(session->interface());

    if (options.json) {
        Json links = Json::array();
        for (std::size_t i = 0; i < mesh.nodeIds.size(); ++i)
            for (std::size_t k = 0; k < mesh.nodeIds.size(); ++k)
                if (k != i)
                    links.push_back({{"from", mesh.nodeIds[i]},
                                     {"to", mesh.nodeIds[k]},
                                     {"phy_rate_mbps", orNull(mesh.rates[i][k])}});
        // Every ordered pair of nodes, its rate null when the adapter gave no
        // figure; without a link there are no pairs, and the hint says why.
        if (!mesh.linkUp) links = Json::array();
        printJson({{"interface", session->interface()},
                   {"link_up", mesh.linkUp},
                   {"links", links},
                   {"note", mesh.oversizeRecord ? Json(kOversizeNote) : Json(nullptr)},
                   {"hint", hint.empty() ? Json(nullptr) : Json(hint)}});
        return kExitOk;
    }
    if (!mesh.linkUp)
        return fail(
            "the full mesh needs a coax link, and the coax link of the adapter on " + session->interface() + " is down",
            hint);
    std::fprintf(out(), "PHY rates in Mbit/s, from the row's node to the column's node\n\n%9s", "from\\to");
    for (unsigned id : mesh.nodeIds) std::fprintf(out(), " %6u", id);
    std::fprintf(out(), "\n");
    for (std::size_t i = 0; i < mesh.nodeIds.size(); ++i) {
        std::fprintf(out(), "%9u", mesh.nodeIds[i]);
        for (std::size_t k = 0; k < mesh.nodeIds.size(); ++k) {
            if (mesh.rates[i][k]) std::fprintf(out(), " %6u", *mesh.rates[i][k]);
            else std::fprintf(out(), " %6s", i == k ? "." : "-");
        }
        std::fprintf(out(), "\n");
    }
    if (mesh.oversizeRecord) std::fprintf(out(), "\nNote: %s (-).\n", kOversizeNote);
    return kExitOk;
}

}  // namespace coaxctl
