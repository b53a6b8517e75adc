#include <gtest/gtest.h>

#include "elf.hpp"
#include "elf_builder.hpp"
#include "helpers.hpp"
#include "images.hpp"
#include "romloader/mm.h"

using namespace romloader;
using namespace romloader::elf;
using romtest::LogCapture;
using romtest::TempFile;

namespace {

// Frames of the open image, payloads laid out as the loader sends them.
std::vector<std::vector<std::uint8_t>> payloadsOfOpenImage(std::vector<std::uint32_t>* starts = nullptr) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t k = 0; k < frames().size(); ++k) {
        proto::download().send = static_cast<std::int16_t>(k);
        std::vector<std::uint8_t> p(1024, 0xAA);
        std::uint32_t addr = 0;
        EXPECT_EQ(readMem(&addr, p.data()), 0);
        if (starts) starts->push_back(addr);
        out.push_back(std::move(p));
    }
    return out;
}

class ElfTest : public ::testing::Test {
protected:
    void SetUp() override { mm_log_Init(5, 0); }
    void TearDown() override {
        release();
        mm_log_Init(3, 0);
    }
};

TEST(ElfPacking, Cases) {
    struct Seg {
        std::uint32_t addr, length;
        bool addrWord, sizeWord;
    };
    struct FrameWant {
        std::uint32_t start, used;
        std::uint8_t flags;
        std::vector<Seg> segs;
    };
    struct Case {
        const char* what;
        std::vector<Section> sections;
        std::vector<FrameWant> frames;
    };
    const Case cases[] = {
        {"1020 bytes at a word address",
         {{0x1000, 1020, 0x100}},
         {{0x1000, 1024, 0x03, {{0x1000, 1016, true, true}}}, {0x1000, 8, 0x10, {{0x13F8, 4, false, false}}}}},
        {"address 2 mod 4", {{0x2002, 5, 0x100}}, {{0x2002, 20, 0x13, {{0x2002, 5, true, true}}}}},
        {"two small sections share a frame",
         {{0x1000, 10, 0x100}, {0x2000, 6, 0x200}},
         {{0x1000, 40, 0x1F, {{0x1000, 10, true, true}, {0x2000, 6, true, true}}}}},
        {"words split over two frames",
         {{0x1000, 1012, 0x100}, {0x3000, 8, 0x500}},
         {{0x1000, 1024, 0x07, {{0x1000, 1012, true, true}, {0x3000, 0, true, false}}},
          {0x3000, 16, 0x12, {{0x3000, 8, false, true}}}}},
        {"exactly full frame opens one for the terminator",
         {{0x1000, 1016, 0x100}},
         {{0x1000, 1024, 0x03, {{0x1000, 1016, true, true}}}, {0x1000, 4, 0x10, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Frame> got;
        ASSERT_EQ(pack(c.sections, &got), PackResult::Ok);
        ASSERT_EQ(got.size(), c.frames.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.frames[i].start) << i;
            EXPECT_EQ(got[i].used, c.frames[i].used) << i;
            EXPECT_EQ(got[i].flags, c.frames[i].flags) << i;
            ASSERT_EQ(got[i].segments.size(), c.frames[i].segs.size()) << i;
            for (std::size_t j = 0; j < got[i].segments.size(); ++j) {
                const Segment& s = got[i].segments[j];
                const Seg& w = c.frames[i].segs[j];
                EXPECT_EQ(s.addr, w.addr) << i << "/" << j;
                EXPECT_EQ(s.length, w.length) << i << "/" << j;
                EXPECT_EQ(s.addrWord, w.addrWord) << i << "/" << j;
                EXPECT_EQ(s.sizeWord, w.sizeWord) << i << "/" << j;
            }
        }
    }
}

TEST(ElfPacking, LimitsAndSorting) {
    std::vector<Frame> got;
    EXPECT_EQ(pack({}, &got), PackResult::NoSections);
    // 512 frames hold a little under 512 KiB; one more byte needs frame 513.
    EXPECT_EQ(pack({{0x1000, 512 * 1024 - 12, 0}}, &got), PackResult::Ok);
    EXPECT_EQ(got.size(), 512u);
    EXPECT_EQ(pack({{0x1000, 512 * 1024 - 11, 0}}, &got), PackResult::TooManyFrames);
    EXPECT_LE(got.size(), 512u);
    std::vector<Section> s = {{0x1000, 1, 0}, {0x80000000, 1, 0}, {0x500, 1, 0}};
    sortSections(s);
    EXPECT_EQ(s[0].addr, 0x80000000u);  // signed comparison
    EXPECT_EQ(s[1].addr, 0x500u);
}

TEST_F(ElfTest, PayloadsRebuildTheSections) {
    const std::vector<romtest::SectionSpec> sections = {
        {".startup", 1, 6, 0x20000, romtest::pattern(1500, 1)}, {".table", 1, 2, 0x10000, romtest::pattern(2050, 3)},
        {".data", 1, 3, 0x30002, romtest::pattern(301, 2)},     {".bss", 8, 3, 0x40000, std::vector<std::uint8_t>(64)},
        {".comment", 1, 0, 0, romtest::pattern(40, 9)},
    };
    TempFile file(romtest::buildElf(false, 60, sections), "_main");
    proto::ImageInfo info;
    ASSERT_EQ(init(&info, file.path().c_str()), 0);
    EXPECT_EQ(info.main, 0x20000u);
    EXPECT_EQ(info.frameCount, frames().size());
    EXPECT_EQ(info.dL, 0xC000u);
    ASSERT_EQ(elf::sections().size(), 3u);
    EXPECT_EQ(elf::sections()[0].addr, 0x10000u);
    std::vector<std::uint32_t> starts;
    auto payloads = payloadsOfOpenImage(&starts);
    EXPECT_EQ(starts.front(), 0x10000u);
    std::map<std::uint32_t, std::uint8_t> memory;
    ASSERT_TRUE(romtest::decodeSegments(payloads, &memory));
    for (const auto& s : sections) {
        if (s.type != 1 || !(s.flags & 2)) continue;
        for (std::size_t i = 0; i < s.data.size(); ++i)
            ASSERT_EQ(memory[static_cast<std::uint32_t>(s.addr + i)], s.data[i]) << s.name << " " << i;
    }
    EXPECT_EQ(memory.size(), 1500u + 2050u + 301u);
}

TEST_F(ElfTest, EntryAddressAndSkippedSectionsByMachine) {
    struct Case {
        const char* what;
        bool is64;
        std::uint16_t machine;
        std::uint32_t main;
        std::size_t loadable;
    };
    const std::vector<romtest::SectionSpec> sections = {
        {".ResetVector.text", 1, 6, 0x60000000, romtest::pattern(16, 1)},
        {".startup", 1, 6, 0x400000, romtest::pattern(16, 2)},
        {".high", 1, 2, 0x500000, romtest::pattern(16, 3)},
    };
    const Case cases[] = {
        {"LX4 32-bit", false, 94, 0x60000000, 3},
        {"XP70 (60) 32-bit", false, 60, 0x400000, 3},
        {"XP70 (166) 32-bit", false, 166, 0x400000, 3},
        {"XP70 (166) 64-bit skips 0x500000 and above", true, 166, 0x400000, 1},
        {"XP70 (60) 64-bit", true, 60, 0x400000, 3},
    };
    for (const Case& c : cases) {
        TempFile file(romtest::buildElf(c.is64, c.machine, sections), "_main");
        proto::ImageInfo info;
        ASSERT_EQ(init(&info, file.path().c_str()), 0) << c.what;
        EXPECT_EQ(info.main, c.main) << c.what;
        EXPECT_EQ(elf::sections().size(), c.loadable) << c.what;
        EXPECT_EQ(is64(), c.is64) << c.what;
        release();
    }
}

TEST_F(ElfTest, RefusedFiles) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const std::vector<romtest::SectionSpec> one = {{".startup", 1, 6, 0x1000, romtest::pattern(8, 1)}};
    std::vector<romtest::SectionSpec> many;
    for (int i = 0; i < 33; ++i)
        many.push_back({".s" + std::to_string(i), 1, 2, 0x1000u + 0x100u * static_cast<unsigned>(i), {1, 2, 3, 4}});
    auto notElf = romtest::buildElf(false, 60, one);
    notElf[1] = 'X';
    // Section 1's file offset and size rewritten, in either class.
    auto section1 = [&one](bool is64, std::uint64_t offsetFromEnd, std::uint64_t size) {
        auto elf = romtest::buildElf(is64, 60, one);
        const std::size_t header = is64 ? coax::loadLe32(&elf[40]) + 64 : coax::loadLe32(&elf[32]) + 40;
        const std::uint64_t offset = elf.size() - offsetFromEnd;
        for (int k = 0; k < (is64 ? 8 : 4); ++k) {
            elf[header + (is64 ? 24 : 16) + k] = static_cast<std::uint8_t>(offset >> (8 * k));
            elf[header + (is64 ? 32 : 20) + k] = static_cast<std::uint8_t>(size >> (8 * k));
        }
        return elf;
    };
    const Case cases[] = {
        {"six sections", romtest::buildElf(false, 60, one, 6), "has 6 sections\n"},
        {"three programs", romtest::buildElf(false, 60, one, 7, 3), "has 3 programs\n"},
        {"machine 62", romtest::buildElf(false, 62, one), "0x3e is not for XP70 or LX4\n"},
        {"not ELF", notElf, "is not an ELF file\n"},
        {"no loadable section", romtest::buildElf(false, 60, {{".note", 1, 0, 0, {1}}}), "has no loadable section\n"},
        {"33 loadable sections", romtest::buildElf(false, 60, many), "has more than 32 loadable sections\n"},
        {"600 KiB", romtest::buildElf(false, 60, {{".big", 1, 2, 0x1000, std::vector<std::uint8_t>(600 * 1024)}}),
         "needs more than 512 frames\n"},
        // Section data the file does not hold is refused, not sent as zeros.
        {"32-bit section one byte past the end", section1(false, 8, 9),
         " section 1 .startup runs past the end of the file"},
        {"64-bit section of 4 GiB at the end of the file", section1(true, 0, 0x100000000 + 1),
         " section 1 .startup runs past the end of the file"},
        {"64-bit section size that wraps", section1(true, 8, ~std::uint64_t{0}),
         " section 1 .startup runs past the end of the file"},
    };
    for (const Case& c : cases) {
        TempFile file(c.bytes, "_main");
        LogCapture cap;
        proto::ImageInfo info;
        EXPECT_EQ(init(&info, file.path().c_str()), -1) << c.what;
        EXPECT_FALSE(isOpen()) << c.what;
        EXPECT_EQ(cap.count(c.message), 1) << c.what << "\n" << cap.text();
    }
    LogCapture cap;
    proto::ImageInfo info;
    std::string longName = "/tmp/" + std::string(111, 'n') + "_main";
    EXPECT_EQ(init(&info, longName.c_str()), -1);
    EXPECT_EQ(cap.count("mld_elf_Init: image file name of 121 characters, at most 119 fit\n"), 1);
}

TEST_F(ElfTest, TableDumpsAtInfo) {
    const std::vector<romtest::SectionSpec> sections = {{".startup", 1, 6, 0x1000, romtest::pattern(1100, 1)}};
    TempFile file32(romtest::buildElf(false, 60, sections), "_main");
    TempFile file64(romtest::buildElf(true, 166, sections), "_main");
    mm_log_Init(6, 0);
    {
        LogCapture cap;
        proto::ImageInfo info;
        ASSERT_EQ(init(&info, file32.path().c_str()), 0);
        EXPECT_EQ(cap.count("# Sections        1\n"), 1);
        EXPECT_EQ(cap.count("  0     00001000  00044c  "), 1);
        EXPECT_EQ(cap.count("# Frames           2\n"), 1);
        EXPECT_EQ(cap.count("  0      00001000\n"), 1);
        EXPECT_EQ(cap.count("                   00001000  03f8  "), 1);
    }
    release();
    LogCapture cap;
    proto::ImageInfo info;
    ASSERT_EQ(init(&info, file64.path().c_str()), 0);
    EXPECT_EQ(cap.count("  Frame  Start(h)  Addr(h) Size(h) Offset(h) TotalSize(h)\n"), 1);
    EXPECT_EQ(cap.count("  0      00001000 03\n"), 1);
    EXPECT_EQ(cap.count("  1      00001000 10\n"), 1);
}

}  // namespace
