#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

#include <cstring>

#include "helpers.hpp"
#include "images.hpp"
#include "rawbin.hpp"
#include "romloader/mm.h"

using namespace romloader;
using romtest::LogCapture;
using romtest::TempFile;

namespace {

TEST(RawFrameTable, RegionsOffsetsAndAddresses) {
    struct Case {
        std::uint32_t k;
        std::uint32_t offset;
        std::uint32_t addr;
    };
    const Case cases[] = {
        {0, 0x58020, 0x5FE00000},  {47, 0x63C20, 0x5FE0BC00}, {48, 0x64000, 0x5FE0C000},
        {87, 0x6DC00, 0x5FE15C00}, {88, 0x4000, 0x5FF00178},  {89, 0x4400, 0x5FF00578},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawbin::fileOffset(c.k), c.offset) << c.k;
        EXPECT_EQ(rawbin::loadAddress(c.k), c.addr) << c.k;
    }
    struct Count {
        std::uint32_t iLength;
        std::uint32_t frames;
    };
    for (Count c : {Count{0, 88}, Count{1, 89}, Count{1024, 89}, Count{2048, 90}, Count{0x54000, 424}})
        EXPECT_EQ(rawbin::frameCount(c.iLength), c.frames) << c.iLength;
}

class RawReaderTest : public ::testing::Test {
protected:
    void SetUp() override { mm_log_Init(5, 0); }
    void TearDown() override {
        rawbin::close();
        mm_log_Init(3, 0);
    }
    // Reads frame k; returns the payload and the address.
    std::vector<std::uint8_t> frame(int k, std::uint32_t* addr, int* rc = nullptr) {
        proto::download().send = static_cast<std::int16_t>(k);
        std::vector<std::uint8_t> payload(1024, 0xAA);
        int r = rawbin::readMem(payload.data(), addr);
        if (rc) *rc = r;
        return payload;
    }
};

TEST_F(RawReaderTest, InitFillsImageInfo) {
    TempFile file(romtest::rawImage(2048));
    LogCapture cap;
    proto::ImageInfo info;
    ASSERT_EQ(rawbin::init(file.path().c_str(), &info), 0);
    EXPECT_EQ(info.frameCount, 90u);
    EXPECT_EQ(info.main, 0x5FF00640u);
    EXPECT_EQ(info.iL, 2048u);
    EXPECT_EQ(info.dL, 0xC000u);
    EXPECT_EQ(info.csFW, 0xF00DCAFEu);
    EXPECT_EQ(info.csRF, 0x5A5Au);
    EXPECT_EQ(cap.count("mld_rawbin_PreProc: I 2k, D 48k, N 40k, Fr 90, fwCS f00dcafe, rfCS 5a5a\n"), 1);
}

TEST_F(RawReaderTest, FramesCarryFileBytesAndMessages) {
    auto img = romtest::rawImage(2048);
    TempFile file(img);
    proto::ImageInfo info;
    ASSERT_EQ(rawbin::init(file.path().c_str(), &info), 0);
    struct Case {
        int k;
        std::uint32_t offset;
        std::uint32_t addr;
        const char* message;
    };
    const Case cases[] = {
        {0, 0x58020, 0x5FE00000, "Start load D from 0x58020 to 0x5fe00000 (initial)\n"},
        {47, 0x63C20, 0x5FE0BC00, nullptr},
        {48, 0x64000, 0x5FE0C000, "Start load N from 0x64000 to 0x5fe0c000 \n"},
        {88, 0x4000, 0x5FF00178, "Start load I from 0x4000 to 0x5ff00178 \n"},
        {89, 0x4400, 0x5FF00578, "mld_rawbin_ReadMem: Load last frame\n"},
        {90, 0x58020, 0x5FE00000, "mld_rawbin_ReadMem: bad frame 90, use frame 0\n"},
        {-1, 0x58020, 0x5FE00000, "mld_rawbin_ReadMem: bad frame -1, use frame 0\n"},
    };
    for (const Case& c : cases) {
        mm_log_Init(5, 0);
        LogCapture cap;
        std::uint32_t addr = 0;
        int rc = -1;
        auto payload = frame(c.k, &addr, &rc);
        EXPECT_EQ(rc, 0) << c.k;
        EXPECT_EQ(addr, c.addr) << c.k;
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), img.begin() + c.offset)) << c.k;
        if (c.message) {
            EXPECT_EQ(cap.count(c.message), 1) << c.k << "\n" << cap.text();
        }
        EXPECT_EQ(cap.count("instead of"), 0);
    }
}

TEST_F(RawReaderTest, EmptyISectionEndsWithoutLastFrameMessage) {
    TempFile file(romtest::rawImage(0));
    proto::ImageInfo info;
    ASSERT_EQ(rawbin::init(file.path().c_str(), &info), 0);
    EXPECT_EQ(info.frameCount, 88u);
    LogCapture cap;
    std::uint32_t addr;
    frame(87, &addr);
    EXPECT_EQ(addr, 0x5FE15C00u);
    EXPECT_EQ(cap.count("Load last frame"), 0);
}

// The image is read whole before the first frame: a file cut, grown or
// rewritten while the frames go out changes none of them.
TEST_F(RawReaderTest, FileChangedDuringTheDownloadChangesNoFrame) {
    const auto img = romtest::rawImage(2048);
    const std::vector<std::function<void(const std::string&)>> changes = {
        [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0x6E000 - 100), 0); },
        [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0x80000), 0); },
        [](const std::string& path) {
            std::FILE* f = std::fopen(path.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            const std::vector<std::uint8_t> zeros(0x6E000, 0);
            std::fwrite(zeros.data(), 1, zeros.size(), f);
            std::fclose(f);
        },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        TempFile file(img);
        proto::ImageInfo info;
        ASSERT_EQ(rawbin::init(file.path().c_str(), &info), 0);
        changes[i](file.path());
        LogCapture cap;
        for (std::uint32_t k : {0u, 50u, 87u, 89u}) {
            std::uint32_t addr;
            int rc = -1;
            auto payload = frame(k, &addr, &rc);
            EXPECT_EQ(rc, 0) << k;
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), img.begin() + rawbin::fileOffset(k))) << k;
        }
        EXPECT_EQ(cap.count("err"), 0) << cap.text();
        rawbin::close();
    }
}

TEST_F(RawReaderTest, RefusedFiles) {
    struct Case {
        std::string name;
        const char* message;
    };
    const Case cases[] = {
        {"/nonexistent/image.bin",
         "mld_rawbin_Open: failed open() /nonexistent/image.bin, No such file or directory\n"},
        {"/tmp", "mld_rawbin_IsValid: '/tmp' is not a regular file\n"},
        {"/tmp/" + std::string(115, 'n'), "mld_rawbin_Init: image file name of 120 characters, at most 119 fit\n"},
    };
    for (const Case& c : cases) {
        LogCapture cap;
        proto::ImageInfo info;
        EXPECT_NE(rawbin::init(c.name.c_str(), &info), 0) << c.name;
        EXPECT_FALSE(rawbin::isOpen());
        EXPECT_EQ(cap.count(c.message), 1) << cap.text();
    }
}

// Images that are not whole are refused when opened, before a frame is
// built: zero-filled frames past the end of a cut file would sum the same on
// both sides, and the boot ROM would report a good checksum.
TEST_F(RawReaderTest, ImagesThatAreNotWholeAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;  // after "mld_rawbin_PreProc: '<path>'"; null: accepted
        std::uint32_t frames;
    };
    auto withI = [](std::uint32_t iLength, std::size_t size = 0x6E000) { return romtest::rawImage(iLength, size); };
    const Case cases[] = {
        {"empty file", {}, " is cut: 0 bytes, a whole image has 0x6e000\n", 0},
        {"one byte short", withI(1024, 0x6DFFF), " is cut: 450559 bytes, a whole image has 0x6e000\n", 0},
        {"0x20000 bytes, no words at 0x58000", std::vector<std::uint8_t>(0x20000, 0x5A),
         " is cut: 131072 bytes, a whole image has 0x6e000\n", 0},
        {"I section one byte too long", withI(0x54001), ": I-length word 0x54001 runs past 0x58000 (at most 0x54000)\n",
         0},
        {"I-length word of all ones", withI(0xFFFFFFFF),
         ": I-length word 0xffffffff runs past 0x58000 (at most 0x54000)\n", 0},
        {"longest I section", withI(0x54000), nullptr, 424},
        {"exactly 0x6E000 bytes, no I section", withI(0), nullptr, 88},
        {"one byte longer than a whole image", withI(1024, 0x6E001), nullptr, 0},
        {"2 MiB of zeros", std::vector<std::uint8_t>(2u << 20, 0), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.bytes);
        LogCapture cap;
        proto::ImageInfo info;
        const int rc = rawbin::init(file.path().c_str(), &info);
        if (c.message) {
            EXPECT_NE(rc, 0);
            EXPECT_FALSE(rawbin::isOpen());
            EXPECT_EQ(cap.count("err mld_rawbin_PreProc: '" + file.path() + "'" + c.message), 1) << cap.text();
            // Refused on its size, before a word is read.
            EXPECT_EQ(cap.count("instead of"), 0) << cap.text();
        } else if (c.frames == 0) {
            // Longer than an image: refused on its size like a short one.
            EXPECT_NE(rc, 0);
            EXPECT_FALSE(rawbin::isOpen());
            EXPECT_EQ(cap.count("err mld_rawbin_IsValid: '" + file.path() + "' has " + std::to_string(c.bytes.size()) +
                                " bytes, more than the 450560 an image may have\n"),
                      1)
                << cap.text();
        } else {
            EXPECT_EQ(rc, 0) << cap.text();
            EXPECT_EQ(info.frameCount, c.frames);
            rawbin::close();
        }
    }
}

}  // namespace
