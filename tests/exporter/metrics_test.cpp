// The metric families as Prometheus reads them: the text the exporter
// serves, checked line by line and by promtool's own lint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <prometheus/text_serializer.h>

#include "metrics.hpp"

namespace coaxexporter {
namespace {

Mac macOf(std::uint8_t last) { return Mac{0x02, 0x5c, 0x0a, 0x10, 0x00, last}; }

AdapterReading threeNodes() {
    AdapterReading r;
    r.interface = "cx0h";
    r.answered = true;
    r.mac = macOf(0x10);
    r.firmware = "G2.3.4";
    r.mocaVersion = "2.0";
    r.band = "D";
    r.channelMhz = 1150;
    r.privacy = true;
    r.linkUp = true;
    r.nodeCount = 3;
    r.coordinatorNode = 1;
    r.coordinatorMac = macOf(0x11);
    r.nodes = {{1, macOf(0x11), "2.0", 700'000'000, 680'000'000, -30},
               {2, macOf(0x12), "1.1", 250'000'000, std::nullopt, -41}};
    r.mesh = {{0, 1, macOf(0x10), macOf(0x11), 700'000'000}, {1, 0, macOf(0x11), macOf(0x10), 680'000'000}};
    r.seconds = 0.0042;
    return r;
}

std::string serve(const std::vector<AdapterReading>& readings, const ErrorCounts& errors = {}) {
    return prometheus::TextSerializer().Serialize(buildFamilies(readings, errors));
}

bool has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST(ExporterMetrics, AnAnsweringAdapterInBaseUnits) {
    const std::string text = serve({threeNodes()}, {{"cx0h", 2}});
    EXPECT_TRUE(has(text, "coax_adapter_up{interface=\"cx0h\"} 1")) << text;
    EXPECT_TRUE(has(text,
                    "coax_adapter_info{interface=\"cx0h\",mac=\"02:5c:0a:10:00:10\",firmware=\"G2.3.4\","
                    "moca_version=\"2.0\",band=\"D\",channel_mhz=\"1150\",privacy=\"on\"} 1"))
        << text;
    EXPECT_TRUE(has(text, "coax_link_up{interface=\"cx0h\"} 1"));
    EXPECT_TRUE(has(text, "coax_network_nodes{interface=\"cx0h\"} 3"));
    EXPECT_TRUE(has(text, "coax_network_coordinator_info{interface=\"cx0h\",node=\"1\",mac=\"02:5c:0a:10:00:11\"} 1"));
    // 700 Mbit/s is 87.5 MB/s.
    EXPECT_TRUE(has(text,
                    "coax_node_tx_phy_rate_bytes_per_second{interface=\"cx0h\",node=\"1\","
                    "mac=\"02:5c:0a:10:00:11\"} 87500000"))
        << text;
    EXPECT_TRUE(has(text,
                    "coax_node_rx_phy_rate_bytes_per_second{interface=\"cx0h\",node=\"1\","
                    "mac=\"02:5c:0a:10:00:11\"} 85000000"));
    EXPECT_TRUE(has(text, "coax_node_power_level_dbm{interface=\"cx0h\",node=\"2\",mac=\"02:5c:0a:10:00:12\"} -41"));
    EXPECT_TRUE(has(text,
                    "coax_mesh_phy_rate_bytes_per_second{interface=\"cx0h\",from_node=\"1\",from_mac=\"02:5c:"
                    "0a:10:00:11\",to_node=\"0\",to_mac=\"02:5c:0a:10:00:10\"} 85000000"));
    EXPECT_TRUE(has(text, "coax_scrape_errors_total{interface=\"cx0h\"} 2"));
    EXPECT_TRUE(has(text, "# TYPE coax_scrape_errors_total counter"));
    // A rate the adapter did not give is no series at all, not a zero.
    EXPECT_EQ(text.find("coax_node_rx_phy_rate_bytes_per_second{interface=\"cx0h\",node=\"2\""), std::string::npos);
}

TEST(ExporterMetrics, ASilentAdapterShowsOnlyAvailabilityAndItsReadFigures) {
    AdapterReading silent;
    silent.interface = "cx1h";
    silent.failure = "no answer within 1 s";
    silent.seconds = 1.0;
    const std::string text = serve({threeNodes(), silent}, {{"cx1h", 1}});
    EXPECT_TRUE(has(text, "coax_adapter_up{interface=\"cx1h\"} 0")) << text;
    EXPECT_TRUE(has(text, "coax_scrape_errors_total{interface=\"cx1h\"} 1"));
    EXPECT_TRUE(has(text, "coax_scrape_duration_seconds{interface=\"cx1h\"} 1"));
    for (const char* family : {"coax_adapter_info", "coax_link_up", "coax_network_nodes", "coax_node_info"})
        EXPECT_EQ(text.find(std::string(family) + "{interface=\"cx1h\""), std::string::npos) << family;
}

TEST(ExporterMetrics, ANodeThatLeavesDropsItsSeries) {
    AdapterReading after = threeNodes();
    after.nodes.pop_back();
    after.nodeCount = 2;
    const std::string text = serve({after});
    EXPECT_EQ(text.find("mac=\"02:5c:0a:10:00:12\""), std::string::npos) << text;
    EXPECT_TRUE(has(text, "coax_network_nodes{interface=\"cx0h\"} 2"));
}

// promtool is Prometheus' own reader and linter of the exposition format.
TEST(ExporterMetrics, PromtoolFindsNothingToLint) {
    if (access("/usr/bin/promtool", X_OK) != 0) {
        if (std::getenv("CI")) FAIL() << "promtool is missing (Debian package prometheus)";
        GTEST_SKIP() << "promtool is missing (Debian package prometheus)";
    }
    AdapterReading silent;
    silent.interface = "cx1h";
    const std::string text = serve({threeNodes(), silent}, {{"cx1h", 3}});
    char path[] = "/tmp/coax-exporter-metrics-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << text;
    const std::string command = std::string("promtool check metrics < ") + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) said += buf;
    const int status = pclose(pipe);
    std::remove(path);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "") << said;
}

}  // namespace
}  // namespace coaxexporter
