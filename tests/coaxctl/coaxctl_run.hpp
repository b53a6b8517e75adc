// Running coaxctl as a user does, for the end-to-end tests: its exit status,
// standard output and standard error, against simulated adapters on cables.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cable_fixture.hpp"
#include "coaxsim/simulator.hpp"

namespace coaxctltest {

struct ToolRun {
    int status = -1;
    std::string out;  // stdout
    std::string err;  // stderr
};

inline std::string slurp(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Runs coaxctl with args under bash (for here-strings and process
// substitution in the arguments); prefix goes before the program (e.g.
// "timeout -s INT 3").
// The same for the program at `program` (a copy with other file
// capabilities, say).
inline ToolRun coaxctlAt(const std::string& program, const std::string& args, const std::string& prefix = "") {
    char errPath[] = "/tmp/coaxctl-e2e-stderr-XXXXXX";  // tests run side by side
    const int fd = mkstemp(errPath);
    if (fd >= 0) close(fd);
    ToolRun run;
    const std::string command = prefix + " '" + program + "' " + args + " 2>" + errPath;
    FILE* pipe = popen(("bash -c \"" + command + "\"").c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = slurp(errPath);
    std::remove(errPath);
    return run;
}

inline ToolRun coaxctl(const std::string& args, const std::string& prefix = "") {
    return coaxctlAt(COAXCTL_BINARY, args, prefix);
}

inline bool oneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

// Each line of text parsed as JSON (a line that is not JSON fails the test).
inline std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) {
            EXPECT_TRUE(nlohmann::json::accept(line)) << line;
            if (nlohmann::json::accept(line)) lines.push_back(nlohmann::json::parse(line));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// A file in the temporary directory, removed with the object.
class TempFile {
public:
    // The name ends in stem, so that its suffix (.bin, main) stays as given.
    explicit TempFile(const std::string& stem) {
        const char* dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : "/tmp") + "/" + std::to_string(getpid()) + "-" + stem;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class CoaxctlE2E : public coaxtest::CableFixture {
protected:
    void startSimulator(coaxsim::Scenario scenario = coaxsim::makeScenario()) {
        sim = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), kDeviceNode, scenario);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }
    void TearDown() override {
        if (sim) sim->stop();
        CableFixture::TearDown();
    }
    static constexpr std::uint8_t kDeviceNode = 0xfc;
    std::unique_ptr<coaxsim::Simulator> sim;
};

}  // namespace coaxctltest
