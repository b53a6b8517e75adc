// Requests of the control commands as they reach the adapter, byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "sim_fixture.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Commands : public coaxtest::AttachedAdapter {
protected:
    // The one request the adapter saw, after the command returned.
    Bytes lastRequest() {
        EXPECT_TRUE(sim->waitForRequests(1, std::chrono::seconds(2)));
        const auto requests = sim->requests();
        return requests.empty() ? Bytes{} : requests.back().bytes;
    }
    static Bytes payload(const Bytes& frame) {
        return Bytes(frame.begin() + std::min<std::size_t>(24, frame.size()), frame.end());
    }
    static std::uint16_t ctrl(const Bytes& f) { return static_cast<std::uint16_t>(f[14] << 8 | f[15]); }
    static std::uint16_t length(const Bytes& f) { return static_cast<std::uint16_t>(f[22] << 8 | f[23]); }
};

// First in the file: in a fresh process the block was never initialised.
TEST_F(Commands, EnableRefusesAnUninitialisedBlock) {
    enable_operation_request block{};
    EXPECT_FALSE(mdif_EnableGetParams(&block, nullptr));
    EXPECT_EQ(mdif_Enable(), MDIF_INVALID_PARAMETERS);
    // A caller-built block goes out without initialisation, but does not
    // make the library's block ready.
    block.lof = 0x2e000000;  // wire order on a little-endian host
    mdif_EnableWithPara(&block);
    const Bytes frame = lastRequest();
    ASSERT_EQ(frame.size(), 104u);
    EXPECT_EQ(frame[24 + 8], 0);
    EXPECT_EQ(frame[24 + 11], 0x2e);
    EXPECT_EQ(mdif_Enable(), MDIF_INVALID_PARAMETERS);
    EXPECT_EQ(sim->requests().size(), 1u);
}

TEST_F(Commands, EnableSendsTheDefaultBlock) {
    mdif_EnableInit();
    mdif_Enable();
    const Bytes frame = lastRequest();
    ASSERT_EQ(frame.size(), 104u);
    EXPECT_EQ(ctrl(frame), 0x0202);
    EXPECT_EQ(length(frame), 80);
    const Bytes expected = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x01, 0x00,  // MAC, QAM-256, beacon back-off
        0x00, 0x00, 0x00, 0x2e, 0x01, 0x55, 0x55, 0x40,  // lof 46, scan mask
        0x01, 0x55, 0x55, 0x40, 0x00, 0x00, 0x00, 0x01,  // plan, offset mask
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // reserved, constant power
        0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,  // max power 12, dig offset, mode 3
        0x00, 0x00, 0x00, 0x00,  // privacy off
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // password (18 bytes)
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x01, 0x00, 0x00, 0x00, 0xfc,  // moca mode, update lof, per, policing, nvm, attach id
        0x00, 0x00, 0x00, 0x5f,  // listen 0 and 95
        0x00, 0x00, 0x00, 0x00,  // dual map, update to flash, factory, reserved
        0x00, 0x00, 0x00, 0x00,  // band D, reserved
    };
    ASSERT_EQ(expected.size(), 80u);
    EXPECT_EQ(payload(frame), expected);
}

TEST_F(Commands, SendOnlyCommands) {
    struct Case {
        uint32_t (*send)();
        std::uint16_t ctrl;
    };
    for (const Case& c : {Case{mdif_fwUpgrade, 0x0207}, Case{mdif_ReclibrateRF, 0x0209},
                          Case{mdif_ReCalibrateNova, 0x0209}, Case{mdif_ReqCfgRecovery, 0x020a}}) {
        sim->clearRequests();
        EXPECT_EQ(c.send(), 1u) << std::hex << c.ctrl;
        const Bytes frame = lastRequest();
        ASSERT_EQ(frame.size(), 24u);
        EXPECT_EQ(ctrl(frame), c.ctrl);
        EXPECT_EQ(length(frame), 0);
    }
}

TEST_F(Commands, DisableHasNoPayload) {
    mdif_Disable();
    const Bytes frame = lastRequest();
    ASSERT_EQ(frame.size(), 24u);
    EXPECT_EQ(ctrl(frame), 0x0201);
    EXPECT_EQ(length(frame), 0);
}

TEST_F(Commands, Watchdog) {
    EXPECT_EQ(mdif_setWdg(1), 1u);
    const Bytes frame = lastRequest();
    ASSERT_EQ(frame.size(), 32u);
    EXPECT_EQ(ctrl(frame), 0x0208);
    EXPECT_EQ(Bytes(frame.begin() + 24, frame.begin() + 28), (Bytes{0x01, 0x00, 0x00, 0x00}));
}

TEST_F(Commands, TxModeAndCustomContinuousTransmission) {
    EXPECT_EQ(mdif_TxMode(1, (1150u << 16) | 1150u), 0u);
    Bytes frame = lastRequest();
    ASSERT_EQ(frame.size(), 52u);
    EXPECT_EQ(ctrl(frame), 0x0203);
    EXPECT_EQ(payload(frame), (Bytes{0x00, 0x02, 0x00, 0x01,  // op_id
                                     0x00, 0x00, 0x00, 0x01,  // argument 1
                                     0x00, 0x00, 0x2e, 0x2e,  // channel pair
                                     0x00, 0x00, 0x00, 0x00,  // arguments 3 and 4
                                     0x00, 0x00, 0x06, 0x00,  // 1536
                                     0x00, 0x00, 0x00, 0x06,  // 6
                                     0x00, 0x00, 0x00, 0x00}));  // argument 7
    sim->clearRequests();
    EXPECT_EQ(mdif_CustSetContTx(2, (1200u << 16) | 1150u, 0x10005, 9), 0u);
    frame = lastRequest();
    EXPECT_EQ(payload(frame),
              (Bytes{0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x2e, 0x00, 0x05,
                     0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x09}));
}

TEST_F(Commands, SpanCrossesItsArguments) {
    EXPECT_EQ(mdif_SetSpan(1, 0, 7, 9, "00:01:02:03:04:05"), 0u);
    const Bytes frame = lastRequest();
    ASSERT_EQ(frame.size(), 48u);
    const Bytes expected = {0x00, 0x01, 0x00, 0x01,  // op_id
                            0x00, 0x00, 0x00, 0x01,  // flags
                            0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00,  // MAC, reserved
                            0x00, 0x00, 0x00, 0x09,  // argument 4
                            0x00, 0x00, 0x00, 0x07};  // argument 3
    EXPECT_EQ(payload(frame), expected);
    sim->clearRequests();
    EXPECT_EQ(mdif_SetSpan(0, 0x02, 0, 0, "ff"), 0u);
    EXPECT_EQ(lastRequest()[31], 0x02);
}

}  // namespace
