#include "metrics.hpp"

#include <cstdio>

namespace coaxexporter {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Labels = std::vector<ClientMetric::Label>;

MetricFamily family(const char* name, const char* help, MetricType type = MetricType::Gauge) {
    return MetricFamily{name, help, type, {}};
}

void add(MetricFamily& f, Labels labels, double value) {
    ClientMetric m;
    m.label = std::move(labels);
    if (f.type == MetricType::Counter) m.counter.value = value;
    else m.gauge.value = value;
    f.metric.push_back(std::move(m));
}

Labels nodeLabels(const AdapterReading& r, unsigned nodeId, const Mac& mac) {
    return {{"interface", r.interface}, {"node", std::to_string(nodeId)}, {"mac", macText(mac)}};
}

double bytesPerSecond(std::uint64_t bitsPerSecond) { return static_cast<double>(bitsPerSecond) / 8.0; }

}  // namespace

std::string macText(const Mac& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::vector<MetricFamily> buildFamilies(const std::vector<AdapterReading>& readings, const ErrorCounts& errors) {
    MetricFamily up = family("coax_adapter_up", "1 when the adapter on the interface answered this scrape, else 0.");
    MetricFamily info =
        family("coax_adapter_info", "The adapter's identity and settings as labels; the value is always 1.");
    MetricFamily link = family("coax_link_up", "1 when the adapter has a coax link to a network, else 0.");
    MetricFamily nodes = family("coax_network_nodes", "Nodes in the coax network, this adapter included.");
    MetricFamily coordinator =
        family("coax_network_coordinator_info", "The network coordinator's node id and MAC address; always 1.");
    MetricFamily nodeInfo =
        family("coax_node_info", "Each other node of the network with its MoCA version; the value is always 1.");
    MetricFamily tx = family("coax_node_tx_phy_rate_bytes_per_second",
                             "PHY rate from this adapter to the node, in bytes per second.");
    MetricFamily rx = family("coax_node_rx_phy_rate_bytes_per_second",
                             "PHY rate from the node to this adapter, in bytes per second.");
    MetricFamily power = family("coax_node_power_level_dbm", "Power level the adapter reports for the node, in dBm.");
    MetricFamily mesh =
        family("coax_mesh_phy_rate_bytes_per_second",
               "PHY rate from one node to another as the sending node reports it, in bytes per second.");
    MetricFamily duration =
        family("coax_scrape_duration_seconds", "How long reading the adapter took in this scrape, in seconds.");
    MetricFamily errorCount =
        family("coax_scrape_errors_total", "Scrapes in which the adapter on the interface could not be read.",
               MetricType::Counter);

    for (const AdapterReading& r : readings) {
        const Labels adapter{{"interface", r.interface}};
        add(up, adapter, r.answered ? 1 : 0);
        add(duration, adapter, r.seconds);
        const auto e = errors.find(r.interface);
        add(errorCount, adapter, e == errors.end() ? 0 : static_cast<double>(e->second));
        if (!r.answered) continue;  // nothing below is known this scrape

        add(info,
            {{"interface", r.interface},
             {"mac", macText(r.mac)},
             {"firmware", r.firmware},
             {"moca_version", r.mocaVersion},
             {"band", r.band},
             {"channel_mhz", std::to_string(r.channelMhz)},
             {"privacy", r.privacy ? "on" : "off"}},
            1);
        add(link, adapter, r.linkUp ? 1 : 0);
        add(nodes, adapter, r.nodeCount);
        if (r.coordinatorNode && r.coordinatorMac)
            add(coordinator, nodeLabels(r, *r.coordinatorNode, *r.coordinatorMac), 1);
        for (const NodeReading& n : r.nodes) {
            Labels labels = nodeLabels(r, n.nodeId, n.mac);
            Labels withVersion = labels;
            withVersion.push_back({"moca_version", n.mocaVersion});
            add(nodeInfo, std::move(withVersion), 1);
            if (n.txBitsPerSecond) add(tx, labels, bytesPerSecond(*n.txBitsPerSecond));
            if (n.rxBitsPerSecond) add(rx, labels, bytesPerSecond(*n.rxBitsPerSecond));
            if (n.powerDbm) add(power, labels, *n.powerDbm);
        }
        for (const MeshPair& p : r.mesh) {
            add(mesh,
                {{"interface", r.interface},
                 {"from_node", std::to_string(p.fromNode)},
                 {"from_mac", macText(p.fromMac)},
                 {"to_node", std::to_string(p.toNode)},
                 {"to_mac", macText(p.toMac)}},
                bytesPerSecond(p.bitsPerSecond));
        }
    }

    std::vector<MetricFamily> all;
    for (MetricFamily* f :
         {&up, &info, &link, &nodes, &coordinator, &nodeInfo, &tx, &rx, &power, &mesh, &duration, &errorCount})
        if (!f->metric.empty()) all.push_back(std::move(*f));
    return all;
}

}  // namespace coaxexporter
