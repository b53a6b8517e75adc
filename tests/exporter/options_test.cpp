#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.hpp"

namespace coaxexporter {
namespace {

struct ParseCase {
    std::vector<std::string> args;
    ParseOutcome outcome;
    std::string errorPart;  // for Usage
};

class ExporterOptions : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ExporterOptions, Parse) {
    const ParseCase& c = GetParam();
    std::vector<std::string> words{"prometheus-coax-exporter"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Options options;
    std::string error;
    EXPECT_EQ(parseOptions(static_cast<int>(words.size()), argv.data(), options, error), c.outcome) << error;
    if (c.outcome == ParseOutcome::Usage) {
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExporterOptions,
    ::testing::Values(ParseCase{{}, ParseOutcome::Run, ""},
                      ParseCase{{"--web.listen-address=127.0.0.1:9999", "--interface", "eth1", "--interface=eth2"},
                                ParseOutcome::Run,
                                ""},
                      ParseCase{{"--version"}, ParseOutcome::Version, ""}, ParseCase{{"-h"}, ParseOutcome::Help, ""},
                      ParseCase{{"--web.listen-address=10060"}, ParseOutcome::Usage, "HOST:PORT"},
                      ParseCase{{"--web.listen-address=:70000"}, ParseOutcome::Usage, "HOST:PORT"},
                      ParseCase{{"--web.telemetry-path=metrics"}, ParseOutcome::Usage, "start with /"},
                      ParseCase{{"--interface="}, ParseOutcome::Usage, "needs a name"},
                      ParseCase{{"--log.level=loud"}, ParseOutcome::Usage, "debug, info"},
                      ParseCase{{"--adapter.timeout=5"}, ParseOutcome::Usage, "duration"},
                      ParseCase{{"--adapter.timeout"}, ParseOutcome::Usage, "needs a value"},
                      ParseCase{{"--frobnicate"}, ParseOutcome::Usage, "unknown option"},
                      ParseCase{{"eth0"}, ParseOutcome::Usage, "unexpected argument"}));

TEST(ExporterOptions, ValuesTaken) {
    std::vector<std::string> words{"x",
                                   "--interface=a",
                                   "--interface",
                                   "b",
                                   "--log.level=debug",
                                   "--adapter.timeout=750ms",
                                   "--web.telemetry-path=/coax"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    Options options;
    std::string error;
    ASSERT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), options, error), ParseOutcome::Run);
    EXPECT_EQ(options.interfaces, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(options.logLevel, Level::Debug);
    EXPECT_EQ(options.adapterTimeout, std::chrono::milliseconds(750));
    EXPECT_EQ(options.telemetryPath, "/coax");
    EXPECT_EQ(options.listenAddress, kDefaultListenAddress);
}

TEST(ExporterOptions, ListenAddressAsTheServerTakesIt) {
    EXPECT_EQ(listeningPortsOf(":10060"), "+10060");
    EXPECT_EQ(listeningPortsOf("127.0.0.1:10060"), "127.0.0.1:10060");
    EXPECT_EQ(listeningPortsOf("[::1]:10060"), "[::1]:10060");
    EXPECT_EQ(listeningPortsOf("[::1:10060"), "");
    EXPECT_EQ(listeningPortsOf("host:"), "");
}

TEST(ExporterLog, ValuesQuotedAsLogfmtReadsThem) {
    EXPECT_EQ(logfmtValue("cx0h"), "cx0h");
    EXPECT_EQ(logfmtValue("adapter found"), "\"adapter found\"");
    EXPECT_EQ(logfmtValue("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\x01\"");
    EXPECT_EQ(logfmtValue(""), "\"\"");
}

}  // namespace
}  // namespace coaxexporter
