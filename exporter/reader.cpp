#include "reader.hpp"

#include <map>
#include <mutex>
#include <string_view>

#include "adapterops.hpp"
#include "coax/status_text.hpp"
#include "find.hpp"
#include "log.hpp"

namespace coaxexporter {
namespace {

using adapterops::Link;

// Why mdif_LinkOpen could not open, from its text sink (which has no user
// pointer): one per thread, since links open on several threads at once.
thread_local std::string tOpenFailure;
void noteOpenFailure(const char* text) { tOpenFailure = text ? text : ""; }

// The library's own lines (time-outs, a console line when the link is down)
// are detail: the events a person watches for are found, lost and
// answering again, which the collector logs.
void forwardLibraryLog(void* user, int, const char* line) {
    const auto* interface = static_cast<const std::string*>(user);
    std::string_view text = line ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    logEvent(Level::Debug, text, {{"interface", *interface}});
}

Mac toMac(const std::uint8_t* bytes) {
    Mac mac;
    std::copy(bytes, bytes + 6, mac.begin());
    return mac;
}

std::uint64_t bitsPerSecond(unsigned mbps) { return std::uint64_t{mbps} * 1'000'000u; }

// The adapter on one interface, over a link of its own that stays open
// between scrapes (it costs nothing while idle) and is opened again when
// it was lost.
class LinkSource final : public AdapterSource {
public:
    explicit LinkSource(std::string interface, Link link = nullptr) : interface_(std::move(interface)), link_(link) {
        if (link_) mdif_LinkSetLogSink(link_, forwardLibraryLog, &interface_);
    }
    ~LinkSource() override {
        if (link_) mdif_LinkClose(link_);
    }
    const std::string& interface() const override { return interface_; }

    AdapterReading read(Clock::time_point deadline) override {
        AdapterReading r;
        if (!ensureOpen(r.failure)) return r;
        adapterops::DeviceStatus status;
        if (const std::uint32_t result = adapterops::readDeviceStatus(status, link_);
            result != 0 || !status.blockRead) {
            r.failure = adapterops::resultText(MDIF_RESP_GETPARAM, result);
            return r;
        }
        r.answered = true;
        const adapterops::Settings settings = adapterops::describe(status.block);
        r.mac = toMac(settings.mac);
        r.firmware = coax::firmwareVersionText(status.fwVersion);
        r.mocaVersion = status.mocaVersion;
        r.band = adapterops::bandName(settings.band);
        r.channelMhz = settings.channelMhz;
        r.privacy = settings.privacy;
        r.linkUp = status.linkUp;
        if (Clock::now() >= deadline) {
            r.failure = "the scrape's time ran out after the device status";
            return r;
        }

        // The rates and the mesh from the device status's MAC-control
        // record, and one full-mesh record per node for both.
        if (status.macResult != 0) {
            r.failure = "rates: " + adapterops::resultText(MDIF_RESP_GETPARAM, status.macResult);
            return r;
        }
        adapterops::Network network;
        const std::uint32_t meshResult = adapterops::readNetwork(network, status.macControl, link_);
        const adapterops::RatesView& view = network.rates;
        r.nodeCount = view.nodeCount;
        std::map<unsigned, Mac> macs{{view.myNodeId, r.mac}};
        for (const adapterops::NodeRates& n : view.nodes) {
            NodeReading node;
            node.nodeId = n.nodeId;
            node.mac = toMac(n.mac);
            node.mocaVersion = n.mocaVersion;
            if (n.txRateMbps) node.txBitsPerSecond = bitsPerSecond(*n.txRateMbps);
            if (n.rxRateMbps) node.rxBitsPerSecond = bitsPerSecond(*n.rxRateMbps);
            node.powerDbm = n.powerDbm;
            macs[n.nodeId] = node.mac;
            r.nodes.push_back(node);
        }
        if (view.nodeCount > 0 && macs.count(view.ncNodeId)) {
            r.coordinatorNode = view.ncNodeId;
            r.coordinatorMac = macs[view.ncNodeId];
        }
        if (meshResult != 0) {
            r.failure = "full mesh: " + adapterops::resultText(MDIF_RESP_GETPARAM, meshResult);
            return r;
        }
        const adapterops::Mesh& mesh = network.mesh;
        for (std::size_t i = 0; i < mesh.nodeIds.size(); ++i) {
            for (std::size_t k = 0; k < mesh.nodeIds.size(); ++k) {
                const auto& rate = mesh.rates[i][k];
                const unsigned from = mesh.nodeIds[i], to = mesh.nodeIds[k];
                if (!rate || !macs.count(from) || !macs.count(to)) continue;
                r.mesh.push_back({from, to, macs[from], macs[to], bitsPerSecond(*rate)});
            }
        }
        return r;
    }

private:
    bool ensureOpen(std::string& failure) {
        if (link_ && mdif_LinkIsAttached(link_)) return true;
        if (link_) {
            // Lost (the interface went away): opened afresh below.
            mdif_LinkClose(link_);
            link_ = nullptr;
        }
        tOpenFailure.clear();
        link_ = mdif_LinkOpen(interface_.c_str(), MDIF_DEVICE_NODE, noteOpenFailure);
        if (!link_) {
            failure = tOpenFailure.empty() ? "cannot open " + interface_ : tOpenFailure;
            return false;
        }
        mdif_LinkSetLogSink(link_, forwardLibraryLog, &interface_);
        return true;
    }

    std::string interface_;
    Link link_ = nullptr;
};

// Every Ethernet interface at once (adapterops' search, which gives up on
// silent interfaces together): a source for each interface where a running
// adapter answers, over a link of its own opened here.
std::vector<std::unique_ptr<AdapterSource>> searchEthernetInterfaces() {
    const adapterops::Search search = adapterops::findAdapters();
    if (!search.listError.empty()) logEvent(Level::Error, "cannot list interfaces", {{"err", search.listError}});
    std::vector<std::unique_ptr<AdapterSource>> found;
    for (const adapterops::FoundAdapter& a : search.adapters)
        if (!a.bootRom) found.push_back(std::make_unique<LinkSource>(a.interface));
    if (found.empty()) logEvent(Level::Warn, "no adapter answers on any Ethernet interface");
    return found;
}

}  // namespace

SourceFinder makeSourceFinder(std::vector<std::string> interfaces) {
    if (interfaces.empty()) return searchEthernetInterfaces;
    return [interfaces] {
        std::vector<std::unique_ptr<AdapterSource>> sources;
        for (const std::string& name : interfaces) sources.push_back(std::make_unique<LinkSource>(name));
        return sources;
    };
}

}  // namespace coaxexporter
