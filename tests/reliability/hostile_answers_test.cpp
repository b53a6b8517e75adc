// The device link against a peer that answers wrongly on purpose: answers
// that never end the exchange, answers cut short, and an interface that goes
// away under an attached link. Every call ends within its bound and says
// what happened; nothing cut short is taken as data.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../devlink/sim_fixture.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "mdif.hpp"

namespace {

using namespace std::chrono_literals;
namespace mgmt = coax::mgmt;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool logHas(const std::string& text) {
    const auto lines = devlink::instance()->logLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::size_t logCount(const std::string& text) {
    const auto lines = devlink::instance()->logLines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Answers that must not end any exchange, one every 100 ms until stopped
// (at most 20 s), from the adapter's own address.
class StrayAnswers {
public:
    StrayAnswers(coaxsim::Simulator& sim, std::uint16_t ctrl, std::uint32_t opId)
        : thread_([this, &sim, ctrl, opId] {
              std::vector<std::uint8_t> payload(64, 0);
              coax::storeBe32(&payload[mgmt::kEchoOpId - mgmt::kHeaderSize], opId);
              const auto end = Clock::now() + 20s;
              while (!stop_ && Clock::now() < end) {
                  sim.injectRaw(ctrl, payload);
                  ++sent_;
                  std::this_thread::sleep_for(100ms);
              }
          }) {}
    ~StrayAnswers() {
        stop_ = true;
        thread_.join();
    }
    int sent() const { return sent_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

class HostileAnswers : public coaxtest::AttachedAdapter {};

struct StrayCase {
    const char* name;
    std::uint16_t strayCtrl;  // the answers the peer keeps sending
    std::uint32_t strayOpId;
    bool enableOp;  // the exchange: mdif_Disable (else a version read)
    std::uint32_t boundMs;
    const char* logged;  // a line each stray answer leaves, if any
};

void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.name; }

class StrayAnswersTable : public HostileAnswers, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayAnswersTable, ExchangeEndsAtItsDeadline) {
    const StrayCase& c = GetParam();
    sim->withholdAll(true);
    StrayAnswers stray(*sim, c.strayCtrl, c.strayOpId);
    const auto start = Clock::now();
    std::uint32_t r = 0;
    get_version_info info{};
    if (c.enableOp) r = mdif_Disable();
    else r = mdif_GetVersion(&info);
    const double took = secondsSince(start);
    std::printf("[ %s ] ended after %.3f s (%d stray answers sent)\n", c.name, took, stray.sent());
    EXPECT_EQ(r, MDIF_TIMEOUT);
    // The deadline counts from the request; the stray answers earn no wait
    // of their own.
    EXPECT_GE(took, c.boundMs / 1000.0 - 0.05);
    EXPECT_LT(took, c.boundMs / 1000.0 + 1.0);
    EXPECT_GE(stray.sent(), static_cast<int>(c.boundMs / 100) - 2);
    if (c.logged) {
        EXPECT_GE(logCount(c.logged), static_cast<std::size_t>(c.boundMs / 100) - 3);
    }
    EXPECT_TRUE(logHas("Timed out waiting for command"));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StrayAnswersTable,
    ::testing::Values(
        // GetParam answers echoing another op_id: a late answer to an earlier request, again and again
        StrayCase{"GetParamOtherOpId", MDIF_RESP_GETPARAM, mgmt::op::MacControl, false, 1000, nullptr},
        // DisableOp answers while a GetParam waits (config set's flash read)
        StrayCase{"GetParamDisableAnswers", mgmt::responseCode(mgmt::DisableOp), 0, false, 1000,
                  "expected response 0x00000284, got response 0x00000281"},
        // GetParam answers while DisableOp waits for its own
        StrayCase{"DisableGetParamAnswers", MDIF_RESP_GETPARAM, mgmt::op::Version, true, 5000,
                  "got response 0x00000284"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CutCase {
    const char* name;
    std::size_t cutTo;  // captured bytes of every answer
    int query;  // 0 version, 1 MAC control, 2 enable block, 3 full-mesh rate, 4 link profile, 5 flash block
    std::uint32_t expected;
    const char* logged;  // the ERROR line, for a cut answer
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutAnswers : public HostileAnswers, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutAnswers, AreErrorsNotZeros) {
    const CutCase& c = GetParam();
    sim->cutAnswersTo(c.cutTo);
    // The caller's record is left as it was on failure: a pattern shows it.
    union {
        get_version_info version;
        get_mac_ctrl mac;
        enable_operation_request block;
        get_fmr2 fmr;
        get_moca_phy phy;
        std::uint8_t bytes[1024];
    } out;
    std::memset(&out, 0x5a, sizeof out);
    std::uint32_t r = 0;
    switch (c.query) {
        case 0: r = mdif_GetVersion(&out.version); break;
        case 1: r = mdif_GetMacControl(&out.mac); break;
        case 2: r = mdif_GetEnableParam(&out.block); break;
        case 3: r = mdif_GetFullMeshRate(2, &out.fmr, 652); break;
        case 4: {
            std::int32_t length = 436;
            r = mdif_GetLinkProfiles(1, 0, 141, out.bytes, &length);
            if (r != 0) {
                EXPECT_EQ(length, 436);  // nothing delivered
            }
            break;
        }
        case 5: r = mdif_EnableInitWithEnaParamsOnFlash(); break;
    }
    EXPECT_EQ(r, c.expected) << std::hex << r;
    if (c.expected == MDIF_UNKNOWN) {
        EXPECT_EQ(logCount(c.logged), 1u) << c.logged;
        if (c.query != 5) {
            for (std::size_t i = 0; i < sizeof(get_version_info); ++i) ASSERT_EQ(out.bytes[i], 0x5a) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CutAnswers,
    ::testing::Values(
        CutCase{"VersionWithoutData", 32, 0, MDIF_UNKNOWN,
                "ERROR: Version answer cut short: 32 bytes captured, 92 needed"},
        CutCase{"VersionOneByteShort", 91, 0, MDIF_UNKNOWN, "Version answer cut short: 91 bytes"},
        CutCase{"VersionWhole", 92, 0, 0, nullptr},
        CutCase{"StatusWordCut", 26, 0, MDIF_UNKNOWN, "cut short: 26 bytes"},
        CutCase{"OpIdCut", 30, 0, MDIF_UNKNOWN, "cut short: 30 bytes"},
        CutCase{"MacControlHeaderOnly", 52, 1, MDIF_UNKNOWN, "MAC control answer cut short: 52 bytes"},
        // three nodes announced: 20 + 3 x 40 bytes hold them all
        CutCase{"MacControlWithItsThreeNodes", 32 + 140, 1, 0, nullptr},
        CutCase{"MacControlLastNodeCut", 32 + 139, 1, MDIF_UNKNOWN, "MAC control answer cut short: 171 bytes"},
        CutCase{"EnableBlockCut", 100, 2, MDIF_UNKNOWN, "Enable block answer cut short: 100 bytes"},
        CutCase{"FlashBlockCut", 60, 5, MDIF_UNKNOWN, "Enable block answer cut short: 60 bytes"},
        CutCase{"FullMeshRateCountOnly", 36, 3, MDIF_UNKNOWN, "Full-mesh rate answer cut short: 36 bytes"},
        CutCase{"FullMeshRateRecordCut", 60, 3, MDIF_UNKNOWN, "Full-mesh rate answer cut short: 60 bytes"},
        CutCase{"LinkProfileCut", 200, 4, MDIF_UNKNOWN, "Link profile answer cut short: 200 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A PHY-rate calculation whose link profiles announce fewer bytes than the
// bit-loading table needs gives no rates rather than zeros.
TEST_F(HostileAnswers, PhyRateFromProfilesWithoutTheirTable) {
    sim->updateScenario([](coaxsim::Scenario& s) { s.oversend.linkProfileLength = 4; });
    get_moca_phy phy;
    std::memset(&phy, 0x5a, sizeof phy);
    EXPECT_EQ(mdif_ReadPHYRate(&phy), MDIF_UNKNOWN);
    EXPECT_TRUE(logHas("Link profile answer cut short: 0 bytes of data, 292 needed"));
    for (std::uint32_t rate : phy.rate_mbps) EXPECT_EQ(rate, 0u);  // cleared first, never filled
}

}  // namespace

namespace {

// A late answer to an earlier request (another op_id) carrying a status
// word of the library's own range: only Unknown, WaitFailed and Timeout end
// the wait early; any other, NotAttached's value included, is skipped while
// the link is up, and the real answer is taken.
struct StaleStatusCase {
    const char* name;
    std::uint32_t staleStatus;
    std::uint32_t expected;
};

class StaleStatus : public coaxtest::AttachedAdapter, public ::testing::WithParamInterface<StaleStatusCase> {};

TEST_P(StaleStatus, ALateAnswerEndsTheWaitOnlyByItsStatus) {
    const StaleStatusCase& c = GetParam();
    sim->setResponseDelay(150ms);
    std::thread stale([&] {
        if (!sim->waitForRequests(1, 2s)) return;
        std::vector<std::uint8_t> payload(8 + 96, 0);
        coax::storeBe32(&payload[mgmt::kStatus - mgmt::kHeaderSize], c.staleStatus);
        coax::storeBe32(&payload[mgmt::kEchoOpId - mgmt::kHeaderSize], 0x7777);
        sim->injectRaw(MDIF_RESP_GETPARAM, payload);
    });
    get_version_info info{};
    const std::uint32_t r = mdif_GetVersion(&info);
    stale.join();
    EXPECT_EQ(r, c.expected);
    if (c.expected == 0) {
        EXPECT_EQ(info.fw_version, sim->scenario().fwVersion);
    }
    EXPECT_EQ(mdif_IsAttached(), 1);
}

INSTANTIATE_TEST_SUITE_P(HostileAnswers, StaleStatus,
                         ::testing::Values(StaleStatusCase{"NotAttachedValue", MDIF_NOT_ATTACHED, 0},
                                           StaleStatusCase{"InvalidParametersValue", MDIF_INVALID_PARAMETERS, 0},
                                           StaleStatusCase{"SendFailedValue", MDIF_SEND_FAILED, 0},
                                           StaleStatusCase{"TimeoutValue", MDIF_TIMEOUT, MDIF_TIMEOUT},
                                           StaleStatusCase{"WaitFailedValue", MDIF_WAIT_FAILED, MDIF_WAIT_FAILED},
                                           StaleStatusCase{"UnknownValue", MDIF_UNKNOWN, MDIF_UNKNOWN}),
                         [](const ::testing::TestParamInfo<StaleStatusCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
