// Raw image files into the reader: the length words, the frame table and
// every frame's payload and load address.
//
// The interesting words of a raw image sit at 0x58000 of a file of several
// hundred KiB, so the input is laid into such a file: its first two bytes
// choose where the file ends (a whole image ends at 0x6E000; a longer file
// is refused), the next 20 bytes are the words at 0x58000 (the I-length
// word among them), the rest is the start of the file, where the I section
// begins at 0x4000. Every frame of an image the reader takes is read, the I
// section's included.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "proto.hpp"
#include "rawbin.hpp"
#include "romloader/mm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char path[] = "/tmp/romloader_raw_fuzzXXXXXX";
    static int fd = [] {
        mm_log_Init(-1, 0);  // nothing is written
        return mkstemp(path);
    }();
    if (fd < 0) return 0;
    if (size < 22) return 0;
    constexpr std::size_t kWords = 0x58000;
    // 16 bytes a step from just past the words: 5632 steps make a whole
    // image, and more make a file the reader must refuse as too long.
    const std::size_t fileSize = std::max(kWords + 20, kWords + 16 * (std::size_t{data[0]} << 8 | data[1]));
    std::vector<std::uint8_t> file(fileSize, 0);
    std::copy(data + 2, data + 22, file.begin() + kWords);
    std::copy(data + 22, data + std::min(size, kWords - 22 + 22), file.begin());
    if (ftruncate(fd, 0) != 0 || pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) return 0;
    using namespace romloader;
    proto::ImageInfo info;
    if (rawbin::init(path, &info) == 0) {
        // Every frame the image claims (the reader refuses an I section that
        // would run into the words, so there are at most 432), then one past
        // the end and one before the start, which the reader turns into 0.
        if (info.frameCount > rawbin::frameCount(coax::rawimage::kIMax)) std::abort();
        for (std::int32_t k = -1; k <= static_cast<std::int32_t>(info.frameCount); ++k) {
            proto::download().send = static_cast<std::int16_t>(k);
            std::uint8_t payload[1024];
            std::uint32_t addr = 0;
            const bool inRange = k >= 0 && k < static_cast<std::int32_t>(info.frameCount);
            if (rawbin::readMem(payload, &addr) != 0) std::abort();  // the whole file is there
            if (addr != rawbin::loadAddress(inRange ? static_cast<std::uint32_t>(k) : 0)) std::abort();
        }
    }
    rawbin::close();
    return 0;
}
