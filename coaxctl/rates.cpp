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
                .field("moca_version", n.mocaVersion);
            if (n.txRateMbps) j.field("tx_rate_mbps", *n.txRateMbps);
            if (n.rxRateMbps) j.field("rx_rate_mbps", *n.rxRateMbps);
            j.field("power_dbm", n.powerDbm).endObject();
        }
        j.endArray().endObject();
        std::printf("%s\n", j.text().c_str());
        return kExitOk;
    }
    std::printf("Own node %u, coordinator %u, %u nodes\n", view.myNodeId, view.ncNodeId, view.nodeCount);
    if (view.nodes.empty()) return kExitOk;
    std::printf("\n%-8s %-17s %-5s %10s %10s %8s\n", "NODE", "MAC", "MOCA", "TX RATE", "RX RATE", "POWER");
    for (const auto& n : view.nodes) {
        const std::string id = std::to_string(n.nodeId) + (n.coordinator ? "(NC)" : "");
        std::printf("%-8s %-17s %-5s %10s %10s %4d dBm\n", id.c_str(), coax::mgmt::macText(n.mac).c_str(),
                    n.mocaVersion.empty() ? "?" : n.mocaVersion.c_str(), rateText(n.txRateMbps).c_str(),
                    rateText(n.rxRateMbps).c_str(), n.powerDbm);
    }
    std::printf("\nTX: from this adapter to the node; RX: from the node to this adapter.\n");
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
        std::printf("%s\n", j.text().c_str());
        return kExitOk;
    }
    std::printf("PHY rates in Mbit/s, from the row's node to the column's node\n\n%9s", "from\\to");
    for (unsigned id : mesh.nodeIds) std::printf(" %6u", id);
    std::printf("\n");
    for (std::size_t i = 0; i < mesh.nodeIds.size(); ++i) {
        std::printf("%9u", mesh.nodeIds[i]);
        for (std::size_t k = 0; k < mesh.nodeIds.size(); ++k) {
            if (mesh.rates[i][k])
                std::printf(" %6u", *mesh.rates[i][k]);
            else
                std::printf(" %6s", i == k ? "." : "-");
        }
        std::printf("\n");
    }
    return kExitOk;
}

}  // namespace coaxctl
