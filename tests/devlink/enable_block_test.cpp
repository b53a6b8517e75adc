// The enable-parameter block without an adapter: defaults, setters and
// their checks, the channel masks, MAC texts and byte order.
#include "enable_block.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

enable_operation_request current() {
    enable_operation_request r;
    mdif_EnableGetParams(&r, nullptr);
    return r;
}

class EnableBlock : public ::testing::Test {
protected:
    void SetUp() override { mdif_EnableInit(); }
};

TEST_F(EnableBlock, Defaults) {
    enable_operation_request r;
    const char* password = nullptr;
    EXPECT_TRUE(mdif_EnableGetParams(&r, &password));
    const std::uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(0, std::memcmp(r.mac_address, mac, 6));
    EXPECT_EQ(r.lof, 46u);
    EXPECT_EQ(r.scan_mask, 0x01555540u);
    EXPECT_EQ(r.plan, 0x01555540u);
    EXPECT_EQ(r.offset_mask, 1u);
    EXPECT_EQ(r.max_power, 12);
    EXPECT_EQ(r.mode, 3u);
    EXPECT_EQ(r.tx_qam256, 1);
    EXPECT_EQ(r.moca_mode, 1);
    EXPECT_EQ(r.update_lof, 1);
    EXPECT_EQ(r.attach_id, 252);
    EXPECT_EQ(r.listen_2, 95);
    // Everything else is zero.
    enable_operation_request zeroed = r;
    std::memset(zeroed.mac_address, 0, 6);
    zeroed.lof = zeroed.scan_mask = zeroed.plan = zeroed.offset_mask = zeroed.mode = 0;
    zeroed.max_power = zeroed.listen_2 = 0;
    zeroed.tx_qam256 = zeroed.moca_mode = zeroed.update_lof = zeroed.attach_id = 0;
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&zeroed);
    for (std::size_t i = 0; i < sizeof zeroed; ++i) EXPECT_EQ(bytes[i], 0) << "offset " << i;
    // The current block is kept in wire order.
    const auto& wire = devlink::enableState().enableBlock;
    EXPECT_EQ(wire[8 + 3], 46);
    EXPECT_EQ(wire[70], 0);
    EXPECT_EQ(wire[71], 95);
}

TEST_F(EnableBlock, ClampedAndLowByteSetters) {
    struct Case {
        int value;
        std::uint8_t stored;
    };
    for (const Case& c : {Case{-3, 0}, Case{99, 15}, Case{7, 7}, Case{15, 15}, Case{0, 0}}) {
        mdif_EnableSetBeaconBackoff(c.value);
        EXPECT_EQ(current().beacon_backoff, c.stored) << c.value;
    }
    for (const Case& c : {Case{1160, 46}, Case{1199, 47}, Case{575, 23}, Case{24, 0}}) {
        mdif_EnableSetLof(c.value);
        EXPECT_EQ(current().lof, c.stored) << c.value;
    }
    mdif_EnableSetMaxPower(0x12345);
    mdif_EnableSetDigOffset(-1);
    mdif_EnableSetListen(0x10001, 7);
    mdif_EnableSetAttachId(0x1fe);
    mdif_EnableSetPerMode(2);
    EXPECT_EQ(current().max_power, 0x2345);
    EXPECT_EQ(current().dig_offset, 0xffff);
    EXPECT_EQ(current().listen_1, 1);
    EXPECT_EQ(current().listen_2, 7);
    EXPECT_EQ(current().attach_id, 0xfe);
    EXPECT_EQ(current().per_mode, 0);
    mdif_EnableSetPerMode(1);
    EXPECT_EQ(current().per_mode, 1);
    mdif_EnableSetUpdateToFlash(true);
    EXPECT_EQ(current().update_to_flash, 0);
    mdif_EnableSetUpdateToFlash(false);
    EXPECT_EQ(current().update_to_flash, 1);
    mdif_EnableSetMode(4);
    EXPECT_EQ(current().mode, 4u);
}

TEST_F(EnableBlock, MocaModeAcceptsZeroToThree) {
    for (int mode : {0, 3}) {
        EXPECT_TRUE(mdif_EnableSetMocaMode(mode));
        EXPECT_EQ(current().moca_mode, mode);
    }
    for (int mode : {-1, 4}) {
        EXPECT_FALSE(mdif_EnableSetMocaMode(mode));
        EXPECT_EQ(current().moca_mode, 3);
    }
}

TEST_F(EnableBlock, Password) {
    struct Case {
        std::string text;
        bool accepted;
        std::uint32_t enabled;
        const char* field;  // what the 18-byte field holds afterwards
        const char* stored;  // storedPassword afterwards
    };
    const Case cases[] = {
        {"abcdefghijkl", true, 1, "abcdefghijkl", "abcdefghijkl"},  // 12
        {"abcdefghijk", false, 0, "abcdefghijkl", ""},  // 11: field kept
        {"12345678901234567", true, 1, "12345678901234567", "12345678901234567"},  // 17
        {"123456789012345678", false, 0, "12345678901234567", ""},  // 18
        {"0", false, 0, "12345678901234567", ""},
        {"", true, 0, "12345678901234567", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mdif_EnableSetPassword(c.text.c_str()), c.accepted) << c.text;
        enable_operation_request r;
        const char* stored = nullptr;
        mdif_EnableGetParams(&r, &stored);
        EXPECT_EQ(r.password_enabled, c.enabled) << c.text;
        EXPECT_EQ(std::string(r.password, strnlen(r.password, 18)), c.field) << c.text;
        EXPECT_STREQ(stored, c.stored) << c.text;
    }
}

TEST_F(EnableBlock, Band) {
    struct Case {
        std::uint8_t band;
        int lof, first, last;
        std::uint32_t step;
        bool accepted;
        std::uint32_t lofField, mask;
    };
    const Case cases[] = {
        {0, 1150, 1150, 1600, 50, true, 46, 0x01555540},
        {0, 1200, 1200, 1200, 50, true, 48, 0x100},
        {0, 1300, 1300, 1300, 0, true, 52, 0x1000},
        {0, 1150, 1150, 1200, 10, true, 46, 0x1c0},  // 10 MHz counts as one channel
        {3, 575, 500, 600, 25, true, 23, 0x7c},
        {0, 1150, 1600, 1150, 50, false, 0, 0},
        {0, 1150, 1150, 1600, 0, false, 0, 0},
        // Channels beyond bit 31 are left out of the mask.
        {0, 1800, 1750, 1850, 25, true, 72, 0xc0000000},
    };
    for (const Case& c : cases) {
        mdif_EnableInit();
        mdif_SetMocaBand(c.band);
        const auto before = current();
        EXPECT_EQ(mdif_EnableSetBand(c.lof, c.first, c.last, c.step), c.accepted) << c.first << ".." << c.last;
        const auto after = current();
        if (c.accepted) {
            EXPECT_EQ(after.lof, c.lofField);
            EXPECT_EQ(after.scan_mask, c.mask) << std::hex << after.scan_mask;
            EXPECT_EQ(after.plan, c.mask);
        } else {
            EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
        }
    }
}

TEST(ParseMacText, Groups) {
    struct Case {
        const char* text;
        std::array<std::uint8_t, 6> octets;
    };
    const Case cases[] = {
        {"0:1:2:3:4:5", {0, 1, 2, 3, 4, 5}},
        {"AB:cd:EF:01:23:45", {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45}},
        {"12:34", {0x12, 0x34, 0, 0, 0, 0}},
        {"123:4:5:6:7:8", {0x23, 4, 5, 6, 7, 8}},
        {"::ff", {0, 0, 0xff, 0, 0, 0}},
        {"1:2:3:4:5:6:7:8", {1, 2, 3, 4, 5, 6}},
        {"", {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 6> out{};
        devlink::ParseMacText(c.text, out.data());
        EXPECT_EQ(out, c.octets) << c.text;
    }
}

TEST(SwapEnableBlock, TwiceRestoresAndLeavesTheRestAlone) {
    std::uint8_t record[80];
    for (std::size_t i = 0; i < 80; ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::uint8_t copy[80];
    std::memcpy(copy, record, 80);
    devlink::SwapEnableBlock(record);
    EXPECT_EQ(record[8], copy[11]);  // lof reversed
    EXPECT_EQ(record[32], copy[33]);  // max_power swapped
    for (std::size_t i : {0, 5, 6, 7, 24, 25, 26, 27, 44, 61, 62, 67, 72, 76, 79}) EXPECT_EQ(record[i], copy[i]) << i;
    devlink::SwapEnableBlock(record);
    EXPECT_EQ(0, std::memcmp(record, copy, 80));
}

TEST_F(EnableBlock, Markers) {
    EXPECT_EQ(mdif_SetFactoryCfg(true), 0xac);
    EXPECT_EQ(current().factory_cfg, 0xac);
    EXPECT_EQ(mdif_GetFactoryCfg(true), 0x64);
    EXPECT_EQ(current().factory_cfg, 0x64);
    EXPECT_EQ(mdif_SetFactoryCfg(false), 0);
    EXPECT_EQ(mdif_GetFactoryCfg(false), 0);
    EXPECT_EQ(mdif_SetMocaBand(0x103), 3);
    EXPECT_TRUE(mdif_EnableSetBand(575, 500, 600, 25));
    EXPECT_EQ(current().scan_mask, 0x7cu);
}

TEST_F(EnableBlock, CommandsNeedAnAttachedAdapter) {
    enable_operation_request r;
    std::memset(&r, 0x11, sizeof r);
    EXPECT_EQ(mdif_GetEnableParam(&r), MDIF_NOT_ATTACHED);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&r)[0], 0x11);
    EXPECT_EQ(mdif_Enable(), MDIF_NOT_ATTACHED);
    EXPECT_EQ(mdif_EnableInitWithEnaParamsOnFlash(), MDIF_NOT_ATTACHED);
    EXPECT_TRUE(mdif_EnableGetParams(&r, nullptr));  // the block is still there
    EXPECT_EQ(r.lof, 46u);
    char mac[] = "00:11:22:33:44:55";
    EXPECT_EQ(mdif_EnableSetFactoryOnFlash(mac, 1), MDIF_NOT_ATTACHED);
    EXPECT_STREQ(mac, "00:11:22:33:44:55");
    EXPECT_EQ(mdif_fwUpgrade(), MDIF_NOT_ATTACHED);
}

}  // namespace
