// coaxctl nodes and coaxctl mesh: the rates of the coax network.
#include <cstdio>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"
#include "commands.hpp"
#include "json.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

std::string rateText(const std::optional<unsigned>& mbps) {
    return mbps ? std::to_string(*mbps) + " Mbps" : std::string("-");
}

}  // namespace

int runNodes(const Options& options) {
    std::string failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    adapterops::RatesView view;
    if (const unsigned r = adapterops::readRates(view); r != 0) return fail(explainResult(session->interface(), r));

    if (options.json) {
        Json j;
        j.beginObject()
            .field("own_node", view.myNodeId)
            .field("coordinator", view.ncNodeId)
            .field("node_count", static_cast<std::int64_t>(view.nodeCount))
            .beginArray("nodes");
        for (const auto& n : view.nodes) {
            j.beginObject()
                .field("id", n.nodeId)
                .field("coordinator", n.coordinator)
                .field("mac", coax::mgmt::macText(n.mac))
                .textOrNull("moca_version", n.mocaVersion)
                .field("tx_rate_mbps", n.txRateMbps)
                .field("rx_rate_mbps", n.rxRateMbps)
                .field("power_dbm", n.powerDbm)
                .endObject();
        }
        j.endArray().endObject();
        std::fprintf(out(), "%s\n", j.text().c_str());
        return kExitOk;
    }
    std::fprintf(out(), "Own node %u, coordinator %u, %u nodes\n", view.myNodeId, view.ncNodeId, view.nodeCount);
    if (view.nodes.empty()) return kExitOk;
    std::fprintf(out(), "\n%-8s %-17s %-5s %10s %10s %8s\n", "NODE", "MAC", "MOCA", "TX RATE", "RX RATE", "POWER");
    for (const auto& n : view.nodes) {
        const std::string id = std::to_string(n.nodeId) + (n.coordinator ? "(NC)" : "");
        std::fprintf(out(), "%-8s %-17s %-5s %10s %10s %4d dBm\n", id.c_str(), coax::mgmt::macText(n.mac).c_str(),
                    n.mocaVersion.empty() ? "?" : n.mocaVersion.c_str(), rateText(n.txRateMbps).c_str(),
                    rateText(n.rxRateMbps).c_str(), n.powerDbm);
    }
    std::fprintf(out(), "\nTX: from this adapter to the node; RX: from the node to this adapter.\n");
    return kExitOk;
}

int runMesh(const Options& options) {
    std::string failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    adapterops::Mesh mesh;
    if (const unsigned r = adapterops::readMesh(mesh); r != 0) return fail(explainResult(session->interface(), r));

    if (options.json) {
        Json j;
        j.beginObject().beginArray("links");
        for (std::size_t i = 0; i < mesh.nodeIds.size(); ++i)
            for (std::size_t k = 0; k < mesh.nodeIds.size(); ++k)
                if (mesh.rates[i][k])
                    j.beginObject()
                        .field("from", mesh.nodeIds[i])
                        .field("to", mesh.nodeIds[k])
                        .field("rate_mbps", *mesh.rates[i][k])
                        .endObject();
        j.endArray().endObject();
        std::fprintf(out(), "%s\n", j.text().c_str());
        return kExitOk;
    }
    std::fprintf(out(), "PHY rates in Mbit/s, from the row's node to the column's node\n\n%9s", "from\\to");
    for (unsigned id : mesh.nodeIds) std::fprintf(out(), " %6u", id);
    std::fprintf(out(), "\n");
    for (std::size_t i = 0; i < mesh.nodeIds.size(); ++i) {
        std::fprintf(out(), "%9u", mesh.nodeIds[i]);
        for (std::size_t k = 0; k < mesh.nodeIds.size(); ++k) {
            if (mesh.rates[i][k])
                std::fprintf(out(), " %6u", *mesh.rates[i][k]);
            else
                std::fprintf(out(), " %6s", i == k ? "." : "-");
        }
        std::fprintf(out(), "\n");
    }
    return kExitOk;
}

}  // namespace coaxctl
