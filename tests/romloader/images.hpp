// Raw firmware images for loader tests, written to temporary files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coax/bytes.hpp"

namespace romtest {

// Every byte of the image tells where it came from: byte i holds
// (i * 7 + i / 251) & 0xFF, so a frame from a wrong offset does not match.
inline std::uint8_t imageByte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + i / 251); }

inline std::vector<std::uint8_t> rawImage(std::uint32_t iLength, std::size_t size = 0x6E000) {
    std::vector<std::uint8_t> img(size);
    for (std::size_t i = 0; i < size; ++i) img[i] = imageByte(i);
    if (size >= 0x58014) {
        coax::storeLe32(&img[0x58000], 0xC000);
        coax::storeLe32(&img[0x58004], iLength);
        coax::storeLe32(&img[0x58008], 0xF00DCAFE);
        coax::storeLe32(&img[0x5800C], 0x00005A5A);
        coax::storeLe32(&img[0x58010], 100);
    }
    return img;
}

// A file that removes itself.
class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes, const std::string& suffix = ".bin") {
        char tmpl[] = "/tmp/romtestXXXXXX";
        int fd = mkstemp(tmpl);
        ::close(fd);
        path_ = std::string(tmpl) + suffix;
        std::rename(tmpl, path_.c_str());
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace romtest
