#include "adapterops.hpp"

#include <cstdio>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "coax/status_records.hpp"
#include "coax/status_text.hpp"
#include "pause.hpp"

namespace adapterops {
namespace {

namespace fmr = coax::status_records::full_mesh_rate;

constexpr std::uint32_t kModeNotPreferred = 3;
constexpr std::uint32_t kModePreferred = 4;
constexpr const char* kPrivacyOffText = "0";  // any invalid length switches privacy off

std::uint32_t nodeBitmask(const get_mac_ctrl& mac) {
    std::uint32_t mask = 0;
    const std::uint32_t count = mac.node_count > 16 ? 16 : mac.node_count;
    for (std::uint32_t n = 0; n < count; ++n)
        if (mac.nodes[n].node_id < 32) mask |= 1u << mac.nodes[n].node_id;
    return mask;
}

// Disable, then load the stored block: the start of every change.
std::uint32_t beginChange(Link link) {
    std::uint32_t r = mdif_LinkDisable(link);
    if (r == 0) r = mdif_LinkEnableInitWithEnaParamsOnFlash(link);
    return r;
}

ChangeResult failedAt(std::uint32_t result) {
    ChangeResult change;
    change.result = result;
    return change;
}

// Enable with the staged block, then read back what the adapter runs with
// and name what it did not take.
ChangeResult finishChange(Link link, AfterChange after) {
    ChangeResult change;
    change.result = mdif_LinkEnable(link);
    if (change.result != 0 || after == AfterChange::EnableOnly) return change;
    change.readBackDone = true;
    enable_operation_request sent;
    mdif_LinkEnableGetParams(link, &sent, nullptr);
    change.readBack = mdif_LinkGetEnableParam(link, &change.now);
    if (change.readBack == 0) change.notTaken = fieldsNotTaken(sent, change.now);
    return change;
}

}  // namespace

bool initDefaultLink(mdif_put_fn put, mdif_get_fn get) { return mdif_Init(put, get); }

namespace {
std::FILE* gConsoleTo = nullptr;  // where the default link's console lines go; null: standard output

// Only the console lines: the library's other log lines stay in its queue,
// as they do without a sink.
void consoleLineSink(void* user, int level, const char* line) {
    if (level != MDIF_LOG_CONSOLE || !line) return;
    std::fputs(line, static_cast<std::FILE*>(user));
    std::fflush(static_cast<std::FILE*>(user));
}
}  // namespace

void sendConsoleLinesTo(std::FILE* stream) {
    gConsoleTo = stream;
    if (mdif_IsAttached()) mdif_LinkSetLogSink(nullptr, stream ? consoleLineSink : nullptr, stream);
}

bool attach(const std::string& interface, std::uint8_t deviceNode) {
    // the default link is attached afresh: a link lost on a read error is released first
    mdif_Detach();
    const bool attached = mdif_Attach(interface.c_str(), deviceNode);
    if (attached && gConsoleTo) mdif_LinkSetLogSink(nullptr, consoleLineSink, gConsoleTo);
    return attached;
}

void detach() { mdif_Detach(); }

bool isAttached(Link link) { return mdif_LinkIsAttached(link) != 0; }

Link openLink(const std::string& interface, std::uint8_t deviceNode, mdif_put_fn put) {
    return mdif_LinkOpen(interface.c_str(), deviceNode, put);
}

void closeLink(Link link) {
    if (link) mdif_LinkClose(link);
}

void setMessageSink(Link link, mdif_message_fn sink, void* user) { mdif_LinkSetMessageSink(link, sink, user); }

std::uint32_t readVersion(get_version_info& info, Link link) { return mdif_LinkGetVersion(link, &info); }

std::uint32_t readMacControl(get_mac_ctrl& mac, Link link) { return mdif_LinkGetMacControl(link, &mac); }

std::uint32_t readSettings(enable_operation_request& block, Link link) { return mdif_LinkGetEnableParam(link, &block); }

std::string resultText(std::uint32_t responseCode, std::uint32_t result) {
    return mdif_InterpretErrorCode(responseCode, result);
}

Band bandOfLof(std::uint32_t lof) { return coax::bandOfLof(lof); }

const char* bandName(Band band) {
    switch (band) {
        case Band::D: return "D";
        case Band::E: return "E";
        default: return "unknown";
    }
}

unsigned fmrRateMbps(const fmr_entry& e) {
    const double rate = e.moca2 ? e.bits_per_symbol * 84.78260869565217 / (e.cp_len * 2 + 512.0)
                                : e.bits_per_symbol * 46.15384615384615 / (e.cp_len + 256.0);
    return static_cast<unsigned>(static_cast<float>(rate));
}

namespace {

// The node ids of a MAC-control record that full-mesh reads can ask for.
constexpr unsigned kMaskableNodes = 32;

std::uint32_t tableSize(const get_mac_ctrl& mac) { return mac.node_count > 16 ? 16 : mac.node_count; }

void takeNodeTable(RatesView& view, const get_mac_ctrl& mac) {
    view.linkUp = mac.link_status != 0;
    view.myNodeId = mac.my_node_id;
    view.ncNodeId = mac.nc_node_id;
    view.nodeCount = mac.node_count;
}

// Full-mesh rates of the rates view as node n's record brings them: the
// local node's record gives the rates to the others in table order, every
// other node's its entry for the local node.
struct RecordRates {
    std::vector<std::optional<unsigned>> tx = std::vector<std::optional<unsigned>>(16);
    std::vector<std::optional<unsigned>> rx = std::vector<std::optional<unsigned>>(16);
    std::size_t nextTx = 0, nextRx = 0;
};
void takeRecordRates(RecordRates& rates, unsigned n, const get_fmr2& fmr, const get_mac_ctrl& mac) {
    const std::uint32_t count = tableSize(mac);
    for (std::uint32_t rec = 0; rec < fmr.record_count && rec < 2; ++rec) {
        const fmr_record& record = fmr.records[rec];
        for (unsigned e = 0; e < record.entry_count && e < 19; ++e) {
            if (n == mac.my_node_id && e != mac.my_node_id && rates.nextTx < rates.tx.size())
                rates.tx[rates.nextTx++] = fmrRateMbps(record.entries[e]);
            if (e == mac.my_node_id && n != mac.my_node_id && rates.nextRx < count && rates.nextRx < rates.rx.size())
                rates.rx[rates.nextRx++] = fmrRateMbps(record.entries[e]);
        }
    }
}

// One row per other node; returns the table position of each row's node.
std::vector<std::uint32_t> fillRateRows(RatesView& view, const get_mac_ctrl& mac, const RecordRates& rates) {
    std::vector<std::uint32_t> positions;
    for (std::uint32_t n = 0; n < tableSize(mac); ++n) {
        if (n == mac.my_node_id) continue;
        const mac_ctrl_node& node = mac.nodes[n];
        const std::size_t row = view.nodes.size();
        NodeRates out;
        out.nodeId = node.node_id;
        out.coordinator = n == mac.nc_node_id;
        std::memcpy(out.mac, node.mac_addr, 6);
        out.mocaVersion = coax::mocaVersionText(node.version_word);
        out.txRateMbps = node.phy_rate ? std::optional<unsigned>(node.phy_rate / 1000000u) : rates.tx[row];
        out.rxRateMbps = rates.rx[row];
        out.powerDbm = node.power_dbm;
        view.nodes.push_back(out);
        positions.push_back(n);
    }
    return positions;
}

// The calculated rate from each node replaces its full-mesh figure; a
// failed calculation leaves the full-mesh figures.
void applyPhyRates(RatesView& view, const std::vector<std::uint32_t>& positions, Link link) {
    get_moca_phy phy{};
    mdif_LinkReadPHYRate(link, &phy);
    for (std::size_t row = 0; row < view.nodes.size(); ++row)
        if (const std::uint32_t rate = phy.rate_mbps[positions[row]]; rate != 0) view.nodes[row].rxRateMbps = rate;
}

void takeMeshTable(Mesh& mesh, const get_mac_ctrl& mac) {
    const std::uint32_t count = tableSize(mac);
    mesh.linkUp = mac.link_status != 0;
    mesh.myNodeId = mac.my_node_id;
    mesh.ncNodeId = mac.nc_node_id;
    for (std::uint32_t n = 0; n < count; ++n) {
        mesh.nodeIds.push_back(mac.nodes[n].node_id);
        std::array<std::uint8_t, 6> address{};
        std::memcpy(address.data(), mac.nodes[n].mac_addr, address.size());
        mesh.macs.push_back(address);
    }
    mesh.rates.assign(count, std::vector<std::optional<unsigned>>(count));
}

// Row i of the mesh from the record of the node at table position i.
void takeMeshRow(Mesh& mesh, std::size_t i, const get_fmr2& fmr) {
    if (fmr.record_count == 0) return;
    const fmr_record& record = fmr.records[0];
    if (fmr::recordSize(record.entry_count, record.extra_count) > sizeof(fmr_record)) mesh.oversizeRecord = true;
    for (std::size_t j = 0; j < mesh.nodeIds.size(); ++j) {
        const unsigned from = mesh.nodeIds[i], to = mesh.nodeIds[j];
        if (to == from || to >= record.entry_count || to >= std::size(record.entries)) continue;
        // An entry without bits carries only its node's number (the node
        // itself, or one the record has no link to): no figure, not 0.
        const fmr_entry& entry = record.entries[to];
        if (entry.bits_per_symbol != 0) mesh.rates[i][j] = fmrRateMbps(entry);
    }
}

}  // namespace

std::uint32_t readRates(RatesView& view, const RatesHooks& hooks, Link link) {
    view = {};
    get_mac_ctrl mac;
    std::uint32_t r = mdif_LinkGetMacControl(link, &mac);
    if (r != 0) return r;
    takeNodeTable(view, mac);
    // An adapter that claims more nodes than its record holds still sent 16
    // entries: those are shown, and nodeCount keeps the claim.
    if (tableSize(mac) == 0) return 0;
    if (hooks.afterNodeTable && !hooks.afterNodeTable(view)) return 0;

    // Rates from the full-mesh records, by row as the nodes come.
    RecordRates rates;
    const std::uint32_t bitmask = nodeBitmask(mac);
    for (unsigned n = 0; n < 16; ++n) {
        get_fmr2 fmr;
        if (!(bitmask & (1u << n)) || mdif_LinkGetFullMeshRate(link, 1u << n, &fmr, sizeof fmr) != 0) continue;
        takeRecordRates(rates, n, fmr, mac);
    }
    // The pause is counted from the last full-mesh answer: what the hook
    // does before the calculation is done inside it.
    const auto pauseEnd = std::chrono::steady_clock::now() + hooks.pauseBeforePhyRates;

    const std::vector<std::uint32_t> positions = fillRateRows(view, mac, rates);
    if (hooks.beforePhyRates) hooks.beforePhyRates(view);
    if (hooks.pauseBeforePhyRates.count() > 0) pauseUntil(pauseEnd);
    applyPhyRates(view, positions, link);
    return 0;
}

std::uint32_t readDeviceStatus(DeviceStatus& status, Link link) {
    status = {};
    std::uint32_t r = mdif_LinkGetEnableParam(link, &status.block);
    if (r != 0) return r;
    status.blockRead = true;
    get_mac_ctrl& mac = status.macControl;
    status.macResult = mdif_LinkGetMacControl(link, &mac);
    if (status.macResult == 0) {
        status.linkUp = mac.link_status != 0;
        // The table's position n holds node n, as on the rates view.
        if (mac.my_node_id < 16 && mac.my_node_id < mac.node_count)
            status.mocaVersion = coax::mocaVersionText(mac.nodes[mac.my_node_id].version_word);
    }
    get_version_info version{};
    r = mdif_LinkGetVersion(link, &version);
    status.fwVersion = version.fw_version;
    return r;
}

std::uint32_t readMesh(Mesh& mesh, Link link) {
    mesh = {};
    get_mac_ctrl mac;
    std::uint32_t r = mdif_LinkGetMacControl(link, &mac);
    if (r != 0) return r;
    takeMeshTable(mesh, mac);
    // The adapter refuses full-mesh reads without a link: nothing to ask.
    if (!mesh.linkUp) return 0;
    for (std::size_t i = 0; i < mesh.nodeIds.size(); ++i) {
        const unsigned from = mesh.nodeIds[i];
        if (from >= kMaskableNodes) continue;
        get_fmr2 fmr;
        r = mdif_LinkGetFullMeshRate(link, 1u << from, &fmr, sizeof fmr);
        if (r != 0) return r;
        takeMeshRow(mesh, i, fmr);
    }
    return 0;
}

std::uint32_t readNetwork(Network& network, const get_mac_ctrl& mac, Link link) {
    network = {};
    takeNodeTable(network.rates, mac);
    takeMeshTable(network.mesh, mac);
    const std::vector<unsigned>& nodeIds = network.mesh.nodeIds;
    if (nodeIds.empty()) return 0;

    // Each node's record once, asked for in table order as readMesh asks;
    // a failed read leaves its node without a record and the reads go on,
    // as readRates does.
    std::vector<std::optional<get_fmr2>> records(kMaskableNodes);
    std::uint32_t firstFailure = 0;
    if (network.mesh.linkUp) {
        for (const unsigned node : nodeIds) {
            if (node >= kMaskableNodes || records[node]) continue;
            get_fmr2 fmr;
            if (const std::uint32_t r = mdif_LinkGetFullMeshRate(link, 1u << node, &fmr, sizeof fmr); r != 0) {
                if (firstFailure == 0) firstFailure = r;
                continue;
            }
            records[node] = fmr;
        }
    }

    RecordRates rates;
    const std::uint32_t bitmask = nodeBitmask(mac);
    for (unsigned n = 0; n < 16; ++n)
        if ((bitmask & (1u << n)) && records[n]) takeRecordRates(rates, n, *records[n], mac);
    applyPhyRates(network.rates, fillRateRows(network.rates, mac, rates), link);

    if (firstFailure == 0)
        for (std::size_t i = 0; i < nodeIds.size(); ++i)
            if (nodeIds[i] < kMaskableNodes && records[nodeIds[i]]) takeMeshRow(network.mesh, i, *records[nodeIds[i]]);
    return firstFailure;
}

Settings describe(const enable_operation_request& block) {
    Settings s;
    s.band = bandOfLof(block.lof);
    s.channelMhz = coax::mhzOfLof(block.lof);
    switch (s.band) {
        case Band::D: s.scanWholeBand = block.plan > 0x01000000u; break;
        case Band::E: s.scanWholeBand = block.plan > 64u; break;
        default: s.scanWholeBand = std::popcount(block.plan) > 1; break;
    }
    s.beaconBackoff = block.beacon_backoff;
    s.preferredCoordinator = block.mode != kModeNotPreferred;
    s.privacy = block.password_enabled == 1;
    std::memcpy(s.mac, block.mac_address, 6);
    return s;
}

std::string validate(const SettingsChange& change, Band band) {
    if (band == Band::Unknown && (change.channelMhz || change.scanWholeBand))
        return "the adapter's band is not known, so its channel cannot be changed";
    if (change.channelMhz) {
        const unsigned f = *change.channelMhz;
        const coax::BandPlan& plan = coax::planOf(band);
        if (!plan.holds(f) || (f - plan.firstMhz) % plan.stepMhz != 0)
            return std::string("band ") + bandName(band) + " channels are " + std::to_string(plan.firstMhz) + " to " +
                   std::to_string(plan.lastMhz) + " MHz in steps of " + std::to_string(plan.stepMhz);
    }
    if (change.beaconBackoff && *change.beaconBackoff > 15) return "beacon back-off is 0 to 15";
    return {};
}

namespace {

// The setters of a settings change, over the block just loaded from flash.
void stageSettings(const SettingsChange& change, Link link) {
    enable_operation_request stored;
    mdif_LinkEnableGetParams(link, &stored, nullptr);
    const Settings now = describe(stored);
    const unsigned f = change.channelMhz.value_or(now.channelMhz);
    const bool scan = change.scanWholeBand.value_or(now.scanWholeBand);
    const Band band = change.band.value_or(now.band);
    const coax::BandPlan& plan = coax::planOf(band);
    const int channel = static_cast<int>(f);
    const int first = scan ? static_cast<int>(plan.firstMhz) : channel;
    const int last = scan ? static_cast<int>(plan.lastMhz) : channel;
    if (band == Band::E) {
        mdif_LinkEnableSetConstantPower(link, true);
    } else {
        // band D's lowest channel runs with the offset mask
        mdif_LinkEnableSetOffsetMask(link, f == plan.firstMhz ? 1 : 0);
    }
    mdif_LinkEnableSetBand(link, channel, first, last, plan.stepMhz);
    mdif_LinkEnableSetLof(link, static_cast<int>(f));
    mdif_LinkEnableSetBeaconBackoff(link, static_cast<int>(change.beaconBackoff.value_or(now.beaconBackoff)));
    mdif_LinkEnableSetMode(
        link, change.preferredCoordinator.value_or(now.preferredCoordinator) ? kModePreferred : kModeNotPreferred);
}

}  // namespace

ChangeResult applySettings(const SettingsChange& change, Link link, AfterChange after) {
    std::uint32_t r = beginChange(link);
    if (r != 0) return failedAt(r);
    stageSettings(change, link);
    return finishChange(link, after);
}

ChangeResult applyImport(const SettingsChange& change, const std::optional<PrivacyChange>& privacy, Link link,
                         AfterChange after) {
    if (privacy && privacy->on &&
        (privacy->password.size() < 12 || privacy->password.size() > 17 ||
         privacy->password.find('\0') != std::string::npos))
        return failedAt(MDIF_INVALID_PARAMETERS);
    std::uint32_t r = beginChange(link);
    if (r != 0) return failedAt(r);
    stageSettings(change, link);
    if (privacy) mdif_LinkEnableSetPassword(link, privacy->on ? privacy->password.c_str() : kPrivacyOffText);
    return finishChange(link, after);
}

NetworkSnapshot snapshotOf(const get_mac_ctrl& mac) {
    NetworkSnapshot s;
    s.linkUp = mac.link_status != 0;
    s.ncNodeId = mac.nc_node_id;
    s.claimedNodes = mac.node_count;
    const std::uint32_t count = mac.node_count > 16 ? 16 : mac.node_count;
    for (std::uint32_t n = 0; n < count; ++n) {
        NetworkNode node;
        node.nodeId = mac.nodes[n].node_id;
        std::memcpy(node.mac, mac.nodes[n].mac_addr, 6);
        node.phyRateMbps = mac.nodes[n].phy_rate / 1000000u;
        // A node is in the network once: an entry that repeats one would be
        // compared with the first and reported as a rate change on every read.
        const bool repeated = std::any_of(s.nodes.begin(), s.nodes.end(), [&](const NetworkNode& m) {
            return m.nodeId == node.nodeId && std::memcmp(m.mac, node.mac, 6) == 0;
        });
        if (!repeated) s.nodes.push_back(node);
    }
    return s;
}

const char* changeName(NetworkChange::Kind kind) {
    static constexpr const char* kNames[] = {"link_up",   "link_down",         "node_joined",
                                             "node_left", "coordinator_moved", "rate_changed"};
    return kNames[kind];
}

std::vector<NetworkChange> advance(NetworkSnapshot& reported, const NetworkSnapshot& now) {
    std::vector<NetworkChange> changes;
    auto find = [](const NetworkSnapshot& s, const NetworkNode& n) -> const NetworkNode* {
        for (const NetworkNode& m : s.nodes)
            if (m.nodeId == n.nodeId && std::memcmp(m.mac, n.mac, 6) == 0) return &m;
        return nullptr;
    };
    auto change = [](NetworkChange::Kind kind, const NetworkNode& n, unsigned before, unsigned after) {
        NetworkChange c{kind};
        c.nodeId = n.nodeId;
        std::memcpy(c.mac, n.mac, 6);
        c.before = before;
        c.after = after;
        return c;
    };
    if (reported.linkUp != now.linkUp)
        changes.push_back({now.linkUp ? NetworkChange::LinkUp : NetworkChange::LinkDown});
    for (const NetworkNode& n : reported.nodes)
        if (!find(now, n)) changes.push_back(change(NetworkChange::NodeLeft, n, 0, 0));
    for (const NetworkNode& n : now.nodes)
        if (!find(reported, n)) changes.push_back(change(NetworkChange::NodeJoined, n, 0, n.phyRateMbps));
    if (reported.ncNodeId != now.ncNodeId) {
        NetworkChange c{NetworkChange::CoordinatorMoved};
        c.nodeId = now.ncNodeId;
        c.before = reported.ncNodeId;
        c.after = now.ncNodeId;
        changes.push_back(c);
    }
    NetworkSnapshot next = now;
    for (NetworkNode& n : next.nodes) {
        const NetworkNode* old = find(reported, n);
        if (!old) continue;
        const unsigned from = old->phyRateMbps;
        const unsigned diff = n.phyRateMbps > from ? n.phyRateMbps - from : from - n.phyRateMbps;
        if (diff * 10 >= from && diff > 0)
            changes.push_back(change(NetworkChange::RateChanged, n, from, n.phyRateMbps));
        else n.phyRateMbps = from;  // not reported: the baseline stays
    }
    reported = next;
    return changes;
}

ChangeResult applyPrivacy(bool on, const std::string& password, Link link, AfterChange after) {
    if (on && (password.size() < 12 || password.size() > 17)) return failedAt(MDIF_INVALID_PARAMETERS);
    std::uint32_t r = beginChange(link);
    if (r != 0) return failedAt(r);
    mdif_LinkEnableSetPassword(link, on ? password.c_str() : kPrivacyOffText);
    return finishChange(link, after);
}

ChangeResult restoreDefaults(Band band, const std::string& defaultPassword, Link link, AfterChange after) {
    std::uint32_t r = beginChange(link);
    if (r != 0) return failedAt(r);
    const coax::BandPlan& plan = coax::planOf(band);
    const int channel = static_cast<int>(plan.defaultMhz);
    if (band == Band::E) mdif_LinkEnableSetConstantPower(link, true);
    mdif_LinkEnableSetBand(link, channel, static_cast<int>(plan.firstMhz), static_cast<int>(plan.lastMhz),
                           plan.stepMhz);
    mdif_LinkEnableSetLof(link, channel);
    if (band != Band::E) mdif_LinkEnableSetOffsetMask(link, 1);
    mdif_LinkEnableSetBeaconBackoff(link, 0);
    mdif_LinkEnableSetMode(link, kModeNotPreferred);
    // The default password is left in the block with privacy off.
    mdif_LinkEnableSetPassword(link, defaultPassword.c_str());
    mdif_LinkEnableSetPassword(link, kPrivacyOffText);
    return finishChange(link, after);
}

Band defaultsBandOf(const enable_operation_request& block) {
    const Band band = bandOfLof(block.lof);
    if (band != Band::Unknown) return band;
    return block.plan == 124u ? Band::E : Band::D;
}

std::vector<std::string> fieldsNotTaken(const enable_operation_request& wanted, const enable_operation_request& got) {
    std::vector<std::string> names;
    auto check = [&](bool same, const char* name) {
        if (!same) names.emplace_back(name);
    };
    check(wanted.lof == got.lof, "channel");
    check(wanted.scan_mask == got.scan_mask && wanted.plan == got.plan, "scan whole band");
    check(wanted.beacon_backoff == got.beacon_backoff, "beacon back-off");
    check(wanted.mode == got.mode, "preferred coordinator");
    check(wanted.password_enabled == got.password_enabled, "privacy");
    check(wanted.password_enabled == 0 || std::memcmp(wanted.password, got.password, sizeof got.password) == 0,
          "privacy password");
    check(wanted.offset_mask == got.offset_mask, "offset mask");
    check(wanted.constant_power == got.constant_power, "constant power");
    return names;
}

std::optional<std::string> deviceMessageLine(std::span<const std::uint8_t> frame, bool withSender) {
    // A line is at most what the library's 1024-byte line buffer holds.
    char line[1024];
    const int n = mdif_FormatDeviceMessage(frame.data(), frame.size(), withSender ? 1 : 0, line, sizeof line);
    if (n < 0) return std::nullopt;
    return std::string(line);
}

}  // namespace adapterops
