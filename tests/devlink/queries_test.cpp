#include "queries.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "coax/bytes.hpp"
#include "sized_queue.hpp"

namespace {

using Bytes660 = std::array<std::uint8_t, devlink::kMacControlDataSize>;

Bytes660 macControlData(std::uint32_t nodeCount) {
    Bytes660 d{};
    coax::storeBe32(&d[0], 0x01020304);
    coax::storeBe32(&d[4], 1);  // link up
    coax::storeBe32(&d[8], 0x0a0b0c0d);
    d[12] = 2;  // my node
    d[13] = 1;  // coordinator
    d[14] = 0xee;
    d[15] = 0xff;
    coax::storeBe32(&d[16], nodeCount);
    for (std::size_t n = 0; n < 16; ++n) {
        std::uint8_t* e = &d[20 + 40 * n];
        e[0] = 0x99;
        e[1] = static_cast<std::uint8_t>(n);
        coax::storeBe32(e + 4, 0x20000000u | static_cast<std::uint32_t>(n));
        for (int i = 0; i < 6; ++i) e[8 + i] = static_cast<std::uint8_t>(0x10 * n + i);
        coax::storeBe32(e + 16, 500000000u + static_cast<std::uint32_t>(n));
        coax::storeBe32(e + 20, 0x11223344);
        coax::storeBe32(e + 24, 0x55667788);
        coax::storeBe16(e + 28, 0x1234);
        coax::storeBe16(e + 30, static_cast<std::uint16_t>(-30));
        coax::storeBe16(e + 32, 0x5678);
        coax::storeBe32(e + 36, 0xcafef00d);
    }
    return d;
}

TEST(DecodeVersion, ConvertsSevenWordsAndKeepsTheRest) {
    std::array<std::uint8_t, devlink::kVersionDataSize> d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i + 1);
    get_version_info info;
    std::memset(&info, 0xa5, sizeof info);
    devlink::decodeVersion(d, info);
    EXPECT_EQ(info.word0, 0x01020304u);
    EXPECT_EQ(info.fw_version, 0x090a0b0cu);
    EXPECT_EQ(info.word6, 0x191a1b1cu);
    EXPECT_EQ(0, std::memcmp(info.tail, &d[28], 32));
    for (std::uint8_t b : info.caller) EXPECT_EQ(b, 0xa5);  // bytes 60..95 never written
}

TEST(DecodeMacControl, ConvertsHeaderAndValidEntries) {
    const auto d = macControlData(3);
    get_mac_ctrl ctrl{};
    devlink::decodeMacControl(d, ctrl);
    EXPECT_EQ(ctrl.word0, 0x01020304u);
    EXPECT_EQ(ctrl.link_status, 1u);
    EXPECT_EQ(ctrl.my_node_id, 2);
    EXPECT_EQ(ctrl.nc_node_id, 1);
    EXPECT_EQ(ctrl.bytes14[0], 0xee);
    EXPECT_EQ(ctrl.node_count, 3u);
    const mac_ctrl_node& n2 = ctrl.nodes[2];
    EXPECT_EQ(n2.byte0, 0x99);
    EXPECT_EQ(n2.node_id, 2);
    EXPECT_EQ(n2.version_word, 0x20000002u);
    const std::uint8_t mac[6] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25};
    EXPECT_EQ(0, std::memcmp(n2.mac_addr, mac, 6));
    EXPECT_EQ(n2.phy_rate, 500000002u);
    EXPECT_EQ(n2.word20, 0x11223344u);
    EXPECT_EQ(n2.half28, 0x1234);
    EXPECT_EQ(n2.power_dbm, -30);
    EXPECT_EQ(n2.half32, 0x5678);
    EXPECT_EQ(n2.word36, 0xcafef00du);
    // Entry 3 is beyond node_count: still in wire order.
    EXPECT_EQ(0, std::memcmp(&ctrl.nodes[3], &d[20 + 40 * 3], 40));
}

TEST(DecodeMacControl, NodeCountBeyondTheTable) {
    for (std::uint32_t count : {0u, 16u, 17u, 0xffffffffu}) {
        const auto d = macControlData(count);
        get_mac_ctrl ctrl{};
        devlink::decodeMacControl(d, ctrl);
        EXPECT_EQ(ctrl.node_count, count);
        const std::size_t converted = std::min<std::size_t>(count, 16);
        for (std::size_t n = 0; n < 16; ++n) {
            if (n < converted) EXPECT_EQ(ctrl.nodes[n].phy_rate, 500000000u + n) << count << " " << n;
            else EXPECT_EQ(0, std::memcmp(&ctrl.nodes[n], &d[20 + 40 * n], 40)) << count << " " << n;
        }
    }
}

TEST(SizedQueue, DropsTheOldestAndCounts) {
    devlink::sizedQueue<int> q(3);
    for (int i = 1; i <= 5; ++i) q.push(i);
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(q.dropped(), 2u);
    EXPECT_EQ(q.front(), 3);
    q.pop();
    EXPECT_EQ(q.front(), 4);
}

}  // namespace
