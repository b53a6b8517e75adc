// coaxctl status: firmware, link and the nodes of the coax network.
#include <cstdio>
#include <string>

#include "coax/mgmt_frame.hpp"
#include "coax/status_text.hpp"
#include "commands.hpp"
#include "devlink/mdif.h"
#include "json.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

struct Status {
    get_version_info version{};
    get_mac_ctrl mac{};
};

unsigned nodeCount(const get_mac_ctrl& mac) { return mac.node_count > 16 ? 16 : mac.node_count; }

void printText(const std::string& interface, const Status& s) {
    std::fprintf(out(), "Interface:         %s\n", interface.c_str());
    std::fprintf(out(), "Firmware version:  %s\n", coax::firmwareVersionText(s.version.fw_version).c_str());
    std::fprintf(out(), "Link:              %s\n", s.mac.link_status ? "up" : "down");
    std::fprintf(out(), "Own node:          %u\n", s.mac.my_node_id);
    std::fprintf(out(), "Coordinator:       %u\n", s.mac.nc_node_id);
    std::fprintf(out(), "Nodes:             %u\n", s.mac.node_count);
    if (nodeCount(s.mac) == 0) return;
    std::fprintf(out(), "\n%-10s %-17s %-5s %12s %9s\n", "NODE", "MAC", "MOCA", "PHY RATE", "POWER");
    for (unsigned n = 0; n < nodeCount(s.mac); ++n) {
        const mac_ctrl_node& node = s.mac.nodes[n];
        std::string id = std::to_string(node.node_id);
        if (node.node_id == s.mac.nc_node_id) id += "(NC)";
        if (node.node_id == s.mac.my_node_id) id += "*";
        const std::string moca = coax::mocaVersionText(node.version_word);
        std::fprintf(out(), "%-10s %-17s %-5s %7u Mbps %5d dBm\n", id.c_str(), coax::mgmt::macText(node.mac_addr).c_str(),
                    moca.empty() ? "?" : moca.c_str(), node.phy_rate / 1000000u, node.power_dbm);
    }
    std::fprintf(out(), "\n* this adapter   (NC) network coordinator\n");
}

void printJson(const std::string& interface, const Status& s) {
    Json j;
    j.beginObject()
        .field("interface", interface)
        .beginObject("firmware")
        .field("version", coax::firmwareVersionText(s.version.fw_version))
        .field("version_word", static_cast<std::int64_t>(s.version.fw_version))
        .field("beta", (s.version.fw_version & 0x80000000u) != 0)
        .endObject()
        .field("link_up", s.mac.link_status != 0)
        .field("own_node", unsigned{s.mac.my_node_id})
        .field("coordinator", unsigned{s.mac.nc_node_id})
        .field("node_count", static_cast<std::int64_t>(s.mac.node_count))
        .beginArray("nodes");
    for (unsigned n = 0; n < nodeCount(s.mac); ++n) {
        const mac_ctrl_node& node = s.mac.nodes[n];
        j.beginObject()
            .field("id", unsigned{node.node_id})
            .field("mac", coax::mgmt::macText(node.mac_addr))
            .textOrNull("moca_version", coax::mocaVersionText(node.version_word))
            .field("phy_rate_bps", static_cast<std::int64_t>(node.phy_rate))
            .field("power_dbm", int{node.power_dbm})
            .field("coordinator", node.node_id == s.mac.nc_node_id)
            .field("self", node.node_id == s.mac.my_node_id)
            .endObject();
    }
    j.endArray().endObject();
    std::fprintf(out(), "%s\n", j.text().c_str());
}

}  // namespace

int runStatus(const Options& options) {
    std::string failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    Status s;
    unsigned r = mdif_GetVersion(&s.version);
    if (r == 0) r = mdif_GetMacControl(&s.mac);
    if (r != 0) return fail(explainResult(session->interface(), r));
    if (options.json)
        printJson(session->interface(), s);
    else
        printText(session->interface(), s);
    return kExitOk;
}

}  // namespace coaxctl
