// What the monitor reports between two reads of the network: a pure
// function, tested as tables of cases.
#include <gtest/gtest.h>

#include <cstring>

#include "adapterops.hpp"

namespace {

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
