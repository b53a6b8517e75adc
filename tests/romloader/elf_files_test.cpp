// The ELF reader on files made by real tools (an Xtensa cross build and
// yaml2obj), checked against readelf's section table of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "elf.hpp"
#include "elf_builder.hpp"
#include "helpers.hpp"
#include "romloader/mm.h"

using namespace romloader;

namespace {

struct ReadelfSection {
    int index;
    std::string name, type, flags;
    std::uint64_t addr, offset, size;
};

std::vector<ReadelfSection> readelfTable(const std::string& path) {
    std::ifstream in(path);
    std::vector<ReadelfSection> out;
    const std::regex row(
        R"(^\s*\[\s*(\d+)\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([A-Za-z]*)\s*\d+\s+\d+\s+\d+\s*$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        out.push_back({std::stoi(m[1]), m[2], m[3], m[7], std::stoull(m[4], nullptr, 16),
                       std::stoull(m[5], nullptr, 16), std::stoull(m[6], nullptr, 16)});
    }
    return out;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FileCase {
    const char* file;
    bool is64;
    bool xp70;  // machine 166
    const char* entrySection;
    std::size_t loadable;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.file; }

class ElfFiles : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        const char* dir = std::getenv("ROMTEST_ELF_DIR");
        if (!dir) GTEST_SKIP() << "ROMTEST_ELF_DIR not set (the fixture step builds the files)";
        path_ = std::string(dir) + "/" + GetParam().file;
        mm_log_Init(3, 0);
    }
    void TearDown() override { elf::release(); }
    std::string path_;
};

TEST_P(ElfFiles, SectionTableMatchesReadelf) {
    const FileCase& c = GetParam();
    auto table = readelfTable(path_ + ".sections");
    ASSERT_GE(table.size(), 6u) << "readelf table of " << path_;
    std::vector<elf::Section> want;
    std::uint32_t entry = 0;
    for (const ReadelfSection& s : table) {
        if (s.name == c.entrySection) entry = static_cast<std::uint32_t>(s.addr);
        bool loadable = s.type == "PROGBITS" && s.flags.find('A') != std::string::npos && s.size > 0;
        if (c.is64 && c.xp70 && s.addr >= 0x500000) loadable = false;
        if (loadable) want.push_back({s.addr, s.size, s.offset});
    }
    elf::sortSections(want);
    proto::ImageInfo info;
    ASSERT_EQ(elf::init(&info, path_.c_str()), 0);
    EXPECT_EQ(elf::is64(), c.is64);
    EXPECT_EQ(info.main, entry);
    EXPECT_NE(entry, 0u);
    const auto& got = elf::sections();
    ASSERT_EQ(got.size(), c.loadable);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].addr, want[i].addr) << i;
        EXPECT_EQ(got[i].size, want[i].size) << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << i;
    }
    EXPECT_EQ(info.frameCount, elf::frames().size());
}

TEST_P(ElfFiles, FramesCarryTheFileBytes) {
    proto::ImageInfo info;
    ASSERT_EQ(elf::init(&info, path_.c_str()), 0);
    std::vector<std::vector<std::uint8_t>> payloads;
    for (std::size_t k = 0; k < elf::frames().size(); ++k) {
        proto::download().send = static_cast<std::int16_t>(k);
        std::vector<std::uint8_t> p(1024, 0xAA);
        std::uint32_t addr = 0;
        ASSERT_EQ(elf::readMem(&addr, p.data()), 0);
        EXPECT_EQ(addr, elf::frames()[k].start);
        payloads.push_back(std::move(p));
    }
    std::map<std::uint32_t, std::uint8_t> memory;
    ASSERT_TRUE(romtest::decodeSegments(payloads, &memory));
    const auto bytes = fileBytes(path_);
    std::size_t total = 0;
    for (const elf::Section& s : elf::sections()) {
        total += s.size;
        for (std::uint64_t i = 0; i < s.size; ++i)
            ASSERT_EQ(memory[static_cast<std::uint32_t>(s.addr + i)], bytes[s.offset + i]) << std::hex << s.addr + i;
    }
    EXPECT_EQ(memory.size(), total);
}

INSTANTIATE_TEST_SUITE_P(Tools, ElfFiles,
                         ::testing::Values(FileCase{"lx4_firmware_main", false, false, ".ResetVector.text", 4},
                                           FileCase{"xp70_32_60_main", false, false, ".startup", 5},
                                           FileCase{"xp70_32_166_main", false, true, ".startup", 5},
                                           FileCase{"xp70_64_60_main", true, false, ".startup", 5},
                                           FileCase{"xp70_64_166_main", true, true, ".startup", 2}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.size() - 5);
                         });

}  // namespace
