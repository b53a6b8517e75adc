// What the adapter search makes of each frame it captures, and what the
// monitor reports between two reads of the network: pure functions, tested
// as tables of cases.
#include <gtest/gtest.h>

#include <cstring>

#include "adapterops.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "probe_frames.hpp"

namespace {

namespace mgmt = coax::mgmt;
using Frame = std::vector<std::uint8_t>;

// A GetParam answer from the adapter: status, echoed op_id, dataBytes of data.
Frame answer(std::uint32_t opId, std::int32_t status, std::size_t dataBytes, std::uint16_t ctrl = 0x0284) {
    Frame f(mgmt::kResultData + dataBytes, 0);
    mgmt::fillHeader(f, mgmt::kHostNode, mgmt::kDefaultDeviceNode, ctrl, 7, static_cast<std::uint16_t>(f.size() - 24));
    coax::storeBe32(&f[mgmt::kStatus], static_cast<std::uint32_t>(status));
    coax::storeBe32(&f[mgmt::kEchoOpId], opId);
    if (dataBytes >= 12) coax::storeBe32(&f[mgmt::kResultData + 8], 0x40030004);
    if (dataBytes >= 6) std::memcpy(&f[mgmt::kResultData], "\x02\x5c\x0a\x10\x00\x10", 6);
    return f;
}

Frame cutTo(Frame f, std::size_t n) {
    f.resize(n);
    return f;
}

Frame bootRequest() {
    Frame f(60, 0);
    const auto dst = mgmt::nodeMac(0xfe), src = mgmt::nodeMac(0xfc);
    std::copy(dst.begin(), dst.end(), f.begin());
    std::copy(src.begin(), src.end(), f.begin() + 6);
    coax::storeBe16(&f[12], 18);  // a length, not an EtherType
    coax::storeBe16(&f[14], 1);  // Request
    coax::storeBe16(&f[20], 3);
    return f;
}

TEST(ProbeFrames, EachFrameReadsAsWhatItIs) {
    Frame notOurs = answer(12, 0, 60);
    notOurs[6] = 0x04;  // another sender prefix
    Frame otherType = answer(12, 0, 60);
    coax::storeBe16(&otherType[12], 0x0800);
    struct Case {
        const char* name;
        Frame frame;
        coaxctl::ProbeReading::Kind kind;
    };
    const Case cases[] = {
        {"version answer", answer(12, 0, 60), coaxctl::ProbeReading::Version},
        {"block answer", answer(26, 0, 80), coaxctl::ProbeReading::Block},
        {"version answer cut in its record", answer(12, 0, 59), coaxctl::ProbeReading::Cut},
        {"block answer cut", answer(26, 0, 10), coaxctl::ProbeReading::Cut},
        {"answer without its op_id", cutTo(answer(12, 0, 60), 30), coaxctl::ProbeReading::Cut},
        {"refused", answer(12, -2, 0), coaxctl::ProbeReading::Refused},
        {"answer to another op_id", answer(2, 0, 660), coaxctl::ProbeReading::Stray},
        {"another response code", answer(12, 0, 60, 0x0281), coaxctl::ProbeReading::Stray},
        {"boot ROM Request", bootRequest(), coaxctl::ProbeReading::BootRequest},
        {"from another prefix", notOurs, coaxctl::ProbeReading::Other},
        {"IPv4", otherType, coaxctl::ProbeReading::Other},
        {"shorter than a header", Frame(20, 0), coaxctl::ProbeReading::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(coaxctl::readProbeFrame(c.frame).kind, c.kind) << c.name;

    const auto version = coaxctl::readProbeFrame(answer(12, 0, 60));
    EXPECT_EQ(version.firmware, 0x40030004u);
    EXPECT_EQ(version.node, 0xfc);
    const auto block = coaxctl::readProbeFrame(answer(26, 0, 80));
    EXPECT_EQ(mgmt::macText(block.mac), "02:5c:0a:10:00:10");
    EXPECT_EQ(coaxctl::readProbeFrame(answer(12, -2, 0)).status, -2);
}

TEST(ProbeFrames, RequestsAreGetParamToTheAgent) {
    const Frame f = coaxctl::probeRequest(12, 5);
    ASSERT_EQ(f.size(), 60u);
    coax::Reader r(f);
    EXPECT_EQ(mgmt::macText(std::span(f).subspan(0, 6)), "02:00:00:0a:08:fc");
    EXPECT_EQ(mgmt::macText(std::span(f).subspan(6, 6)), "02:00:00:0a:08:fe");
    EXPECT_EQ(r.be16(12), 0x8870);
    EXPECT_EQ(r.be16(14), 0x0204);
    EXPECT_EQ(r.be32(16), 5u);
    EXPECT_EQ(r.be16(22), 4);
    EXPECT_EQ(r.be32(24), 12u);
}

adapterops::NetworkSnapshot network(bool link, unsigned nc, std::vector<std::pair<unsigned, unsigned>> nodes) {
    adapterops::NetworkSnapshot s;
    s.linkUp = link;
    s.ncNodeId = nc;
    for (auto [id, rate] : nodes) {
        adapterops::NetworkNode n;
        n.nodeId = id;
        n.mac[5] = static_cast<std::uint8_t>(id);
        n.phyRateMbps = rate;
        s.nodes.push_back(n);
    }
    s.claimedNodes = static_cast<std::uint32_t>(nodes.size());
    return s;
}

TEST(NetworkChanges, EachChangeOnceAndInOrder) {
    using C = adapterops::NetworkChange;
    struct Case {
        const char* name;
        adapterops::NetworkSnapshot before, after;
        std::vector<C::Kind> kinds;
    };
    const auto base = network(true, 1, {{0, 700}, {1, 600}, {2, 500}});
    const Case cases[] = {
        {"nothing", base, base, {}},
        {"link down", base, network(false, 1, {{0, 700}, {1, 600}, {2, 500}}), {C::LinkDown}},
        {"node left and another joined",
         base,
         network(true, 1, {{0, 700}, {1, 600}, {3, 400}}),
         {C::NodeLeft, C::NodeJoined}},
        {"coordinator moved", base, network(true, 2, {{0, 700}, {1, 600}, {2, 500}}), {C::CoordinatorMoved}},
        {"rate down 10 %", base, network(true, 1, {{0, 700}, {1, 540}, {2, 500}}), {C::RateChanged}},
        {"rate up 9 %", base, network(true, 1, {{0, 700}, {1, 654}, {2, 500}}), {}},
        {"everything",
         base,
         network(false, 3, {{0, 800}, {3, 100}}),
         {C::LinkDown, C::NodeLeft, C::NodeLeft, C::NodeJoined, C::CoordinatorMoved, C::RateChanged}},
    };
    for (const Case& c : cases) {
        auto reported = c.before;
        const auto changes = adapterops::advance(reported, c.after);
        std::vector<C::Kind> kinds;
        for (const auto& change : changes) kinds.push_back(change.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        EXPECT_TRUE(adapterops::advance(reported, c.after).empty()) << c.name << ": reported twice";
    }
}

TEST(NetworkChanges, SmallDriftsAddUpToAChange) {
    auto reported = network(true, 1, {{1, 600}});
    for (unsigned rate : {580u, 560u, 545u})
        EXPECT_TRUE(adapterops::advance(reported, network(true, 1, {{1, rate}})).empty()) << rate;
    const auto changes = adapterops::advance(reported, network(true, 1, {{1, 540}}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].before, 600u);
    EXPECT_EQ(changes[0].after, 540u);
}

TEST(NetworkChanges, ARecordThatListsANodeTwiceIsReadOnce) {
    get_mac_ctrl record{};
    record.link_status = 1;
    record.nc_node_id = 1;
    record.node_count = 3;
    const unsigned rates[] = {400, 250, 300};
    const std::uint8_t ids[] = {1, 2, 1};  // node 1 again, at another rate
    for (std::size_t i = 0; i < 3; ++i) {
        record.nodes[i].node_id = ids[i];
        record.nodes[i].mac_addr[5] = ids[i];
        record.nodes[i].phy_rate = rates[i] * 1000000u;
    }
    const auto now = adapterops::snapshotOf(record);
    ASSERT_EQ(now.nodes.size(), 2u);
    EXPECT_EQ(now.nodes[0].phyRateMbps, 400u);  // the first entry holds
    EXPECT_EQ(now.claimedNodes, 3u);
    adapterops::NetworkSnapshot reported;
    EXPECT_EQ(adapterops::advance(reported, now).size(), 4u);  // link up, two nodes joined, coordinator
    for (int read = 0; read < 3; ++read)
        EXPECT_TRUE(adapterops::advance(reported, adapterops::snapshotOf(record)).empty()) << "read " << read;
}

}  // namespace
