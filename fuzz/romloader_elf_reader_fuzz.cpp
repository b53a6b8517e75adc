// ELF files into the reader: validation, section parsing, packing and the
// payloads of every frame.
//
// Byte 15 of the identification is padding the reader never looks at; when
// it is odd, the reader's log is formatted at its most verbose (to
// /dev/null), so the section and frame dumps run too.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "elf.hpp"
#include "log.hpp"
#include "romloader/mm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static char path[] = "/tmp/romloader_elf_fuzzXXXXXX";
    static std::FILE* devnull = std::fopen("/dev/null", "w");
    static int fd = mkstemp(path);
    if (fd < 0 || !devnull) return 0;
    const bool verbose = size > 15 && (data[15] & 1);
    mm_log_Init(verbose ? 7 : -1, verbose ? 1 : 0);
    romloader::log::setOutput(verbose ? devnull : nullptr);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    using namespace romloader;
    proto::ImageInfo info;
    if (elf::init(&info, path) == 0) {
        // What the reader takes stays within what a download can carry.
        if (elf::sections().size() > elf::kMaxSections || elf::frames().size() > elf::kMaxFrames ||
            info.frameCount != elf::frames().size())
            std::abort();
        for (std::size_t k = 0; k < elf::frames().size(); ++k) {
            proto::download().send = static_cast<std::int16_t>(k);
            std::uint8_t payload[1024];
            std::uint32_t addr;
            elf::readMem(&addr, payload);
        }
    }
    elf::release();
    romloader::log::setOutput(nullptr);
    return 0;
}
