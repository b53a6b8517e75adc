#include "rawbin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "coax/bytes.hpp"
#include "image.hpp"
#include "log.hpp"
#include "romloader/mm.h"

namespace romloader::rawbin {
namespace {

struct RawCtx {
    std::string name;
    int fd = -1;
    std::uint32_t iLength = 0;
    std::uint32_t frames = 0;
};

RawCtx g_raw;

int readAt(std::uint32_t offset, std::size_t size, std::uint8_t* buffer) {
    static const char* fn = "mld_rawbin_Read";
    off_t at = lseek(g_raw.fd, static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) {
        mm_log_Sys(log::Err, "%s() failed lseek() at %d, %s\n", fn, static_cast<int>(offset), std::strerror(errno));
        return -1;
    }
    if (at != static_cast<off_t>(offset)) {
        mm_log_Sys(log::Err, "%s() offset is %d instead of %d bytes\n", fn, static_cast<int>(at),
                   static_cast<int>(offset));
        return -1;
    }
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(g_raw.fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            mm_log_Sys(log::Err, "%s() failed read(), %s\n", fn, std::strerror(errno));
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != size) {
        mm_log_Sys(log::Err, "%s() read %d instead of %d bytes\n", fn, static_cast<int>(got), static_cast<int>(size));
        return -1;
    }
    return 0;
}

int isValid(std::uint64_t* size) {
    static const char* fn = "mld_rawbin_IsValid";
    struct stat st {};
    if (fstat(g_raw.fd, &st) != 0) {
        mm_log_Sys(log::Err, "%s: '%s', %s\n", fn, g_raw.name.c_str(), std::strerror(errno));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        mm_log_Sys(log::Err, "%s: '%s' is not a regular file\n", fn, g_raw.name.c_str());
        return -1;
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

int preProc(proto::ImageInfo* info) {
    static const char* fn = "mld_rawbin_PreProc";
    std::uint64_t size = 0;
    if (isValid(&size) != 0) return -1;
    // Frames past the end of a cut file would go out zero-filled, and the
    // boot ROM sums those zeros just as the loader does: it would report a
    // good checksum for an image it does not hold.
    if (coax::rawimage::check(size, 0) == coax::rawimage::Fault::Short) {
        mm_log_Sys(log::Err, "%s: '%s' is cut: %llu bytes, a whole image has 0x%x\n", fn, g_raw.name.c_str(),
                   static_cast<unsigned long long>(size), kImageSize);
        return -1;
    }
    std::uint8_t words[16] = {};
    if (readAt(kWordsOffset, sizeof words, words) != 0) return -1;
    std::uint32_t dL = coax::loadLe32(words);
    std::uint32_t iL = coax::loadLe32(words + 4);
    std::uint32_t fwCs = coax::loadLe32(words + 8);
    std::uint32_t rfCs = coax::loadLe32(words + 12);
    if (coax::rawimage::check(size, iL) == coax::rawimage::Fault::ITooLong) {
        mm_log_Sys(log::Err, "%s: '%s': I-length word 0x%x runs past 0x%x (at most 0x%x)\n", fn, g_raw.name.c_str(), iL,
                   kWordsOffset, coax::rawimage::kIMax);
        return -1;
    }
    g_raw.iLength = iL;
    g_raw.frames = frameCount(iL);
    info->prog = 0;
    info->main = kMain;
    info->frameCount = g_raw.frames;
    info->iL = iL;
    info->dL = dL;
    info->csRF = rfCs;
    info->csFW = fwCs;
    mm_log_Sys(log::Warn, "%s: I %dk, D %dk, N %dk, Fr %d, fwCS %x, rfCS %x\n", fn, static_cast<int>(iL / 1024), 48, 40,
               static_cast<int>(g_raw.frames), fwCs, rfCs);
    return 0;
}

}  // namespace

std::uint32_t frameCount(std::uint32_t iLength) { return kFixedFrames + iLength / 1024 + (iLength % 1024 ? 1 : 0); }

std::uint32_t fileOffset(std::uint32_t k) {
    if (k < kDFrames) return kDOffset + k * 1024;
    if (k < kFixedFrames) return kNOffset + (k - kDFrames) * 1024;
    return kIOffset + (k - kFixedFrames) * 1024;
}

std::uint32_t loadAddress(std::uint32_t k) {
    if (k < kDFrames) return kDAddr + k * 1024;
    if (k < kFixedFrames) return kNAddr + (k - kDFrames) * 1024;
    return kIAddr + (k - kFixedFrames) * 1024;
}

int init(const char* name, proto::ImageInfo* info) {
    static const char* fn = "mld_rawbin_Init";
    close();
    g_raw = RawCtx{};
    if (name && info) *info = proto::ImageInfo{};
    if (!image::argumentsFit(fn, name, info)) return -1;
    g_raw.name = name;
    g_raw.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (g_raw.fd < 0) {
        mm_log_Sys(log::Err, "%s: failed open() %s, %s\n", "mld_rawbin_Open", name, std::strerror(errno));
        return -1;
    }
    if (int rc = preProc(info); rc != 0) {
        close();
        return rc;
    }
    mm_log_Sys(log::Info, "%s: main() 0x%08x with %d frames\n", fn, info->main, static_cast<int>(info->frameCount));
    return 0;
}

int readMem(std::uint8_t* payload, std::uint32_t* addr) {
    static const char* fn = "mld_rawbin_ReadMem";
    if (!payload || !addr) return -1;
    int k = proto::download().send;
    if (k < 0 || static_cast<std::uint32_t>(k) >= g_raw.frames) {
        mm_log_Sys(log::Warn, "%s: bad frame %d, use frame 0\n", fn, k);
        k = 0;
    }
    auto frame = static_cast<std::uint32_t>(k);
    if (frame == 0) mm_log_Sys(log::Note, "%s: Start load D from 0x%x to 0x%x (initial)\n", fn, kDOffset, kDAddr);
    else if (frame == kDFrames) mm_log_Sys(log::Note, "%s: Start load N from 0x%x to 0x%x \n", fn, kNOffset, kNAddr);
    else if (frame == kFixedFrames)
        mm_log_Sys(log::Note, "%s: Start load I from 0x%x to 0x%x \n", fn, kIOffset, kIAddr);
    else if (frame > kFixedFrames && frame + 1 == g_raw.frames) mm_log_Sys(log::Note, "%s: Load last frame\n", fn);
    *addr = loadAddress(frame);
    std::memset(payload, 0, proto::kPayloadSize);
    return readAt(fileOffset(frame), proto::kPayloadSize, payload);
}

void close() {
    if (g_raw.fd >= 0) ::close(g_raw.fd);
    g_raw.fd = -1;
}

bool isOpen() { return g_raw.fd >= 0; }

}  // namespace romloader::rawbin
