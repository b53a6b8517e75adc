// The exporter end to end: simulated adapters on virtual cables, the
// exporter as a program, and the real clients, curl and a Prometheus server
// with its HTTP API, all in this test's own network namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cable_fixture.hpp"
#include "coaxsim/simulator.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

// A program started by the test, ended (SIGTERM, then waited for) with it.
class Child {
public:
    explicit Child(std::vector<std::string> args, const std::string& logPath = "/dev/null") {
        pid_ = fork();
        if (pid_ == 0) {
            if (FILE* log = std::fopen(logPath.c_str(), "w")) {
                dup2(fileno(log), STDOUT_FILENO);
                dup2(fileno(log), STDERR_FILENO);
            }
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }
    // The exit status, or -1 when it had to be killed.
    int stop() {
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        int raw = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &raw, WNOHANG) == pid_) {
                pid_ = 0;
                return status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &raw, 0);
        pid_ = 0;
        return status_ = -1;
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return ok();
}

std::string scrape(const std::string& address) { return run("curl -sf --max-time 10 http://" + address + "/metrics"); }

bool has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

coaxsim::NodeInfo node(std::uint8_t id, std::uint8_t macLast, std::uint32_t rateMbps) {
    coaxsim::NodeInfo n;
    n.nodeId = id;
    n.mac = {0x02, 0x5c, 0x0a, 0x10, 0x00, macLast};
    n.phyRateBps = rateMbps * 1000000u;
    n.powerDbm = -30;
    return n;
}

class ExporterE2E : public coaxtest::CableFixture {
protected:
    void SetUp() override {
        CableFixture::SetUp();
        if (!cable_) return;
        sim_ = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd());
        std::string err;
        ASSERT_TRUE(sim_->start(&err)) << err;
    }
    // The exporter on 127.0.0.1:port, watching the named interfaces.
    std::unique_ptr<Child> startExporter(const std::string& address, std::vector<std::string> interfaces) {
        // An adapter read ends within 1.5 s, inside the 2 s the Prometheus
        // server below gives a scrape.
        std::vector<std::string> args{EXPORTER_BINARY, "--web.listen-address=" + address, "--log.level=debug",
                                      "--adapter.timeout=1500ms"};
        for (const std::string& i : interfaces) args.push_back("--interface=" + i);
        auto child = std::make_unique<Child>(args, logPath_);
        // Listening once it answers 200 (curl says 000 while nothing listens).
        EXPECT_TRUE(eventually(
            [&] { return run("curl -s -o /dev/null -w '%{http_code}' http://" + address + "/metrics") == "200"; },
            10s));
        return child;
    }
    std::string exporterLog() const {
        std::ifstream in(logPath_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "exporter log:\n%s\n", exporterLog().c_str());
        CableFixture::TearDown();
    }
    std::unique_ptr<coaxsim::Simulator> sim_;
    std::string logPath_ = "/tmp/coax-exporter-e2e-" + std::to_string(getpid()) + ".log";
};

TEST_F(ExporterE2E, AScrapeShowsTheNetworkAndPassesPromtool) {
    auto exporter = startExporter("127.0.0.1:10061", {cable_->hostEnd()});
    const std::string text = scrape("127.0.0.1:10061");
    const std::string iface = "interface=\"" + cable_->hostEnd() + "\"";
    EXPECT_TRUE(has(text, "coax_adapter_up{" + iface + "} 1")) << text;
    EXPECT_TRUE(has(text, "coax_link_up{" + iface + "} 1")) << text;
    EXPECT_TRUE(has(text, "coax_network_nodes{" + iface + "} 3")) << text;
    // Three nodes: two others, and a full mesh of 3 x 2 pairs.
    const std::regex meshLine("\ncoax_mesh_phy_rate_bytes_per_second\\{[^}]*\\} [0-9.e+]+");
    const auto meshCount = std::distance(std::sregex_iterator(text.begin(), text.end(), meshLine), {});
    EXPECT_EQ(meshCount, 6) << text;
    const std::regex txLine("\ncoax_node_tx_phy_rate_bytes_per_second\\{[^}]*\\} [0-9.e+]+");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), txLine), {}), 2) << text;

    char path[] = "/tmp/coax-exporter-scrape-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << text;
    const std::string lint = run(std::string("promtool check metrics < ") + path + " 2>&1; echo rc=$?");
    std::remove(path);
    EXPECT_EQ(lint, "rc=0\n") << lint;
}

// A Prometheus server scraping the exporter every second, asked through its
// HTTP API, as a dashboard would ask it.
class PrometheusServer {
public:
    PrometheusServer(const std::string& target, const std::string& listen) : listen_(listen) {
        dir_ = run("mktemp -d /tmp/coax-prometheus-XXXXXX");
        dir_.erase(dir_.find_last_not_of('\n') + 1);
        std::ofstream(dir_ + "/prometheus.yml") << "global:\n"
                                                   "  scrape_interval: 2s\n"
                                                   "  scrape_timeout: 2s\n"
                                                   "  evaluation_interval: 1s\n"
                                                   "rule_files:\n"
                                                   "  - " COAX_SOURCE_DIR
                                                   "/docs/prometheus/coax-alerts.rules.yml\n"
                                                   "scrape_configs:\n"
                                                   "  - job_name: coax\n"
                                                   "    static_configs:\n"
                                                   "      - targets: ['" +
                                                       target + "']\n";
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/prometheus", "--config.file=" + dir_ + "/prometheus.yml",
                                     "--storage.tsdb.path=" + dir_ + "/data", "--web.listen-address=" + listen,
                                     "--web.enable-lifecycle"},
            dir_ + "/prometheus.log");
    }
    ~PrometheusServer() {
        server_.reset();
        run("rm -rf '" + dir_ + "'");
    }
    // The API's answer to an instant query (the whole JSON document).
    Json query(const std::string& promql) const {
        const std::string out =
            run("curl -sG --max-time 5 http://" + listen_ + "/api/v1/query --data-urlencode 'query=" + promql + "'");
        return Json::parse(out, nullptr, false);
    }
    // The values of an instant vector, by the value of one label.
    std::map<std::string, double> values(const std::string& promql, const std::string& label) const {
        std::map<std::string, double> out;
        const Json j = query(promql);
        if (j.is_discarded() || j.value("status", "") != "success") return out;
        for (const Json& r : j["data"]["result"]) {
            const std::string key = r["metric"].contains(label) ? r["metric"][label].get<std::string>() : "";
            out[key] = std::stod(r["value"][1].get<std::string>());
        }
        return out;
    }
    std::string log() const {
        std::ifstream in(dir_ + "/prometheus.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string listen_;
    std::string dir_;
    std::unique_ptr<Child> server_;
};

TEST_F(ExporterE2E, PrometheusFollowsTheNetwork) {
    if (access("/usr/bin/prometheus", X_OK) != 0) {
        if (std::getenv("CI")) FAIL() << "prometheus is missing (Debian package prometheus)";
        GTEST_SKIP() << "prometheus is missing (Debian package prometheus)";
    }
    auto exporter = startExporter("127.0.0.1:10062", {cable_->hostEnd()});
    PrometheusServer prometheus("127.0.0.1:10062", "127.0.0.1:19090");
    const std::string iface = cable_->hostEnd();
    auto nodeCount = [&] { return prometheus.values("coax_network_nodes", "interface"); };
    ASSERT_TRUE(eventually([&] { return nodeCount()[iface] == 3; }, 30s)) << prometheus.log();
    EXPECT_EQ(prometheus.values("coax_adapter_up", "interface")[iface], 1);
    EXPECT_EQ(prometheus.values("coax_link_up", "interface")[iface], 1);
    EXPECT_EQ(prometheus.values("count(coax_mesh_phy_rate_bytes_per_second)", "")[""], 6);

    // A node joins with a 600 Mbit/s PHY rate: its series come, in bytes per second.
    auto nodes = sim_->scenario().nodes;
    nodes.push_back(node(3, 0x33, 600));
    sim_->setNodes(nodes);
    EXPECT_TRUE(eventually([&] { return nodeCount()[iface] == 4; }, 10s));
    EXPECT_TRUE(eventually(
        [&] {
            return prometheus.values("coax_node_tx_phy_rate_bytes_per_second{mac=\"02:5c:0a:10:00:33\"}",
                                     "node")["3"] == 75e6;
        },
        10s))
        << prometheus.query("coax_node_tx_phy_rate_bytes_per_second").dump();

    // ... and leaves: its series end with the next scrape.
    nodes.pop_back();
    sim_->setNodes(nodes);
    EXPECT_TRUE(eventually([&] { return nodeCount()[iface] == 3; }, 10s));
    EXPECT_TRUE(eventually(
        [&] { return prometheus.values("coax_node_info{mac=\"02:5c:0a:10:00:33\"}", "node").empty(); }, 10s));

    // The coax link goes down and comes back.
    sim_->setLinkUp(false);
    EXPECT_TRUE(eventually([&] { return prometheus.values("coax_link_up", "interface")[iface] == 0; }, 10s));
    sim_->setLinkUp(true);
    EXPECT_TRUE(eventually([&] { return prometheus.values("coax_link_up", "interface")[iface] == 1; }, 10s));

    // The adapter stops answering: unavailable from the next scrape on, and
    // the scrape itself still succeeds within its timeout.
    sim_->withholdAll(true);
    EXPECT_TRUE(eventually([&] { return prometheus.values("coax_adapter_up", "interface")[iface] == 0; }, 10s));
    EXPECT_EQ(prometheus.values("up", "job")["coax"], 1);
    sim_->withholdAll(false);
    EXPECT_TRUE(eventually([&] { return prometheus.values("coax_adapter_up", "interface")[iface] == 1; }, 10s));

    const std::string log = exporterLog();
    EXPECT_NE(log.find("msg=\"adapter lost\""), std::string::npos) << log;
    EXPECT_NE(log.find("msg=\"adapter answering again\""), std::string::npos) << log;

    // Every query of the dashboard names a metric the exporter serves and is
    // one Prometheus accepts.
    std::ifstream in(COAX_SOURCE_DIR "/docs/grafana-coax-dashboard.json");
    const Json dashboard = Json::parse(in);
    std::set<std::string> served;
    for (const auto& [name, value] : prometheus.values("count by (__name__) ({job=\"coax\"})", "__name__"))
        served.insert(name);
    ASSERT_FALSE(served.empty());
    std::size_t queries = 0;
    for (const Json& panel : dashboard["panels"]) {
        for (const Json& target : panel["targets"]) {
            std::string expr = target["expr"];
            const std::regex metric("coax_[a-z_]+");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(expr, m, metric)) << expr;
            EXPECT_TRUE(served.count(m.str())) << panel["title"] << ": " << m.str() << " is not served";
            expr = std::regex_replace(expr, std::regex("\\$(instance|interface)"), ".*");
            const Json answer = prometheus.query(expr);
            EXPECT_EQ(answer.value("status", ""), "success") << panel["title"] << ": " << answer.dump();
            ++queries;
        }
    }
    EXPECT_GT(queries, 0u);
}

TEST_F(ExporterE2E, TwoAdaptersOnTwoCablesAndTenScrapesAtOnce) {
    std::string why;
    auto second = coaxtest::VirtualCable::create("cy", &why);
    ASSERT_TRUE(second) << why;
    coaxsim::Scenario other = coaxsim::makeScenario(5);
    coaxsim::Simulator sim2(second->adapterEnd(), coax::mgmt::kDefaultDeviceNode, other);
    ASSERT_TRUE(sim2.start(&why)) << why;
    // No --interface: the exporter finds both adapters itself.
    auto exporter = startExporter("127.0.0.1:10063", {});
    std::vector<std::string> served(10);
    std::vector<std::thread> scrapes;
    for (int i = 0; i < 10; ++i) scrapes.emplace_back([&, i] { served[i] = scrape("127.0.0.1:10063"); });
    for (auto& t : scrapes) t.join();
    for (const std::string& text : served) {
        EXPECT_TRUE(has(text, "coax_network_nodes{interface=\"" + cable_->hostEnd() + "\"} 3")) << text;
        EXPECT_TRUE(has(text, "coax_network_nodes{interface=\"" + second->hostEnd() + "\"} 5")) << text;
    }
}

}  // namespace
