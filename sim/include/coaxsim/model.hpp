// Model of a simulated coax adapter and of the coax network behind it.
//
// Pure: bytes in, bytes out, no capture library and no threads. The agent
// (simulator.hpp) feeds it the request frames it receives and sends back what
// it returns; tests can drive it directly.
//
// Result data of the GetParam answers: version 60 bytes, MAC control 660,
// PHY control 36, link profile 292, full-mesh rates 4 + records, statistics
// 992, power states 4 + 4 per word, enable block and its flash copy 80 each,
// RF calibration and frequency offset 4. EnableOp and DisableOp answers are
// the status word alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "coax/mgmt_frame.hpp"
#include "coax/status_records.hpp"
#include "coaxsim/enable_block.hpp"

namespace coaxsim {

using Frame = std::vector<std::uint8_t>;
using coax::mgmt::Mac;

constexpr std::size_t kMaxNodes = 16;
constexpr std::size_t kVersionRecordSize = coax::status_records::version::Size;
constexpr std::size_t kMacControlRecordSize = coax::status_records::mac_control::Size;
constexpr std::size_t kMacControlNodeTable = coax::status_records::mac_control::NodeTable;
constexpr std::size_t kMacControlNodeSize = coax::status_records::mac_control::NodeSize;

// MoCA version codes as carried in bits 31..24 of a node's version word.
enum class MocaVersion : std::uint8_t {
    V1_0 = 0x00,
    V1_1 = 0x11,
    V2_0 = 0x20,
};

constexpr std::uint32_t versionWord(MocaVersion v) { return std::uint32_t{static_cast<std::uint8_t>(v)} << 24; }

// Firmware version word: bit 31 beta, bit 30 series, bits 29..16 first
// number, bits 15..0 second number.
constexpr std::uint32_t makeFwVersion(bool beta, bool series, std::uint16_t first, std::uint16_t second) {
    return (beta ? 0x80000000u : 0u) | (series ? 0x40000000u : 0u) | ((std::uint32_t{first} & 0x3fffu) << 16) | second;
}

// One node of the coax network as the MAC-control record reports it.
struct NodeInfo {
    std::uint8_t nodeId = 0;
    std::uint32_t versionWord = coaxsim::versionWord(MocaVersion::V2_0);
    Mac mac{};
    std::uint32_t phyRateBps = 0;
    std::int16_t powerDbm = 0;
};

struct NetworkPrivacy {
    bool on = false;
    std::string password;
};

// Answers larger than the host's records, for hosts that must not write
// past them. Off by default.
struct Oversend {
    // Full-mesh-rate answers carry this many records whatever the mask, each
    // with 16 rate entries and fmrExtraEntries trailing entries (cut to what
    // fits in one frame); 0 leaves the answers as asked.
    std::uint8_t fmrRecords = 0;
    std::uint8_t fmrExtraEntries = 0;
    // Power-state count sent instead of the node count; no more than 247
    // words follow it, since no more fit in the frame.
    std::optional<std::uint32_t> powerStateCount;
    // Length field of link-profile answers; the frame still carries status,
    // op_id and the whole profile. Below 8 the host's data length is negative.
    std::optional<std::uint16_t> linkProfileLength;
};

// Everything the simulated adapter reports. Plain data: change any field,
// the next answer reflects it.
struct Scenario {
    std::uint8_t myNodeId = 0;
    std::uint8_t ncNodeId = 1;
    // The coax network is there; the link is up while this holds and the
    // MoCA function is enabled.
    bool linkUp = true;
    // MoCA function running: cleared by DisableOp, set by a good EnableOp.
    bool enabled = true;
    // Factory settings, restored by CfgRecovery: band and privacy password
    // (privacy off without one).
    Band band = Band::D;
    std::optional<std::string> privacyPassword;
    // Operating block in RAM and the copy in flash (GetParam 26 and 28),
    // wire order.
    EnableBlock enableBlock{};
    EnableBlock flashBlock{};
    // Privacy of the other nodes. When set, they share a network with the
    // adapter only while its RAM block's privacy matches (off and off, or on
    // with the same password); otherwise the adapter forms a network alone.
    // Unset: they always do.
    std::optional<NetworkPrivacy> networkPrivacy;
    // EnableOp answers this status (-1 Failed, -3 MocaPhyFailure, -4
    // MocaMacFailure) instead of taking a block it would accept; nothing
    // changes and the link stays down. Unset: such blocks are taken.
    std::optional<std::int32_t> enableFailure;
    // A firmware that ignores the beacon back-off of the blocks it takes:
    // it keeps this value whatever a block asks. Unset: blocks are taken whole.
    std::optional<std::uint8_t> fixedBeaconBackoff;
    // GetParam/SetParam operations answered with this status (and no data)
    // instead of being carried out, for hosts that must name a refusal.
    std::map<std::uint32_t, std::int32_t> refusedOps;
    // Crystal error of the adapter, parts per billion (frequency offset).
    std::int32_t crystalPpb = -2400;
    // RF calibration word (GetParam 31).
    std::uint32_t rfCalibration = 0x0019a4c2;
    Oversend oversend;
    std::uint32_t fwVersion = makeFwVersion(false, true, 10, 3);
    // Version-record words 0, 1, 3, 4, 5, 6 (the host does not interpret them).
    std::array<std::uint32_t, 6> versionWords{0x00000001, 0x00000002, 0, 0, 0, 0};
    // Bytes 28..59 of the version record, passed on unchanged by the host.
    std::array<std::uint8_t, 32> versionTail{};
    // Node table in table order; position n is taken as node n by the host.
    std::vector<NodeInfo> nodes;
    // Sent as node_count instead of nodes.size() when set (at most 16 entries
    // are ever encoded), for hosts that must cope with an implausible count.
    std::optional<std::uint32_t> reportedNodeCount;
    // Fill the fields the host copies but does not interpret with a pattern
    // (byte = offset & 0xff) so a host can check what it converts and what
    // it copies unchanged; zero otherwise.
    bool patternReserved = false;
};

// How the MoCA versions are spread over a generated network.
enum class VersionMix {
    AllV2,  // every node MoCA 2.0
    AllV1_1,  // every node MoCA 1.1
    AllV1_0,  // every node MoCA 1.0
    Mixed,  // nodes 0 and 1 MoCA 2.0, then 1.1 and 2.0 alternating
};

// A plausible node: distinct MAC, PHY rate typical for its version, a power
// level a few dB apart per node.
NodeInfo makeNode(std::uint8_t nodeId, MocaVersion version);

struct ScenarioOptions {
    std::size_t nodes = 3;
    VersionMix mix = VersionMix::AllV2;
    Band band = Band::D;
    std::optional<std::string> privacyPassword;  // privacy on with this password
    // The other nodes keep these factory privacy settings (networkPrivacy).
    bool closedNetwork = false;
};

// A network of nodeCount nodes (clamped to 1..16) with ids 0..n-1, the local
// node 0 and the coordinator node 1 (node 0 when alone), link up, the
// band-D factory block in RAM and flash.
Scenario makeScenario(std::size_t nodeCount = 3, VersionMix mix = VersionMix::AllV2);

// Same, with an explicit version per node (its size is the node count).
Scenario makeScenario(std::span<const MocaVersion> versions);

// Same, with band and privacy: the factory block of that band in RAM and flash.
Scenario makeScenario(const ScenarioOptions& options);

// The adapter's own MAC address: that of its node, when listed.
Mac adapterMac(const Scenario& s);

// The factory block of the scenario's band and privacy, wire order.
EnableBlock factoryBlock(const Scenario& s);

// The scenario as the queries report it: the adapter alone (its own node,
// coordinator of itself) when its privacy keeps it out of the network.
Scenario networkView(const Scenario& s);
bool joinsNetwork(const Scenario& s);

// MAC-control link_status: the network is there and the function enabled.
inline bool linkReported(const Scenario& s) { return s.linkUp && s.enabled; }

// The 60-byte version record and the 660-byte MAC-control record as the
// adapter puts them after the echoed op_id, big-endian field by field.
std::array<std::uint8_t, kVersionRecordSize> encodeVersionRecord(const Scenario& s);
std::array<std::uint8_t, kMacControlRecordSize> encodeMacControlRecord(const Scenario& s);

// Status words of EnableOp answers and GetParam answers.
constexpr std::int32_t kEnableInvalidParameters = -2;
constexpr std::int32_t kEnableAlreadyEnabled = -5;
constexpr std::int32_t kGetInvalidParameter = -3;
constexpr std::int32_t kGetNotAvailable = -4;

// What became of one received frame.
enum class Disposition {
    NotForUs,  // wrong EtherType or destination: not seen by the agent
    Malformed,  // ours, but too short or its length field overruns the frame
    Answered,  // one response frame returned
    SendOnly,  // a command that is never answered (noted in the counters)
    Ignored,  // ours, but of a kind the agent does not answer
};

const char* dispositionName(Disposition d);

struct Handling {
    Disposition disposition = Disposition::NotForUs;
    std::uint16_t ctrl = 0;
    std::optional<std::uint32_t> opId;  // SetParam/GetParam only
    std::optional<Frame> response;
    std::string reason;  // why Malformed or Ignored, or why a block was refused
};

// Radio test settings last set with SetParam; kept as received (big-endian
// argument bytes after the op_id) since the simulated radio does not act on them.
struct RadioTestSettings {
    std::optional<Frame> span;
    std::optional<Frame> continuousTx;
};

class AdapterModel {
public:
    explicit AdapterModel(std::uint8_t deviceNode = coax::mgmt::kDefaultDeviceNode, Scenario scenario = makeScenario());

    std::uint8_t deviceNode() const { return deviceNode_; }
    Scenario& scenario() { return scenario_; }
    const Scenario& scenario() const { return scenario_; }
    const RadioTestSettings& radioTestSettings() const { return radio_; }
    // Send-only commands received, by kind (FwUpgrade, SetWatchdog,
    // ReCalibrate, CfgRecovery). The agent acts on FwUpgrade itself.
    std::uint64_t sendOnlyCount(std::uint16_t ctrl) const;
    // The last SetWatchdog value (least significant byte first on the wire).
    std::optional<std::uint32_t> watchdogValue() const { return watchdog_; }
    // Frames handled that were addressed to this adapter.
    std::uint64_t framesHandled() const { return framesHandled_; }

    // True when frame is a management frame addressed to this adapter:
    // EtherType 0x8870 and destination 02:00:00:0a:08:<device node or ff>.
    bool addressedToUs(std::span<const std::uint8_t> frame) const;

    // Handles one received frame and returns the response, if any.
    Handling handle(std::span<const std::uint8_t> frame);

    // A frame from this adapter to the host: header (seq as given, length
    // from the payload) followed by payload.
    Frame buildFrame(std::uint16_t ctrl, std::uint32_t seq, std::span<const std::uint8_t> payload) const;

private:
    struct Result {
        Result() = default;
        Result(std::int32_t s, Frame d, std::optional<std::uint16_t> length = std::nullopt)
            : status(s),
              data(std::move(d)),
              lengthField(length) {}
        std::int32_t status = coax::mgmt::kStatusSuccess;
        Frame data;
        std::optional<std::uint16_t> lengthField;  // sent instead of the true length
    };
    // net: the scenario as the adapter's network shows it (networkView).
    using OpHandler = Result (AdapterModel::*)(const Scenario& net, std::span<const std::uint8_t> args);
    struct OpEntry {
        std::uint16_t ctrl;
        std::uint32_t opId;
        OpHandler handler;
    };
    static const OpEntry kOps[];

    Handling handleParam(Handling h, std::span<const std::uint8_t> frame, std::uint16_t length, std::uint32_t seq);
    Handling handleOperation(Handling h, std::span<const std::uint8_t> payload, std::uint32_t seq);
    Handling handleSendOnly(Handling h, std::span<const std::uint8_t> payload);
    std::int32_t enable(std::span<const std::uint8_t> payload);

    Result getVersion(const Scenario& net, std::span<const std::uint8_t> args);
    Result getMacControl(const Scenario& net, std::span<const std::uint8_t> args);
    Result getPhyControl(const Scenario& net, std::span<const std::uint8_t> args);
    Result getLinkProfile(const Scenario& net, std::span<const std::uint8_t> args);
    Result getFullMeshRates(const Scenario& net, std::span<const std::uint8_t> args);
    Result getAllStats(const Scenario& net, std::span<const std::uint8_t> args);
    Result getPowerState(const Scenario& net, std::span<const std::uint8_t> args);
    Result getEnableParams(const Scenario& net, std::span<const std::uint8_t> args);
    Result getFlashEnableParams(const Scenario& net, std::span<const std::uint8_t> args);
    Result getRfCalibration(const Scenario& net, std::span<const std::uint8_t> args);
    Result getFrequencyOffset(const Scenario& net, std::span<const std::uint8_t> args);
    Result setSpan(const Scenario& net, std::span<const std::uint8_t> args);
    Result setContinuousTx(const Scenario& net, std::span<const std::uint8_t> args);

    std::uint8_t deviceNode_;
    Scenario scenario_;
    RadioTestSettings radio_;
    std::array<std::uint64_t, 4> sendOnly_{};
    std::optional<std::uint32_t> watchdog_;
    std::uint64_t framesHandled_ = 0;
};

}  // namespace coaxsim
