#include "rawbin.hpp"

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
    image::Bytes file;  // the whole image, read before anything is sent
    bool open = false;
    std::uint32_t iLength = 0;
    std::uint32_t frames = 0;
};

RawCtx g_raw;

int preProc(proto::ImageInfo* info) {
    static const char* fn = "mld_rawbin_PreProc";
    const std::uint64_t size = g_raw.file.size();
    // Frames past the end of a cut file would go out zero-filled, and the
    // boot ROM sums those zeros just as the loader does: it would report a
    // good checksum for an image it does not hold.
    if (coax::rawimage::check(size, 0) == coax::rawimage::Fault::Short) {
        mm_log_Sys(log::Err, "%s: '%s' is cut: %llu bytes, a whole image has 0x%x\n", fn, g_raw.name.c_str(),
                   static_cast<unsigned long long>(size), kImageSize);
        return -1;
    }
    std::uint8_t words[16] = {};
    if (!image::copyAt(fn, g_raw.file, kWordsOffset, sizeof words, words)) return -1;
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
    // A file longer than a whole image is not one: refused before it is read.
    if (image::readWhole("mld_rawbin_Open", "mld_rawbin_IsValid", name, kImageSize, &g_raw.file) != image::Load::Ok)
        return -1;
    g_raw.open = true;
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
    return image::copyAt("mld_rawbin_Read", g_raw.file, fileOffset(frame), proto::kPayloadSize, payload) ? 0 : -1;
}

void close() {
    g_raw.file.clear();
    g_raw.file.shrink_to_fit();
    g_raw.open = false;
}

bool isOpen() { return g_raw.open; }

}  // namespace romloader::rawbin
