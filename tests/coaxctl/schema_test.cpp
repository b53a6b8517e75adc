// Every command's --json output against docs/coaxctl.schema.json, the one
// place its field names are listed. The schema is read with a checker of
// the keywords it uses (type, required, properties, additionalProperties,
// items, enum, pattern, $ref), so a field added to the output but not to
// the schema, a renamed one or a wrong type fails here.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "coax/bytes.hpp"
#include "coax/image_check.hpp"
#include "coaxctl_run.hpp"
#include "coaxsim/boot_rom_handover.hpp"
#include "coaxsim/device_messages.hpp"

namespace {

using namespace coaxctltest;
using nlohmann::json;

const json& schema() {
    static const json s = json::parse(std::ifstream(COAX_SOURCE_DIR "/docs/coaxctl.schema.json"));
    return s;
}

bool hasType(const json& value, const std::string& type) {
    if (type == "null") return value.is_null();
    if (type == "boolean") return value.is_boolean();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "string") return value.is_string();
    if (type == "array") return value.is_array();
    if (type == "object") return value.is_object();
    return false;
}

// Why value does not match rule (empty when it does), with the path.
std::string schemaMismatch(const json& value, const json& rule, const std::string& path) {
    if (rule.contains("$ref")) {
        const std::string ref = rule["$ref"];
        return schemaMismatch(value, schema()["$defs"][ref.substr(ref.rfind('/') + 1)], path);
    }
    if (rule.contains("type")) {
        bool ok = false;
        for (const auto& t : rule["type"].is_array() ? rule["type"] : json::array({rule["type"]}))
            ok = ok || hasType(value, t);
        if (!ok) return path + ": " + value.dump() + " is not " + rule["type"].dump();
    }
    if (rule.contains("enum") && std::find(rule["enum"].begin(), rule["enum"].end(), value) == rule["enum"].end())
        return path + ": " + value.dump() + " is not one of " + rule["enum"].dump();
    if (rule.contains("pattern") && value.is_string() &&
        !std::regex_match(value.get<std::string>(), std::regex(rule["pattern"].get<std::string>())))
        return path + ": " + value.dump() + " does not match " + rule["pattern"].dump();
    if (value.is_object()) {
        for (const auto& key : rule.value("required", json::array()))
            if (!value.contains(key)) return path + ": no " + key.dump();
        for (const auto& [key, item] : value.items()) {
            if (rule.contains("properties") && rule["properties"].contains(key)) {
                if (auto why = schemaMismatch(item, rule["properties"][key], path + "." + key); !why.empty())
                    return why;
            } else if (rule.value("additionalProperties", true) == false) {
                return path + ": " + key + " is not in the schema";
            }
        }
    }
    if (value.is_array() && rule.contains("items"))
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto why = schemaMismatch(value[i], rule["items"], path + "[" + std::to_string(i) + "]"); !why.empty())
                return why;
    return {};
}

// Each line of text against the definition named def.
void expectLinesMatch(const std::string& text, const std::string& def) {
    const auto lines = jsonLines(text);
    EXPECT_FALSE(lines.empty()) << def << ": no output";
    for (const auto& line : lines) EXPECT_EQ(schemaMismatch(line, schema()["$defs"][def], def), "") << line.dump();
}

TEST(CoaxctlSchema, TheCheckerRefusesWhatTheSchemaDoesNot) {
    const json& mesh = schema()["$defs"]["mesh"];
    for (
        const char* right :
        {R"({"interface":"cx0h","link_up":true,"links":[{"from":0,"to":1,"phy_rate_mbps":700}],"note":null,"hint":null})",
         R"({"interface":"cx0h","link_up":true,"links":[{"from":0,"to":1,"phy_rate_mbps":null}],"note":"n","hint":null})",
         R"({"interface":"cx0h","link_up":false,"links":[],"note":null,"hint":"check the coax cable"})"})
        EXPECT_EQ(schemaMismatch(json::parse(right), mesh, "mesh"), "") << right;
    for (
        const char* wrong :
        {R"({"interface":"cx0h","link_up":true,"links":[{"from":0,"to":1,"phy_rate_mbps":"700"}],"note":null,"hint":null})",
         R"({"interface":"cx0h","link_up":true,"links":[{"from":0,"to":1}],"note":null,"hint":null})",
         R"({"interface":"cx0h","links":[{"from":0,"to":1,"phy_rate_mbps":700}],"note":null,"hint":null})",
         R"({"interface":"cx0h","link_up":"no","links":[],"note":null,"hint":null})", R"({"links":[],"extra":1})",
         R"({"link":[]})"})
        EXPECT_NE(schemaMismatch(json::parse(wrong), mesh, "mesh"), "") << wrong;
    EXPECT_NE(schemaMismatch(json::parse(R"({"error":"x","hint":null,"more":1})"), schema()["$defs"]["error"], "e"),
              "");
    EXPECT_NE(schemaMismatch("02:00", schema()["$defs"]["mac"], "mac"), "");
}

class CoaxctlSchemaE2E : public CoaxctlE2E {
protected:
    void TearDown() override {
        if (sim) sim->stop();
        rom_.reset();
        CoaxctlE2E::TearDown();
    }
    std::unique_ptr<coaxsim::BootRomHandOver> rom_;
};

TEST_F(CoaxctlSchemaE2E, EveryCommandsOutputMatches) {
    auto scenario = coaxsim::makeScenario(4, coaxsim::VersionMix::Mixed);
    scenario.nodes[2].versionWord = 0x70000000;  // a null among the values
    sim = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), kDeviceNode, scenario);
    rom_ = std::make_unique<coaxsim::BootRomHandOver>(*sim, cable_->adapterEnd());
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
    const std::string on = " --json -i " + cable_->hostEnd();
    struct Case {
        std::string args;
        const char* def;
    };
    TempFile exported("coaxctl-schema.json");
    const Case cases[] = {
        {"status" + on, "status"},
        {"nodes" + on, "nodes"},
        {"mesh" + on, "mesh"},
        {"config show" + on, "config_show"},
        {"config set --beacon-backoff 3" + on, "change"},
        {"config export --with-password " + exported.path() + on, "config_export"},
        {"config import --yes " + exported.path() + on, "change"},
        {"reset-defaults --yes" + on, "change"},
        {"privacy off" + on + " </dev/null", "change"},
        {"discover --json", "discover"},
        {"doctor" + on, "doctor"},
    };
    for (const Case& c : cases) {
        const ToolRun run = coaxctl(c.args);
        EXPECT_EQ(run.status, 0) << c.args << ": " << run.err;
        expectLinesMatch(run.out, c.def);
    }
    const json file = json::parse(slurp(exported.path()), nullptr, false);  // indented: one document
    EXPECT_EQ(schemaMismatch(file, schema()["$defs"]["settings"], "file"), "") << file.dump();

    // upgrade: progress lines, then the outcome.
    TempFile image("coaxctl-schema.bin");
    std::vector<std::uint8_t> img(0x6E000);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i * 7 + 3);
    coax::Writer w(img);
    w.le32(0x58000, 48 * 1024);  // D length
    w.le32(0x58004, 1024);  // I length
    w.le32(0x58008, 0xF00DCAFE);
    w.le32(0x5800C, coax::imagecheck::checksum(std::span(img).subspan(0x64000)));
    w.le32(0x58010, 100);
    std::ofstream(image.path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    const ToolRun upgrade = coaxctl("upgrade " + image.path() + on);
    ASSERT_EQ(upgrade.status, 0) << upgrade.err;
    auto lines = jsonLines(upgrade.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(schemaMismatch(lines.back(), schema()["$defs"]["upgrade"], "upgrade"), "") << lines.back().dump();
    lines.pop_back();
    for (const auto& line : lines)
        EXPECT_EQ(schemaMismatch(line, schema()["$defs"]["upgrade_progress"], "progress"), "");
    ASSERT_TRUE(rom_->waitForAgent(std::chrono::seconds(1)));

    // log and monitor, while the adapter talks and its network changes.
    std::atomic<bool> stop{false};
    std::thread talker([&] {
        bool up = true;
        while (!stop) {
            sim->injectDevText(1, "text");
            coaxsim::DevLogRecord record;
            record.format = "log %u";
            sim->injectDevLog(record);
            sim->setLinkUp(up = !up);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    auto log = std::async(std::launch::async,
                          [&] { return coaxctl("log --follow" + on, "timeout --preserve-status -s INT 2"); });
    const ToolRun monitor = coaxctl("monitor --interval 100" + on, "timeout --preserve-status -s INT 2");
    const ToolRun logRun = log.get();
    stop = true;
    talker.join();
    EXPECT_EQ(monitor.status, 0) << monitor.err;
    EXPECT_EQ(logRun.status, 0) << logRun.err;
    expectLinesMatch(monitor.out, "monitor");
    expectLinesMatch(logRun.out, "log");
    EXPECT_GT(jsonLines(monitor.out).size(), 2u);

    // A failure: the error object on stderr.
    sim->stop();
    const ToolRun failed = coaxctl("status" + on);
    EXPECT_EQ(failed.status, 1);
    expectLinesMatch(failed.err, "error");
}

// With the coax link down every read command still writes its document, the
// values it cannot know null and a hint beside them; doctor names the link.
TEST_F(CoaxctlSchemaE2E, LinkDownDocumentsMatch) {
    auto scenario = coaxsim::makeScenario(3);
    scenario.linkUp = false;
    startSimulator(scenario);
    const std::string on = " --json -i " + cable_->hostEnd();
    const struct {
        std::string args;
        const char* def;
        int status;
    } cases[] = {
        {"status" + on, "status", 0},           {"nodes" + on, "nodes", 0},   {"mesh" + on, "mesh", 0},
        {"config show" + on, "config_show", 0}, {"doctor" + on, "doctor", 1},
    };
    for (const auto& c : cases) {
        const ToolRun run = coaxctl(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.err;
        expectLinesMatch(run.out, c.def);
    }
}

}  // namespace
