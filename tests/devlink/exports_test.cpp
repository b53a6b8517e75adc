// The shared library exports exactly the names of devlink.exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

std::set<std::string> listed() {
    std::set<std::string> names;
    std::ifstream in(DEVLINK_EXPORTS_FILE);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.insert(line);
    return names;
}

std::set<std::string> exported() {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" DEVLINK_SHARED_LIBRARY "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[400] = {};
        unsigned long long address = 0;
        if (std::sscanf(line, "%llx %c %399s", &address, &type, name) == 3) names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(DevlinkExports, ExactlyTheListedNames) {
    const auto expected = listed();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(exported(), expected);
}

}  // namespace
