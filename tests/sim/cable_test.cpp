// End to end over a virtual cable: a raw host on one end, the simulated
// adapter (in-process, or the coaxsim program) on the other.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "cable_fixture.hpp"
#include "coaxsim/simulator.hpp"
#include "host_client.hpp"

namespace {

namespace mgmt = coax::mgmt;
using namespace std::chrono_literals;
using simtest::Frame;
using simtest::hostRequest;

// Receive timeout for answer(), so each expected frame can take up to five seconds before the test
// records it as missing.
constexpr auto kPatience = 5s;  // only bounds a failing test

using simtest::be16;
using simtest::be32;

// Each test gets a fresh cable from the base fixture and a raw host client on its host end. The
// adapter end is served either by the in-process simulator that startSim creates, or by the
// program, which a test forks itself.
class SimCable : public coaxtest::CableFixture {
protected:
    // The early return keeps cable_ from being used when the base fixture skipped or failed. A
    // host client that cannot open ends the test with the reason it gives.
    void SetUp() override {
        CableFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        host_ = simtest::HostClient::open(cable_->hostEnd(), &error);
        ASSERT_TRUE(host_) << error;
    }
    // The simulator is stopped first and the host client released before the base fixture tears
    // down the cable. sim_ stays null in tests that never call startSim, hence the check.
    void TearDown() override {
        if (sim_) sim_->stop();
        host_.reset();
        CableFixture::TearDown();
    }
    // Binds a simulator to the adapter end, answering as the given node (default
    // kDefaultDeviceNode), and reports the start error if it won't run.
    void startSim(std::uint8_t node = mgmt::kDefaultDeviceNode) {
        sim_ = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), node);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
    }
    // Waits up to kPatience for the next frame. On timeout it records a non-fatal failure and
    // returns a 24-byte zero frame, so the caller goes on to report its other expectations.
    Frame answer() {
        auto f = host_->receive(kPatience);
        if (!f) ADD_FAILURE() << "no frame from the adapter";
        return f.value_or(Frame(24));
    }

    // Opened in SetUp and kept for the whole test; sim_ stays null until startSim.
    std::unique_ptr<simtest::HostClient> host_;
    std::unique_ptr<coaxsim::Simulator> sim_;
};

// Asks the in-process simulator for the version parameter with sequence 41. It checks the answer's
// layout field by field, then that the simulator logged the request byte for byte.
TEST_F(SimCable, VersionRequestAnswered) {
    startSim();
    const Frame req = hostRequest(mgmt::GetParam, 0xfc, 41, mgmt::op::Version);
    ASSERT_TRUE(host_->send(req));
    const Frame r = answer();
    // The size is checked before any offset is read, so the be32 at 40 below stays inside the
    // frame.
    ASSERT_GE(r.size(), 92u);
    // The first twelve bytes are two six-byte groups that differ only in their last byte, 0xfe
    // then 0xfc. The 0xfc matches the node the request was addressed to.
    EXPECT_EQ(Frame(r.begin(), r.begin() + 12), (Frame{0x02, 0, 0, 0x0a, 0x08, 0xfe, 0x02, 0, 0, 0x0a, 0x08, 0xfc}));
    EXPECT_EQ(be16(r, 12), 0x8870);
    EXPECT_EQ(be16(r, 14), 0x0284);
    // The answer echoes the request's sequence number at offset 16.
    EXPECT_EQ(be32(r, 16), 41u);
    EXPECT_EQ(be16(r, 22), 68);
    EXPECT_EQ(be32(r, 24), 0u);
    // Offset 28 carries the op id of the request answered, 12 for the version parameter.
    EXPECT_EQ(be32(r, 28), 12u);
    const auto record = coaxsim::encodeVersionRecord(sim_->scenario());
    // The record from offset 32 must equal the encoding of the simulator's own scenario, so this
    // check follows whatever scenario the simulator carries.
    EXPECT_TRUE(std::equal(record.begin(), record.end(), r.begin() + 32));
    EXPECT_EQ(be32(r, 40), sim_->scenario().fwVersion);

    // The log keeps each request's raw bytes, which may be longer than what was sent (hence GE and
    // a prefix compare), along with its parsed sequence number.
    auto seen = sim_->requests();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_GE(seen[0].bytes.size(), req.size());
    EXPECT_TRUE(std::equal(req.begin(), req.end(), seen[0].bytes.begin()));
    EXPECT_EQ(seen[0].seq, 41u);
}

// Requests go to 0xfd, 0xff and 0xfc, but only two answers arrive and only two requests are
// logged, the first with sequence 2. So the 0xfd request is dropped with neither an answer nor a
// log entry.
TEST_F(SimCable, AnswersItsOwnAndTheAnyDeviceAddressOnly) {
    startSim();
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfd, 1, mgmt::op::Version)));
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xff, 2, mgmt::op::Version)));
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 3, mgmt::op::Version)));
    const Frame a = answer();
    const Frame b = answer();
    EXPECT_EQ(be32(a, 16), 2u);
    EXPECT_EQ(a[11], 0xfc);  // from its own node though asked as any device
    EXPECT_EQ(be32(b, 16), 3u);
    auto seen = sim_->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].seq, 2u);
}

// Answering as node 0x0a, the simulator ignores the request to 0xfc and answers and logs only the
// one sent to 0x0a.
TEST_F(SimCable, OtherDeviceNode) {
    startSim(0x0a);
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 1, mgmt::op::Version)));
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0x0a, 2, mgmt::op::Version)));
    const Frame r = answer();
    EXPECT_EQ(be32(r, 16), 2u);
    EXPECT_EQ(r[11], 0x0a);
    EXPECT_EQ(sim_->requests().size(), 1u);
}

// withholdNext(1) makes the first request get logged with withheld set but never answered. The
// first frame read therefore belongs to the second request: sequence 2, op id 2.
TEST_F(SimCable, WithheldAnswerNeverArrives) {
    startSim();
    sim_->withholdNext(1);
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 1, mgmt::op::Version)));
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 2, mgmt::op::MacControl)));
    const Frame r = answer();
    EXPECT_EQ(be32(r, 16), 2u);
    EXPECT_EQ(be32(r, 28), 2u);
    auto seen = sim_->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].withheld);
    EXPECT_FALSE(seen[1].withheld);
}

// A first exchange leaves op id 12 as the previous one. After staleOpIdFirst, the next request
// draws two frames, both with code 0x0284: the stale one repeats op id 12, and the real one
// carries op id 2 and is 692 bytes long.
TEST_F(SimCable, StaleOpIdBeforeTheRealAnswer) {
    startSim();
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 1, mgmt::op::Version)));
    EXPECT_EQ(be32(answer(), 28), 12u);
    sim_->staleOpIdFirst();
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 2, mgmt::op::MacControl)));
    const Frame stale = answer();
    const Frame real = answer();
    EXPECT_EQ(be16(stale, 14), 0x0284);
    EXPECT_EQ(be32(stale, 28), 12u);  // the previous request's op_id
    EXPECT_EQ(be16(real, 14), 0x0284);
    EXPECT_EQ(be32(real, 28), 2u);
    EXPECT_EQ(real.size(), 692u);
}

// otherCtrlFirst(0x0281) puts one frame with that code ahead of the real 0x0284 answer, which
// still echoes sequence 5.
TEST_F(SimCable, OtherResponseCodeBeforeTheRealAnswer) {
    startSim();
    sim_->otherCtrlFirst(0x0281);
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 5, mgmt::op::Version)));
    const Frame other = answer();
    const Frame real = answer();
    EXPECT_EQ(be16(other, 14), 0x0281);
    EXPECT_EQ(be16(real, 14), 0x0284);
    EXPECT_EQ(be32(real, 16), 5u);
}

// Injected messages reach the host in injection order. First comes the text, with code 0xfffd, the
// value 1 at offset 24 and a nul-terminated "up" at offset 28. Then comes code 0x0001, and last
// the notify, which is 556 bytes long though only three payload bytes were given.
TEST_F(SimCable, InjectedDeviceMessagesReachTheHost) {
    startSim();
    std::string error;
    ASSERT_TRUE(sim_->injectDevText(1, "up", &error)) << error;
    ASSERT_TRUE(sim_->injectBootReq(&error)) << error;
    ASSERT_TRUE(sim_->injectNotify(0x029f, Frame{1, 2, 3}, &error)) << error;
    const Frame text = answer();
    EXPECT_EQ(be16(text, 14), 0xfffd);
    EXPECT_EQ(be32(text, 24), 1u);
    EXPECT_EQ(Frame(text.begin() + 28, text.begin() + 31), (Frame{'u', 'p', 0}));
    EXPECT_EQ(be16(answer(), 14), 0x0001);
    const Frame notify = answer();
    EXPECT_EQ(be16(notify, 14), 0x029f);
    EXPECT_EQ(notify.size(), 556u);
}

// The host's settings cycle over the cable: disable, read the flash copy,
// change the channel, enable; then the refusals.
TEST_F(SimCable, DisableChangeChannelEnable) {
    startSim();
    // Every helper pre-increments seq, so each request from 101 on carries a fresh sequence
    // number.
    std::uint32_t seq = 100;
    // Every answer must echo the request's sequence and carry the request's code plus 0x80. Since
    // GetParam answers come back as 0x0284, GetParam requests go out as 0x0204.
    auto exchange = [&](const Frame& req) {
        EXPECT_TRUE(host_->send(req));
        const Frame r = answer();
        EXPECT_EQ(be32(r, 16), coax::Reader(req).be32(16));
        EXPECT_EQ(be16(r, 14), be16(req, 14) + 0x80);
        return r;
    };
    // Reads the word at offset 36 of the MAC-control answer, which the test treats as 1 while the
    // link runs and 0 once it is disabled.
    auto linkStatus = [&] {
        return be32(exchange(hostRequest(mgmt::GetParam, 0xfc, ++seq, mgmt::op::MacControl)), 36);
    };
    // Returns the 80-byte block at offsets 32..111. A short answer yields 80 zero bytes, so later
    // comparisons fail rather than read past the frame.
    auto block = [&](std::uint32_t opId) {
        const Frame r = exchange(hostRequest(mgmt::GetParam, 0xfc, ++seq, opId));
        EXPECT_EQ(r.size(), 112u);
        return r.size() >= 112 ? Frame(r.begin() + 32, r.begin() + 112) : Frame(80);
    };
    // Sends the block as the enable payload and returns the signed result at offset 24. Zero is
    // success and negative values are refusals, such as -5 while running and -2 for a bad channel.
    auto enable = [&](const Frame& b) {
        const Frame r = exchange(hostRequest(mgmt::EnableOp, 0xfc, ++seq, std::nullopt, b));
        EXPECT_EQ(r.size(), 28u);
        return static_cast<std::int32_t>(be32(r, 24));
    };

    ASSERT_EQ(linkStatus(), 1u);
    EXPECT_EQ(enable(block(mgmt::op::EnableParams)), -5);  // already running

    // Disable answers with a 28-byte frame and result 0, after which the link status reads 0.
    const Frame disabled = exchange(hostRequest(mgmt::DisableOp, 0xfc, ++seq));
    EXPECT_EQ(disabled.size(), 28u);
    EXPECT_EQ(be32(disabled, 24), 0u);
    EXPECT_EQ(linkStatus(), 0u);

    // Starting from the flash copy, the word at block offset 8 is the channel number, in 25 MHz
    // steps: 23 × 25 = 575 and 50 × 25 = 1250.
    Frame changed = block(mgmt::op::FlashEnableParams);
    coax::storeBe32(&changed[8], 23);  // 575 MHz in a band-D block
    EXPECT_EQ(enable(changed), -2);
    EXPECT_EQ(linkStatus(), 0u);

    coax::storeBe32(&changed[8], 50);  // 1250 MHz
    changed[73] = 1;  // not to flash
    // Channel 50 with byte 73 set succeeds and brings the link up, and the RAM block reads back
    // exactly as sent.
    EXPECT_EQ(enable(changed), 0);
    EXPECT_EQ(linkStatus(), 1u);
    EXPECT_EQ(block(mgmt::op::EnableParams), changed);
    const Frame flash = block(mgmt::op::FlashEnableParams);
    // The flash block keeps channel 46 (1150 MHz by the same step) and matches the simulator's own
    // flash copy.
    EXPECT_EQ(be32(flash, 8), 46u);  // flash copy untouched
    const auto stored = sim_->flashBlock();
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), flash.begin()));

    // Recovery brings back the factory block, in RAM too.
    ASSERT_TRUE(host_->send(hostRequest(mgmt::CfgRecovery, 0xfc, ++seq)));
    // No answer is read for the recovery request, so the first frame read afterwards is this block
    // read, and it must equal the flash copy. The simulator counts the recovery once.
    EXPECT_EQ(block(mgmt::op::EnableParams), flash);
    EXPECT_EQ(sim_->sendOnlyCount(mgmt::CfgRecovery), 1u);
}

// The program: answers on the interface it is given, ends cleanly on SIGTERM.
TEST_F(SimCable, ProgramAnswersUntilTerminated) {
    // The child execs the program on the adapter end with five nodes; exit code 127 marks a failed
    // exec.
    const std::string iface = cable_->adapterEnd();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(COAXSIM_PROGRAM, "coaxsim", "--interface", iface.c_str(), "--nodes", "5", static_cast<char*>(nullptr));
        _exit(127);
    }
    // It needs a moment to open the interface: ask until it answers.
    std::optional<Frame> r;
    // Up to 50 tries of 200 ms, about ten seconds in all. Each try uses a new sequence number, and
    // the loop stops at the first frame received.
    for (std::uint32_t seq = 1; seq <= 50 && !r; ++seq) {
        ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, seq, mgmt::op::MacControl)));
        r = host_->receive(200ms);
    }
    // The child is signalled and reaped before r is checked, so a run with no answer still stops
    // the program.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(r) << "the program never answered";
    // Word 16 of the MAC-control record (frame offset 48) is the node count, here the 5 given with
    // --nodes.
    EXPECT_EQ(be32(*r, 32 + 16), 5u);
    ASSERT_TRUE(WIFEXITED(status));
    // SIGTERM must end the program with exit status 0, not by the signal.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Band and privacy reach the factory block and, with a closed network, the
// other nodes; the password never reaches the program's output.
TEST_F(SimCable, ProgramBandEWithPrivacy) {
    const std::string iface = cable_->adapterEnd();
    const char* password = "Secret-Coax-42";
    int pipefd[2];
    // The child's stdout and stderr both go into the pipe. The parent closes its write end, so
    // read reaches end of file once the child is gone.
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        execl(COAXSIM_PROGRAM, "coaxsim", "--interface", iface.c_str(), "--band", "E", "--privacy", "on", "--password",
              password, "--closed-network", "--verbose", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    std::optional<Frame> r;
    for (std::uint32_t seq = 1; seq <= 50 && !r; ++seq) {
        // Polls with the enable-parameter request so the first answer already carries the factory
        // block.
        ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, seq, mgmt::op::EnableParams)));
        r = host_->receive(200ms);
    }
    // Privacy switched off: the other nodes, still private, are gone.
    std::optional<Frame> alone;
    // Only with a full block: word 40 of the block, privacy, is set to 0, and the link is disabled
    // and re-enabled with it. The MAC-control answer that follows is kept to check that the node
    // count fell to 1.
    if (r && r->size() >= 112) {
        Frame block(r->begin() + 32, r->begin() + 112);
        coax::storeBe32(&block[40], 0);
        ASSERT_TRUE(host_->send(hostRequest(mgmt::DisableOp, 0xfc, 200)));
        EXPECT_EQ(be32(answer(), 24), 0u);
        ASSERT_TRUE(host_->send(hostRequest(mgmt::EnableOp, 0xfc, 201, std::nullopt, block)));
        EXPECT_EQ(be32(answer(), 24), 0u);
        ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 202, mgmt::op::MacControl)));
        alone = answer();
    }
    kill(pid, SIGTERM);
    std::string out;
    char buf[256];
    // Reading runs until end of file, which comes after the terminated child has closed the pipe,
    // so the whole output is searched below.
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(r) << "the program never answered";
    ASSERT_EQ(r->size(), 112u);
    const std::size_t b = 32;
    EXPECT_EQ(be32(*r, b + 8), 23u);  // 575 MHz
    EXPECT_EQ(be32(*r, b + 16), 0x7cu);  // band-E plan
    EXPECT_EQ((*r)[b + 76], 3);  // band-E numbering
    EXPECT_EQ(be32(*r, b + 40), 1u);  // privacy on
    // The password sits nul-terminated at block offset 44 and must equal the one given on the
    // command line.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*r)[b + 44])), password);
    ASSERT_TRUE(alone);
    EXPECT_EQ(be32(*alone, 32 + 16), 1u);
    EXPECT_NE(out.find("band E, privacy on"), std::string::npos) << out;
    // Even with --verbose, the password must not appear anywhere in stdout or stderr.
    EXPECT_EQ(out.find(password), std::string::npos) << out;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The over-send and enable-failure options reach the answers.
TEST_F(SimCable, ProgramHostileOptions) {
    const std::string iface = cable_->adapterEnd();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(COAXSIM_PROGRAM, "coaxsim", "--interface", iface.c_str(), "--oversend", "fmr,power,profile",
              "--enable-fails", "phy", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::optional<Frame> power;
    for (std::uint32_t seq = 1; seq <= 50 && !power; ++seq) {
        // Polls with the power-state request, whose first answer is then checked for the power
        // over-send.
        ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, seq, mgmt::op::PowerState)));
        power = host_->receive(200ms);
    }
    const std::uint8_t profileArgs[] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 141};
    const std::uint8_t mask[] = {0, 0, 0, 1};
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 100, mgmt::op::LinkProfiles, profileArgs)));
    const Frame profile = answer();
    ASSERT_TRUE(host_->send(hostRequest(mgmt::GetParam, 0xfc, 101, mgmt::op::FullMeshRate, mask)));
    const Frame fmr = answer();
    ASSERT_TRUE(host_->send(hostRequest(mgmt::DisableOp, 0xfc, 102)));
    EXPECT_EQ(be32(answer(), 24), 0u);
    const auto block = coaxsim::factoryBlock(coaxsim::makeScenario());  // what the program starts with
    // With --enable-fails phy, an otherwise valid factory block is refused with -3 once the link
    // is disabled.
    ASSERT_TRUE(host_->send(hostRequest(mgmt::EnableOp, 0xfc, 103, std::nullopt, block)));
    const Frame enabled = answer();
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    ASSERT_TRUE(power) << "the program never answered";
    // Each --oversend entry inflates its answer. power gives 1024 bytes with 300 at offset 32.
    // profile gives 4 at offset 22 and 292 bytes after the 32. fmr gives a count of 4 followed by
    // four 200-byte entries: 32 + 4 + 800 = 836 bytes.
    EXPECT_EQ(power->size(), 1024u);
    EXPECT_EQ(be32(*power, 32), 300u);
    EXPECT_EQ(be16(profile, 22), 4);
    EXPECT_EQ(profile.size(), 32u + 292u);
    EXPECT_EQ(be32(fmr, 32), 4u);
    EXPECT_EQ(fmr.size(), 32u + 4u + 4u * 200u);
    EXPECT_EQ(static_cast<std::int32_t>(be32(enabled, 24)), -3);
}

// SIGUSR1 makes the program's last node leave the network; the next brings
// it back.
TEST_F(SimCable, ProgramNodeLeavesAndJoins) {
    const std::string iface = cable_->adapterEnd();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(COAXSIM_PROGRAM, "coaxsim", "--interface", iface.c_str(), "--nodes", "4", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::uint32_t seq = 0;
    // the node count of the MAC-control record, polled until it is `want`
    auto nodeCountBecomes = [&](std::uint32_t want) {
        std::optional<std::uint32_t> count;
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (count != want && std::chrono::steady_clock::now() < until) {
            if (!host_->send(hostRequest(mgmt::GetParam, 0xfc, ++seq, mgmt::op::MacControl))) break;
            // Answers shorter than 52 bytes are ignored, since the count is read at 48..51.
            if (const auto r = host_->receive(200ms); r && r->size() >= 32 + 20) count = be32(*r, 32 + 16);
            if (count != want) std::this_thread::sleep_for(20ms);
        }
        return count;
    };
    const auto before = nodeCountBecomes(4);
    // Each SIGUSR1 toggles the last node, so the count goes 4, 3, then back to 4.
    kill(pid, SIGUSR1);
    const auto left = nodeCountBecomes(3);
    kill(pid, SIGUSR1);
    const auto back = nodeCountBecomes(4);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(before, std::optional<std::uint32_t>(4));
    EXPECT_EQ(left, std::optional<std::uint32_t>(3));
    EXPECT_EQ(back, std::optional<std::uint32_t>(4));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// One error scenario for the program: its arguments, the exit code and message expected on stderr,
// and optionally text that must not appear there.
struct ProgramErrorCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
    bool withoutCaptureRights = false;  // run with CAP_NET_RAW and CAP_NET_ADMIN dropped
    const char* absent = nullptr;  // text the output must not contain
    // Lets gtest print a case by its name alone.
    friend void PrintTo(const ProgramErrorCase& c, std::ostream* os) { *os << c.name; }
};

class SimProgram : public ::testing::TestWithParam<ProgramErrorCase> {};

TEST_P(SimProgram, ClearErrorAndNonZeroExit) {
    const ProgramErrorCase& c = GetParam();
    // Only root sees "no such interface"; others are refused earlier.
    if (!c.withoutCaptureRights && geteuid() != 0) GTEST_SKIP() << "needs root";
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only stderr is captured; stdout stays on the test's own output.
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        std::vector<std::string> words;
        // setpriv removes both capabilities from the bounding set before running the program.
        // execvp finds setpriv through PATH, while COAXSIM_PROGRAM is used as given.
        if (c.withoutCaptureRights) words = {"setpriv", "--bounding-set", "-net_raw,-net_admin"};
        words.push_back(COAXSIM_PROGRAM);
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // argv points into words, which lives until the exec replaces the process.
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    std::string err;
    char buf[256];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (c.absent) {
        // Used by the password cases, so a rejected password is never echoed in the error.
        EXPECT_EQ(err.find(c.absent), std::string::npos) << err;
    }
}

// Only the missing-interface usage case expects exit code 2; every other case expects 1. The last
// lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Errors, SimProgram,
    ::testing::Values(
        ProgramErrorCase{"NoSuchInterface", {"--interface", "nosuch9"}, 1, "no such interface: nosuch9"},
        ProgramErrorCase{"NoInterface", {}, 2, "Usage: coaxsim"},
        ProgramErrorCase{"TooManyNodes", {"-i", "lo", "--nodes", "17"}, 1, "1..16"},
        ProgramErrorCase{"BadVersion", {"-i", "lo", "--moca", "3.0"}, 1, "2.0, 1.1, 1.0 or mixed"},
        ProgramErrorCase{"BadNode", {"-i", "lo", "--device-node", "0x100"}, 1, "bad device node"},
        ProgramErrorCase{"BadBand", {"-i", "lo", "--band", "F"}, 1, "band must be D or E"},
        ProgramErrorCase{"BadPrivacy", {"-i", "lo", "--privacy", "yes"}, 1, "on or off"},
        ProgramErrorCase{"PrivacyWithoutPassword", {"-i", "lo", "--privacy", "on"}, 1, "needs --password"},
        ProgramErrorCase{"ShortPassword",
                         {"-i", "lo", "--privacy", "on", "--password", "abcdefghijk"},
                         1,
                         "12..17 characters, not 11",
                         false,
                         "abcdefghijk"},
        ProgramErrorCase{"LongPassword",
                         {"-i", "lo", "--privacy", "on", "--password", "abcdefghijklmnopqr"},
                         1,
                         "12..17 characters, not 18",
                         false,
                         "abcdefghijklmnopqr"},
        ProgramErrorCase{"PasswordWithPrivacyOff",
                         {"-i", "lo", "--password", "abcdefghijklm"},
                         1,
                         "only used with --privacy on",
                         false,
                         "abcdefghijklm"},
        ProgramErrorCase{"BadOversend", {"-i", "lo", "--oversend", "fmr,all"}, 1, "fmr, power and profile"},
        ProgramErrorCase{"BadEnableFailure", {"-i", "lo", "--enable-fails", "rf"}, 1, "failed, phy or mac"},
        ProgramErrorCase{
            "NoCaptureRights", {"-i", "lo"}, 1, "run as root or grant CAP_NET_RAW and CAP_NET_ADMIN", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Context switches of one thread of a process so far (it wakes once for each).
long wakeUps(pid_t pid, pid_t tid) {
    // Sums the voluntary and nonvoluntary context switches in the thread's status file, returning
    // -1 if it cannot be opened, for example when the process is gone.
    std::FILE* f =
        std::fopen(("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status").c_str(), "r");
    if (!f) return -1;
    long total = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long n = 0;
        // A line that matches neither pattern leaves n unused, so only the two counters add to the
        // total.
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 ||
            std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1)
            total += n;
    }
    std::fclose(f);
    return total;
}

}  // namespace

// The program's main thread sleeps until it is told to stop: idle, it does
// not wake; and it ends by itself, with the reason, when its interface goes,
// also when the interface was taken down first and deleted later (the
// capture then hears of the deletion only by looking again).
TEST_F(SimCable, ProgramSleepsWhileIdleAndEndsWhenItsInterfaceGoes) {
    struct Case {
        const char* what;
        bool downFirst;
    };
    // The first case deletes the interface directly. The second takes it down, waits a second,
    // then deletes it.
    for (const Case c : {Case{"deleted", false}, Case{"taken down, then deleted", true}}) {
        SCOPED_TRACE(c.what);
        // The first case takes the fixture's cable; each later one a cable
        // of its own, since the case deletes it.
        std::unique_ptr<coaxtest::VirtualCable> own;
        std::unique_ptr<simtest::HostClient> ownHost;
        // The first case uses the fixture's cable and host client.
        coaxtest::VirtualCable* cable = cable_.get();
        simtest::HostClient* host = host_.get();
        if (c.downFirst) {
            std::string why;
            // Later cases need a cable of their own, because the case deletes its adapter end.
            own = coaxtest::VirtualCable::create("cy", &why);
            ASSERT_TRUE(own) << why;
            ownHost = simtest::HostClient::open(own->hostEnd(), &why);
            ASSERT_TRUE(ownHost) << why;
            cable = own.get();
            host = ownHost.get();
        }
        const std::string iface = cable->adapterEnd();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(COAXSIM_PROGRAM, "coaxsim", "--interface", iface.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::optional<Frame> r;
        for (std::uint32_t seq = 1; seq <= 50 && !r; ++seq) {
            ASSERT_TRUE(host->send(hostRequest(mgmt::GetParam, 0xfc, seq, mgmt::op::MacControl)));
            r = host->receive(200ms);
        }
        EXPECT_TRUE(r) << "the program never answered";
        // The main thread's id equals the process id, so this counts the main thread's wake-ups
        // only.
        const long before = wakeUps(pid, pid);
        std::this_thread::sleep_for(1s);
        const long after = wakeUps(pid, pid);
        ASSERT_GE(before, 0);
        // After the first answer, one idle second must add no context switches at all.
        EXPECT_EQ(after - before, 0) << "the idle main thread woke " << after - before << " times in a second";

        if (c.downFirst) {
            ASSERT_EQ(std::system(("ip link set " + iface + " down").c_str()), 0);
            std::this_thread::sleep_for(1s);
        }
        ASSERT_EQ(std::system(("ip link del " + iface).c_str()), 0);
        int status = 0;
        pid_t ended = 0;
        // Waits up to 500 × 10 ms = 5 s for the program to exit by itself. If it has not, it is
        // killed and reaped so the child does not outlive the test.
        for (int i = 0; i < 500 && ended == 0; ++i) {
            ended = waitpid(pid, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(10ms);
        }
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the program went on without its interface";
        }
        ASSERT_TRUE(WIFEXITED(status));
        // Losing the interface must end the program with a non-zero status.
        EXPECT_NE(WEXITSTATUS(status), 0);
    }
}
