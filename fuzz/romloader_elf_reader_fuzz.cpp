// ELF files into the reader: validation, section parsing, packing and the
// payloads of every frame.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "elf.hpp"
#include "romloader/mm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char path[] = "/tmp/romloader_elf_fuzzXXXXXX";
    static int fd = [] {
        mm_log_Init(-1, 0);
        return mkstemp(path);
    }();
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    using namespace romloader;
    proto::ImageInfo info;
    if (elf::init(&info, path) == 0) {
        for (std::size_t k = 0; k < elf::frames().size(); ++k) {
            proto::download().send = static_cast<std::int16_t>(k);
            std::uint8_t payload[1024];
            std::uint32_t addr;
            elf::readMem(&addr, payload);
        }
    }
    elf::release();
    return 0;
}
