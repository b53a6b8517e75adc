// coaxctl status: firmware, link and the nodes of the coax network.
#include <cstdio>
#include <string>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"
#include "coax/status_text.hpp"
#include "coax_link.hpp"
#include "commands.hpp"
#include "devlink/mdif.h"
#include "session.hpp"

namespace coaxctl {
namespace {

struct Status {
    get_version_info version{};
    get_mac_ctrl mac{};
    std::string hint;  // what to do about a link that is down
};

unsigned nodeCount(const get_mac_ctrl& mac) { return mac.node_count > 16 ? 16 : mac.node_count; }

// An adapter that claims more nodes than its record holds: the entries it
// sent are shown, with the count it claimed.
Json countNote(std::uint32_t claimed) {
    if (claimed <= 16) return nullptr;
    return "the adapter claims " + std::to_string(claimed) + " nodes; its record holds 16";
}

void printText(const std::string& interface, const Status& s) {
    std::fprintf(out(), "Interface:         %s\n", interface.c_str());
    std::fprintf(out(), "Firmware version:  %s\n", coax::firmwareVersionText(s.version.fw_version).c_str());
    std::fprintf(out(), "Link:              %s\n", s.mac.link_status ? "up" : "down");
    if (!s.hint.empty()) std::fprintf(out(), "Hint:              %s\n", s.hint.c_str());
    std::fprintf(out(), "Own node:          %u\n", s.mac.my_node_id);
    std::fprintf(out(), "Coordinator:       %u\n", s.mac.nc_node_id);
    std::fprintf(out(), "Nodes:             %u\n", s.mac.node_count);
    if (s.mac.node_count > 16)
        std::fprintf(out(), "Note:              %s\n", countNote(s.mac.node_count).get<std::string>().c_str());
    if (nodeCount(s.mac) == 0) return;
    // The role has a column of its own, so that the id column holds numbers only.
    std::fprintf(out(), "\n%-4s  %-7s  %-17s  %-4s  %13s  %9s\n", "NODE", "ROLE", "MAC", "MOCA", "PHY RATE", "POWER");
    for (unsigned n = 0; n < nodeCount(s.mac); ++n) {
        const mac_ctrl_node& node = s.mac.nodes[n];
        std::string role;
        if (node.node_id == s.mac.my_node_id) role = "self";
        if (node.node_id == s.mac.nc_node_id) role += role.empty() ? "NC" : ",NC";
        const std::string moca = coax::mocaVersionText(node.version_word);
        std::fprintf(out(), "%-4u  %-7s  %-17s  %-4s  %6u Mbit/s  %5d dBm\n", node.node_id,
                     role.empty() ? "-" : role.c_str(), coax::mgmt::macText(node.mac_addr).c_str(),
                     moca.empty() ? "?" : moca.c_str(), node.phy_rate / 1000000u, node.power_dbm);
    }
    std::fprintf(out(), "\nself: this adapter   NC: network coordinator\n");
}

void printStatusJson(const std::string& interface, const Status& s) {
    Json nodes = Json::array();
    for (unsigned n = 0; n < nodeCount(s.mac); ++n) {
        const mac_ctrl_node& node = s.mac.nodes[n];
        const std::string moca = coax::mocaVersionText(node.version_word);
        nodes.push_back({{"id", node.node_id},
                         {"mac", coax::mgmt::macText(node.mac_addr)},
                         {"moca_version", moca.empty() ? Json(nullptr) : Json(moca)},
                         {"phy_rate_mbps", node.phy_rate / 1000000u},
                         {"power_dbm", node.power_dbm},
                         {"coordinator", node.node_id == s.mac.nc_node_id},
                         {"self", node.node_id == s.mac.my_node_id}});
    }
    printJson({{"interface", interface},
               {"firmware",
                {{"version", coax::firmwareVersionText(s.version.fw_version)},
                 {"version_word", s.version.fw_version},
                 {"beta", (s.version.fw_version & 0x80000000u) != 0}}},
               {"link_up", s.mac.link_status != 0},
               {"own_node", s.mac.my_node_id},
               {"coordinator", s.mac.nc_node_id},
               {"node_count", s.mac.node_count},
               {"node_count_note", countNote(s.mac.node_count)},
               {"nodes", nodes},
               {"hint", s.hint.empty() ? Json(nullptr) : Json(s.hint)}});
}

}  // namespace

int runStatus(const Options& options) {
    Failure failure;
    auto session = Session::open(options.interface, &failure);
    if (!session) return fail(failure);
    Status s;
    unsigned r = adapterops::readVersion(s.version);
    if (r == 0) r = adapterops::readMacControl(s.mac);
    if (r != 0) return fail(explainResult(session->interface(), r));
    if (s.mac.link_status == 0) s.hint = coaxLinkDownHint(session->interface());
    if (options.json) printStatusJson(session->interface(), s);
    else printText(session->interface(), s);
    return kExitOk;
}

}  // namespace coaxctl
