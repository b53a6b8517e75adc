// PHY-rate planning and arithmetic, and the bounded full-mesh-rate copy.
#include "rates.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "coax/bytes.hpp"
#include "coax/status_records.hpp"

namespace {

using devlink::ProfileRead;

// versions: major version per table position (node id = position).
get_mac_ctrl network(std::vector<int> majors, std::uint8_t me, std::uint8_t nc) {
    get_mac_ctrl mac{};
    mac.link_status = 1;
    mac.my_node_id = me;
    mac.nc_node_id = nc;
    mac.node_count = static_cast<std::uint32_t>(majors.size());
    for (std::size_t n = 0; n < majors.size(); ++n) {
        mac.nodes[n].node_id = static_cast<std::uint8_t>(n);
        mac.nodes[n].version_word = static_cast<std::uint32_t>(majors[n]) << 28;
    }
    return mac;
}

TEST(NetworkMode, FromTheNodesVersions) {
    struct Case {
        std::vector<int> majors;
        std::uint8_t me, nc;
        int mode;
    };
    const Case cases[] = {
        {{2, 2, 2}, 0, 1, 2}, {{1, 1}, 0, 1, 1},    {{0, 0}, 0, 1, 1},  // version 0 counts as 1
        {{2, 2, 1}, 0, 1, 3}, {{2, 1, 2}, 0, 1, 1},  // the coordinator is 1.x
        {{1, 2, 2}, 0, 1, 1},  // the local node is 1.x
        {{2}, 0, 0, 2},       {{4, 4}, 0, 1, 0},    {{}, 0, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(devlink::networkMode(network(c.majors, c.me, c.nc)), c.mode);
}

std::vector<std::tuple<int, int, int, int>> asTuples(const std::vector<ProfileRead>& reads) {
    std::vector<std::tuple<int, int, int, int>> t;
    for (const auto& r : reads) t.emplace_back(r.position, r.node, r.profile, r.selector);
    return t;
}

TEST(PlanProfileReads, WorkedMixedNetwork) {
    // Local node 0 (2.0), coordinator 1 (2.0), node 2 (1.1).
    const auto reads = devlink::planProfileReads(network({2, 2, 1}, 0, 1));
    const std::vector<std::tuple<int, int, int, int>> expected = {
        {0, 1, 13, 1}, {0, 1, 13, 0}, {0, 1, 14, 1}, {0, 1, 14, 0},  // p = 13
        {1, 1, 16, 1}, {1, 1, 16, 0}, {1, 1, 17, 1}, {1, 1, 17, 0},  // p = 16
        {2, 1, 8, 1},  {2, 1, 8, 0},  {2, 2, 7, 1},  {2, 2, 7, 0},  {2, 2, 8, 1}, {2, 2, 8, 0},  // p = 7
    };
    EXPECT_EQ(asTuples(reads), expected);
}

TEST(PlanProfileReads, MocaOneNetworkAndLoneNode) {
    const auto reads = devlink::planProfileReads(network({1, 1, 1}, 0, 1));
    ASSERT_EQ(reads.size(), 8u);  // four per remote node
    for (const auto& r : reads) {
        EXPECT_TRUE(r.profile == 7 || r.profile == 8);
        EXPECT_NE(r.node, 0);
    }
    EXPECT_TRUE(devlink::planProfileReads(network({2}, 0, 0)).empty());
}

std::vector<std::uint8_t> profileData(int bits, std::uint8_t cp) {
    namespace lp = coax::status_records::link_profile;
    std::vector<std::uint8_t> data(436, 0);
    data[lp::CpLen] = cp;
    for (std::size_t i = lp::BitLoading; i < lp::BitLoading + lp::BitLoadingSize && bits > 0; ++i) {
        const int hi = std::min(bits, 15);
        bits -= hi;
        const int lo = std::min(bits, 15);
        bits -= lo;
        data[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    return data;
}

TEST(LinkProfileRate, WorkedFigures) {
    EXPECT_EQ(devlink::linkProfileRate(profileData(2000, 40), 13) / 1000000u, 286u);
    EXPECT_EQ(devlink::linkProfileRate(profileData(1000, 40), 7) / 1000000u, 155u);
    // The exact arithmetic: 200000 * 39 / 46 / 592 * 1e6, truncated.
    EXPECT_EQ(devlink::linkProfileRate(profileData(2000, 40), 13),
              static_cast<std::uint32_t>(200000.0 * 39.0 / 46.0 / 592 * 1000.0 * 1000.0));
    EXPECT_EQ(devlink::linkProfileRate(profileData(0, 0), 7), 0u);
    // A short buffer: what is missing counts as zero.
    const auto full = profileData(2000, 40);
    EXPECT_LT(devlink::linkProfileRate(std::span(full).first(100), 13), devlink::linkProfileRate(full, 13));
}

// Result data as the adapter sends it: the count, then the records.
std::vector<std::uint8_t> fmrData(std::uint32_t count, std::vector<std::pair<int, int>> shapes) {
    namespace fmr = coax::status_records::full_mesh_rate;
    std::vector<std::uint8_t> d(992, 0);
    coax::Writer w(d);
    w.be32(fmr::RecordCount, count);
    std::size_t off = fmr::FirstRecord;
    for (auto [entries, extras] : shapes) {
        w.u8(off + fmr::EntryCount, static_cast<std::uint8_t>(entries));
        w.u8(off + fmr::ExtraCount, static_cast<std::uint8_t>(extras));
        w.be32(off + fmr::Word4, 0x01020304);
        for (std::size_t e = 0; e < static_cast<std::size_t>(entries); ++e) {
            w.u8(off + fmr::entryAt(e) + fmr::Moca2, 1);
            w.be16(off + fmr::entryAt(e) + fmr::BitsPerSymbol, static_cast<std::uint16_t>(1000 + e));
        }
        off += fmr::recordSize(static_cast<std::size_t>(entries), static_cast<std::size_t>(extras));
    }
    d.resize(std::min<std::size_t>(off, 992));
    return d;
}

TEST(DecodeFullMeshRate, OneRecordConverted) {
    get_fmr2 fmr{};
    devlink::decodeFullMeshRate(fmrData(1, {{3, 1}}), fmr);
    EXPECT_EQ(fmr.record_count, 1u);
    EXPECT_EQ(fmr.records[0].entry_count, 3);
    EXPECT_EQ(fmr.records[0].word4, 0x01020304u);
    EXPECT_EQ(fmr.records[0].entries[2].bits_per_symbol, 1002);
    EXPECT_EQ(fmr.records[0].entries[2].moca2, 1);
}

// Every byte of a record is kept; only the numbers change to host order:
// the word at 4, the two half-words of each rate entry (at 4 and 6), and the
// word and half-word of each trailing entry (at 0 and 4).
TEST(DecodeFullMeshRate, CopiesTheRecordAndConvertsOnlyItsNumbers) {
    std::vector<std::uint8_t> d(4 + 8 + 8 * 3);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(0x40 + i);
    coax::storeBe32(d.data(), 1);
    d[4] = 2;  // rate entries
    d[5] = 1;  // trailing entries
    get_fmr2 fmr;
    std::memset(&fmr, 0xee, sizeof fmr);
    devlink::decodeFullMeshRate(d, fmr);
    ASSERT_EQ(fmr.record_count, 1u);
    std::vector<std::uint8_t> expected(d.begin() + 4, d.end());
    auto host16 = [&](std::size_t at) {
        const std::uint16_t v = coax::loadBe16(&d[4 + at]);
        std::memcpy(&expected[at], &v, 2);
    };
    auto host32 = [&](std::size_t at) {
        const std::uint32_t v = coax::loadBe32(&d[4 + at]);
        std::memcpy(&expected[at], &v, 4);
    };
    host32(4);
    for (std::size_t entry : {8u, 16u}) {
        host16(entry + 4);
        host16(entry + 6);
    }
    host32(24);
    host16(28);
    const auto* area = reinterpret_cast<const std::uint8_t*>(fmr.records);
    EXPECT_EQ(std::vector<std::uint8_t>(area, area + expected.size()), expected);
    EXPECT_EQ(area[expected.size()], 0xee);  // nothing after the record
}

TEST(DecodeFullMeshRate, NeverWritesPastTheRecord) {
    struct Case {
        std::uint32_t count;
        std::vector<std::pair<int, int>> shapes;
        std::uint32_t stored;
    };
    const Case cases[] = {
        {0, {}, 0},
        {2, {{19, 0}, {19, 0}}, 2},  // exactly 320 bytes
        {3, {{19, 0}, {19, 0}, {1, 0}}, 2},
        {1, {{40, 0}}, 0},  // one record larger than the structure
        {1, {{30, 20}}, 0},
        {200, {{1, 0}}, 1},  // more records claimed than sent
    };
    for (const Case& c : cases) {
        struct Guarded {
            get_fmr2 fmr;
            std::uint8_t guard[64];
        } g;
        std::memset(&g, 0xee, sizeof g);
        devlink::decodeFullMeshRate(fmrData(c.count, c.shapes), g.fmr);
        EXPECT_EQ(g.fmr.record_count, c.stored) << c.count;
        for (std::uint8_t b : g.guard) ASSERT_EQ(b, 0xee) << c.count;
    }
}

}  // namespace
