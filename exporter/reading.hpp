// One scrape's worth of what an adapter told us, in the units the metrics
// use. Filled by the reader, turned into metric families by metrics.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace coaxexporter {

using Mac = std::array<std::uint8_t, 6>;

// "02:5c:0a:10:00:10"
std::string macText(const Mac& mac);

struct NodeReading {
    unsigned nodeId = 0;
    Mac mac{};
    std::string mocaVersion;  // empty when the adapter did not say
    // PHY rates in bits per second; absent where the adapter gave none.
    std::optional<std::uint64_t> txBitsPerSecond;  // to the node
    std::optional<std::uint64_t> rxBitsPerSecond;  // from the node
    std::optional<int> powerDbm;
};

struct MeshPair {
    unsigned fromNode = 0, toNode = 0;
    Mac fromMac{}, toMac{};
    std::uint64_t bitsPerSecond = 0;
};

struct AdapterReading {
    std::string interface;
    bool answered = false;  // the adapter answered the reads that make it "up"
    std::string failure;  // why not, for the log

    Mac mac{};
    std::string firmware;
    std::string mocaVersion;
    std::string band;  // "D", "E" or "unknown"
    unsigned channelMhz = 0;
    bool privacy = false;

    bool linkUp = false;
    unsigned nodeCount = 0;
    std::optional<unsigned> coordinatorNode;
    std::optional<Mac> coordinatorMac;
    std::vector<NodeReading> nodes;  // the other nodes of the network
    std::vector<MeshPair> mesh;  // every pair some node reported

    double seconds = 0;  // how long the read took
};

}  // namespace coaxexporter
