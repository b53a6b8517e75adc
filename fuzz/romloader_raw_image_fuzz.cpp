// Raw image files into the reader: the length words, the frame table and
// every frame's payload and load address.
//
// The interesting words of a raw image sit at 0x58000 of a file of several
// hundred KiB, so the input is laid into such a file: its first two bytes
// choose how far the file reaches past the words, the next 20 bytes are the
// words at 0x58000, the rest is the start of the file.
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
    const std::size_t fileSize = kWords + 20 + 16 * (std::size_t{data[0]} << 8 | data[1]);
    std::vector<std::uint8_t> file(fileSize, 0);
    std::copy(data + 2, data + 22, file.begin() + kWords);
    std::copy(data + 22, data + std::min(size, kWords - 22 + 22), file.begin());
    if (ftruncate(fd, 0) != 0 || pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) return 0;
    using namespace romloader;
    proto::ImageInfo info;
    if (rawbin::init(path, &info) == 0) {
        // A bounded number of frames: an image claims up to tens of thousands.
        for (std::uint32_t k = 0; k < info.frameCount && k < 64; ++k) {
            proto::download().send = static_cast<std::int16_t>(k);
            std::uint8_t payload[1024];
            std::uint32_t addr = 0;
            rawbin::readMem(payload, &addr);
        }
    }
    rawbin::close();
    return 0;
}
