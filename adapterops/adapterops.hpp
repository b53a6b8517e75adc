// What a person does with an adapter, over the devlink C interface: read
// the rates view and the full mesh, describe and change the settings,
// switch privacy, restore the band's defaults. Shared by the command-line
// tool and the desktop application.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "coax/band_plan.hpp"
#include "devlink/mdif.h"

namespace adapterops {

// The link an operation runs on: a handle from mdif_LinkOpen, or null for
// the process's default link (the one initDefaultLink and attach set up).
using Link = mdif_link*;

// The process's default link: created once with the sink of the few errors
// a user must see (false when it cannot be); attached to an interface
// afresh (a link lost on a read error is released first); detached.
bool initDefaultLink(mdif_put_fn put, mdif_get_fn get = nullptr);
bool attach(const std::string& interface, std::uint8_t deviceNode = MDIF_DEVICE_NODE);
// The console line the device library prints on standard output (a PHY-rate
// calculation that finds no link) goes to this stream instead, on the
// default link from its next attach on; null restores standard output.
void sendConsoleLinesTo(std::FILE* stream);
void detach();
bool isAttached(Link link = nullptr);

// A link of its own on an interface, beside the default link, for a
// program that watches an adapter; null when it cannot be opened (the
// library's reason goes to put). Closed with closeLink.
Link openLink(const std::string& interface, std::uint8_t deviceNode, mdif_put_fn put);
void closeLink(Link link);
// Each adapter message the link captures (device text or log, notification,
// boot request), whole, on the link's receive thread as it arrives; a null
// sink stops them, and none is handed over once this returns.
void setMessageSink(Link link, mdif_message_fn sink, void* user);

// Single reads: the firmware version, the MAC-control record, and the
// enable-parameter block the adapter runs with (its settings).
std::uint32_t readVersion(get_version_info& info, Link link = nullptr);
std::uint32_t readMacControl(get_mac_ctrl& mac, Link link = nullptr);
std::uint32_t readSettings(enable_operation_request& block, Link link = nullptr);

// The name of a result of an operation whose answer has this response code
// (MDIF_RESP_ENABLE for a change, MDIF_RESP_GETPARAM for a read).
std::string resultText(std::uint32_t responseCode, std::uint32_t result);

using Band = coax::Band;

// Band of an operating channel: lof 46..64 is band D, 20..24 band E.
Band bandOfLof(std::uint32_t lof);
const char* bandName(Band band);

// PHY rate in Mbit/s of a full-mesh-rate entry.
unsigned fmrRateMbps(const fmr_entry& entry);

// One other node of the network as the rates view shows it.
struct NodeRates {
    unsigned nodeId = 0;
    bool coordinator = false;
    std::uint8_t mac[6] = {};
    std::string mocaVersion;  // "2.0", "1.1", "1.0" or empty
    std::optional<unsigned> txRateMbps;  // to the node: its phy_rate, else the local full-mesh record
    std::optional<unsigned> rxRateMbps;  // from the node: the computed PHY rate, else its full-mesh record
    int powerDbm = 0;
};

struct RatesView {
    bool linkUp = false;
    unsigned myNodeId = 0;
    unsigned ncNodeId = 0;
    std::uint32_t nodeCount = 0;
    std::vector<NodeRates> nodes;  // every node but the local one, in table order
};

// Where a caller of readRates joins the sequence. The order of the calls
// is fixed here; a window only adds its own work at these points.
struct RatesHooks {
    // Quiet time the adapter gets between the last full-mesh answer and the
    // PHY-rate calculation. The desktop application's rates page gives it a
    // millisecond, as that page always has; the command-line tool does not
    // wait.
    std::chrono::microseconds pauseBeforePhyRates{0};
    // After the MAC-control read, with the node ids and count only; false
    // ends the read there (the window reads no rates for an adapter whose
    // band it does not know).
    std::function<bool(const RatesView&)> afterNodeTable;
    // With every row filled but the computed PHY rates, at the start of the
    // pause: a window writes its list there, so the pause costs it nothing.
    std::function<void(const RatesView&)> beforePhyRates;
};

// One MAC-control read, one full-mesh read per node and a PHY-rate
// calculation. Returns the first failing result (0 on success).
std::uint32_t readRates(RatesView& view, const RatesHooks& hooks = {}, Link link = nullptr);

// What the device status shows, read in one order: the enable block, the
// MAC-control record, the firmware version.
struct DeviceStatus {
    bool blockRead = false;  // the enable block below is the adapter's
    enable_operation_request block{};
    bool linkUp = false;
    std::string mocaVersion;  // this adapter's own, from its entry of the node table
    std::uint32_t fwVersion = 0;
    // The MAC-control record as read, for a caller that goes on to
    // readNetwork without asking for it again; macResult is that read's.
    std::uint32_t macResult = 0;
    get_mac_ctrl macControl{};
};
// The result of the block read, else that of the version read (the
// MAC-control read fills what it can and does not decide).
std::uint32_t readDeviceStatus(DeviceStatus& status, Link link = nullptr);

// rates[from][to] in Mbit/s from each node's full-mesh record; absent where
// a node did not report the pair, or its entry for the pair carries no bits.
// Without a coax link the adapter has no full mesh: the node table alone is
// read and every rate is absent.
struct Mesh {
    bool linkUp = false;
    // Some answer held a record larger than the host's record: the adapter
    // sent more than it was asked for, and what it sent may not be the
    // asked node's row.
    bool oversizeRecord = false;
    std::vector<unsigned> nodeIds;
    std::vector<std::vector<std::optional<unsigned>>> rates;  // indexed like nodeIds
    // From the same MAC-control read: each node's MAC address (indexed like
    // nodeIds), this adapter's node and the network coordinator's.
    std::vector<std::array<std::uint8_t, 6>> macs;
    unsigned myNodeId = 0;
    unsigned ncNodeId = 0;
};
std::uint32_t readMesh(Mesh& mesh, Link link = nullptr);

// The rates view and the full mesh of readRates and readMesh in one pass,
// over a MAC-control record the caller has read already (readDeviceStatus
// keeps its own): one full-mesh read per node serves both, then the PHY-rate
// calculation. Each view is what its own read would show from the same
// answers. The records are not asked for without a coax link, where the
// adapter refuses them. Returns the first failing full-mesh read (0 when
// none failed); the rates view is whole either way, the mesh only when 0.
struct Network {
    RatesView rates;
    Mesh mesh;
};
std::uint32_t readNetwork(Network& network, const get_mac_ctrl& mac, Link link = nullptr);

// The block in readable form.
struct Settings {
    Band band = Band::Unknown;
    unsigned channelMhz = 0;
    bool scanWholeBand = false;
    unsigned beaconBackoff = 0;
    bool preferredCoordinator = false;  // mode 4; mode 3 is "not preferred"
    bool privacy = false;
    std::uint8_t mac[6] = {};
};
Settings describe(const enable_operation_request& block);

// A change to the settings; unset fields keep what the adapter has stored.
struct SettingsChange {
    std::optional<unsigned> channelMhz;
    std::optional<bool> scanWholeBand;
    std::optional<unsigned> beaconBackoff;
    std::optional<bool> preferredCoordinator;
    // The band whose setters are used; unset: the band of the block stored
    // in flash. The desktop application uses the band it showed the user.
    std::optional<Band> band;
};

// Checks a change against the band; empty when it fits, else why not.
std::string validate(const SettingsChange& change, Band band);

// What a change did. Each change runs disable, load the flash copy,
// setters, enable, then (AfterChange::ReadBack) reads the block back and
// names what the adapter did not take. The desktop application's pages
// end with the enable, as their exchange with the adapter always has.
enum class AfterChange { ReadBack, EnableOnly };
struct ChangeResult {
    std::uint32_t result = 0;  // the first failing step's; 0 when the adapter took the block
    bool readBackDone = false;  // the block was read back after the enable
    std::uint32_t readBack = 0;  // the read-back's result; 0 when `now` is the adapter's block
    enable_operation_request now{};  // the block the adapter runs with after the change (when read back)
    std::vector<std::string> notTaken;  // fields sent that the adapter's block does not show
    bool accepted() const { return result == 0 && readBack == 0 && notTaken.empty(); }
};
ChangeResult applySettings(const SettingsChange& change, Link link = nullptr,
                           AfterChange after = AfterChange::ReadBack);
ChangeResult applyPrivacy(bool on, const std::string& password, Link link = nullptr,
                          AfterChange after = AfterChange::ReadBack);
// The default privacy password restoreDefaults leaves in the block (with
// privacy off) unless the user has set another.
inline constexpr const char* kDefaultPrivacyPassword = "24681357924681357";
ChangeResult restoreDefaults(Band band, const std::string& defaultPassword = kDefaultPrivacyPassword,
                             Link link = nullptr, AfterChange after = AfterChange::ReadBack);
// The band whose defaults an adapter with this block gets: its channel's
// band, so an adapter fixed on one channel keeps its band; for a channel in
// neither band, E when the plan is the band-E plan, else D.
Band defaultsBandOf(const enable_operation_request& block);

// A settings import: the change and, when given, privacy switched on with
// its password or off, staged together and sent in one disable, load,
// setters, enable cycle.
struct PrivacyChange {
    bool on = false;
    std::string password;  // 12..17 characters when on
};
ChangeResult applyImport(const SettingsChange& change, const std::optional<PrivacyChange>& privacy, Link link = nullptr,
                         AfterChange after = AfterChange::ReadBack);

// What the monitor compares from one MAC-control read to the next.
struct NetworkNode {
    unsigned nodeId = 0;
    std::uint8_t mac[6] = {};
    unsigned phyRateMbps = 0;
};
struct NetworkSnapshot {
    bool linkUp = false;
    unsigned ncNodeId = 0;
    std::uint32_t claimedNodes = 0;  // node count as the adapter sent it
    std::vector<NetworkNode> nodes;  // the entries of the record, at most 16, each node once
};
NetworkSnapshot snapshotOf(const get_mac_ctrl& mac);

struct NetworkChange {
    enum Kind { LinkUp, LinkDown, NodeJoined, NodeLeft, CoordinatorMoved, RateChanged } kind;
    unsigned nodeId = 0;  // the node joined, left, or whose rate changed; the new coordinator
    std::uint8_t mac[6] = {};
    unsigned before = 0;  // previous coordinator, or rate in Mbit/s last reported
    unsigned after = 0;  // new coordinator, or rate now
};
const char* changeName(NetworkChange::Kind kind);

// The changes from what was last reported to now, in a fixed order (link,
// nodes left, nodes joined, coordinator, rates), and `reported` brought up
// to date. A node's PHY rate is reported when it has moved 10 % or more
// from the rate last reported for it; smaller drifts add up until they do.
std::vector<NetworkChange> advance(NetworkSnapshot& reported, const NetworkSnapshot& now);

// The line a link logs for an adapter's device message (a DevText or
// DevLog frame, given whole), with the sender's address first when
// withSender; none for any other frame.
std::optional<std::string> deviceMessageLine(std::span<const std::uint8_t> frame, bool withSender);

// Fields of `wanted` (the block that was sent) that the adapter's block
// `got` does not show, named as `describe` names them.
std::vector<std::string> fieldsNotTaken(const enable_operation_request& wanted, const enable_operation_request& got);

}  // namespace adapterops
