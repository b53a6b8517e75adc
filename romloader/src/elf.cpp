#include "elf.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "coax/bytes.hpp"
#include "image.hpp"
#include "log.hpp"
#include "romloader/mm.h"

namespace romloader::elf {
namespace {

constexpr std::uint16_t kMachineXp70Old = 60;
constexpr std::uint16_t kMachineLx4 = 94;
constexpr std::uint16_t kMachineXp70 = 166;
constexpr std::uint32_t kShfWrite = 1;
constexpr std::uint32_t kShfAlloc = 2;
constexpr std::uint32_t kShfExec = 4;
constexpr std::uint32_t kShtProgbits = 1;
constexpr std::size_t kNameRead = 32;

struct ElfCtx {
    std::string name;
    image::Bytes file;  // the whole file, read before anything is sent
    bool open = false;
    bool is64 = false;
    bool xp70 = false;  // machine 166
    std::uint16_t machine = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t shoff = 0;
    std::uint16_t shentsize = 0;
    std::uint16_t shnum = 0;
    std::uint16_t shstrndx = 0;
    std::uint32_t main = 0;
    std::vector<Section> sections;
    std::vector<Frame> frames;
};

ElfCtx g_elf;

// Both classes read the one copy of the file held in memory.
int read32(std::uint64_t offset, std::size_t size, std::uint8_t* buffer) {
    return image::copyAt("mld_elf_Read32", g_elf.file, offset, size, buffer) ? 0 : -1;
}
int read64(std::uint64_t offset, std::size_t size, std::uint8_t* buffer) {
    return image::copyAt("mld_elf_Read64", g_elf.file, offset, size, buffer) ? 0 : -1;
}
int readClass(std::uint64_t offset, std::size_t size, std::uint8_t* buffer) {
    return g_elf.is64 ? read64(offset, size, buffer) : read32(offset, size, buffer);
}

void closeFiles() {
    g_elf.file.clear();
    g_elf.file.shrink_to_fit();
    g_elf.open = false;
}

int isValid() {
    static const char* fn = "mld_elf_IsValid";
    const char* name = g_elf.name.c_str();
    g_elf.fileSize = g_elf.file.size();
    std::uint8_t h32[52] = {}, h64[64] = {};
    // A file too short for the 64-bit header may still hold the 32-bit one.
    image::copyAt(fn, g_elf.file, 0, std::min<std::size_t>(sizeof h64, g_elf.file.size()), h64);
    std::memcpy(h32, h64, sizeof h32);
    if (g_elf.file.size() < 4) {
        mm_log_Sys(log::Err, "%s: '%s' is not an ELF file\n", fn, name);
        return -1;
    }
    if (std::memcmp(h32,
                    "\x7f"
                    "ELF",
                    4) != 0) {
        mm_log_Sys(log::Err, "%s: '%s' is not an ELF file\n", fn, name);
        return -1;
    }
    g_elf.machine = coax::loadLe16(h32 + 18);
    mm_log_Sys(log::Info, "Machine 0x%x\n", g_elf.machine);
    if (g_elf.machine != kMachineXp70Old && g_elf.machine != kMachineLx4 && g_elf.machine != kMachineXp70) {
        mm_log_Sys(log::Err, "%s: '%s' 0x%x is not for XP70 or LX4\n", fn, name, g_elf.machine);
        return -1;
    }
    g_elf.xp70 = g_elf.machine == kMachineXp70;
    g_elf.is64 = h32[4] == 2;
    std::uint16_t phnum;
    if (g_elf.is64) {
        g_elf.shoff = coax::loadLe32(h64 + 40) | (std::uint64_t{coax::loadLe32(h64 + 44)} << 32);
        phnum = coax::loadLe16(h64 + 56);
        g_elf.shentsize = coax::loadLe16(h64 + 58);
        g_elf.shnum = coax::loadLe16(h64 + 60);
        g_elf.shstrndx = coax::loadLe16(h64 + 62);
    } else {
        g_elf.shoff = coax::loadLe32(h32 + 32);
        phnum = coax::loadLe16(h32 + 44);
        g_elf.shentsize = coax::loadLe16(h32 + 46);
        g_elf.shnum = coax::loadLe16(h32 + 48);
        g_elf.shstrndx = coax::loadLe16(h32 + 50);
    }
    if (phnum < 4) {
        mm_log_Sys(log::Err, "%s: '%s' has %d programs\n", fn, name, phnum);
        return -1;
    }
    if (g_elf.shnum < 7) {
        mm_log_Sys(log::Err, "%s: '%s' has %d sections\n", fn, name, g_elf.shnum);
        return -1;
    }
    return 0;
}

struct SectHeader {
    std::uint32_t name = 0, type = 0;
    std::uint64_t flags = 0, addr = 0, offset = 0, size = 0, align = 0;
};

int readSectHeader(std::uint64_t at, SectHeader* sh) {
    if (g_elf.is64) {
        std::uint8_t b[64];
        if (read64(at, sizeof b, b) != 0) return -1;
        auto le64 = [&](std::size_t o) {
            return coax::loadLe32(b + o) | (std::uint64_t{coax::loadLe32(b + o + 4)} << 32);
        };
        sh->name = coax::loadLe32(b);
        sh->type = coax::loadLe32(b + 4);
        sh->flags = le64(8);
        sh->addr = le64(16);
        sh->offset = le64(24);
        sh->size = le64(32);
        sh->align = le64(48);
    } else {
        std::uint8_t b[40];
        if (read32(at, sizeof b, b) != 0) return -1;
        sh->name = coax::loadLe32(b);
        sh->type = coax::loadLe32(b + 4);
        sh->flags = coax::loadLe32(b + 8);
        sh->addr = coax::loadLe32(b + 12);
        sh->offset = coax::loadLe32(b + 16);
        sh->size = coax::loadLe32(b + 20);
        sh->align = coax::loadLe32(b + 32);
    }
    return 0;
}

int parseSections() {
    static const char* fn = "mld_elf_ParseSect";
    const std::size_t entry = g_elf.is64 ? 64 : 40;
    SectHeader strtab;
    if (readSectHeader(g_elf.shoff + std::uint64_t{g_elf.shentsize} * g_elf.shstrndx, &strtab) != 0) return -1;
    const char* entryName = g_elf.machine == kMachineLx4 ? ".ResetVector.text" : ".startup";
    for (std::uint16_t i = 0; i < g_elf.shnum; ++i) {
        SectHeader sh;
        if (readSectHeader(g_elf.shoff + entry * i, &sh) != 0) return -1;
        // Names past the string table's end read as empty; long names are cut.
        char name[kNameRead + 1] = {};
        std::uint8_t raw[kNameRead] = {};
        std::uint64_t nameAt = strtab.offset + sh.name;
        if (sh.name < strtab.size) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kNameRead, strtab.size - sh.name));
            if (readClass(nameAt, n, raw) == 0) std::memcpy(name, raw, n);
        }
        if (std::strcmp(name, entryName) == 0) g_elf.main = static_cast<std::uint32_t>(sh.addr);
        std::string flags;
        if (sh.flags & kShfWrite) flags += "W";
        if (sh.flags & kShfExec) flags += "X";
        if (sh.flags & kShfAlloc) flags += "A";
        mm_log_Sys(log::Debug, "%s: %d %s %s %u bytes %s\n", fn, i, name, flags.c_str(), static_cast<unsigned>(sh.size),
                   sh.type == kShtProgbits ? "PROG DATA" : "");
        bool loadable = (sh.flags & kShfAlloc) && sh.type == kShtProgbits && sh.size > 0;
        if (g_elf.is64 && g_elf.xp70 && sh.addr >= kXp70AddrLimit) loadable = false;
        if (!loadable) continue;
        // Bytes the file does not hold would go out as zeros, and the boot
        // ROM's checksum would agree with them.
        if (sh.offset > g_elf.fileSize || sh.size > g_elf.fileSize - sh.offset) {
            mm_log_Sys(log::Err, "%s: '%s' section %d %s runs past the end of the file (0x%llx + 0x%llx > 0x%llx)\n",
                       fn, g_elf.name.c_str(), i, name, static_cast<unsigned long long>(sh.offset),
                       static_cast<unsigned long long>(sh.size), static_cast<unsigned long long>(g_elf.fileSize));
            return -1;
        }
        if (g_elf.sections.size() >= kMaxSections) {
            mm_log_Sys(log::Err, "%s: '%s' has more than %u loadable sections\n", fn, g_elf.name.c_str(),
                       static_cast<unsigned>(kMaxSections));
            return -1;
        }
        g_elf.sections.push_back({sh.addr, sh.size, sh.offset});
        mm_log_Sys(log::Debug, "%s: addr 0x%08x size %d off 0x%x align %d\n",
                   g_elf.is64 ? "mld_elf_AcceptSect64" : "mld_elf_AcceptSect32", static_cast<unsigned>(sh.addr),
                   static_cast<int>(sh.size), static_cast<unsigned>(sh.offset), static_cast<int>(sh.align));
    }
    return 0;
}

void dumpTables() {
    if (mm_log_GetPrior() < log::Info) return;
    mm_printf("\n");
    mm_printf("# Sections        %u\n", static_cast<unsigned>(g_elf.sections.size()));
    mm_printf("  Sect  Addr (h)  Size(h) Offset(h)\n");
    mm_printf("  ----  --------  ------  ---------\n");
    for (std::size_t i = 0; i < g_elf.sections.size(); ++i) {
        const Section& s = g_elf.sections[i];
        mm_printf("  %-4d  %08x  %06x  %x\n", static_cast<int>(i), static_cast<unsigned>(s.addr),
                  static_cast<unsigned>(s.size), static_cast<unsigned>(s.offset));
    }
}

void dumpFrames() {
    if (mm_log_GetPrior() < log::Info) return;
    mm_printf("\n");
    mm_printf("# Frames           %u\n", static_cast<unsigned>(g_elf.frames.size()));
    if (g_elf.is64) {
        mm_printf("  Frame  Start(h)  Addr(h) Size(h) Offset(h) TotalSize(h)\n");
        mm_printf("  -----  --------  --------  ----  --------- ------------\n");
    } else {
        mm_printf("  Frame  Start(h)  Addr(h) Size(h) Offset(h)\n");
        mm_printf("  -----  --------  --------  ----  ---------\n");
    }
    for (std::size_t i = 0; i < g_elf.frames.size(); ++i) {
        const Frame& f = g_elf.frames[i];
        if (g_elf.is64) mm_printf("  %-5d  %08x %02x\n", static_cast<int>(i), f.start, f.flags);
        else mm_printf("  %-5d  %08x\n", static_cast<int>(i), f.start);
        for (const Segment& s : f.segments) {
            if (g_elf.is64)
                mm_printf("                   %08x  %04x  %08x  %08x\n", s.addr, s.length,
                          static_cast<unsigned>(s.offset), static_cast<unsigned>(s.sectionSize));
            else mm_printf("                   %08x  %04x  %x\n", s.addr, s.length, static_cast<unsigned>(s.offset));
        }
    }
}

}  // namespace

void sortSections(std::vector<Section>& sections) {
    std::stable_sort(sections.begin(), sections.end(), [](const Section& a, const Section& b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a.addr)) <
               static_cast<std::int32_t>(static_cast<std::uint32_t>(b.addr));
    });
}

PackResult pack(const std::vector<Section>& sections, std::vector<Frame>* frames) {
    frames->clear();
    if (sections.empty()) return PackResult::NoSections;
    frames->push_back(Frame{static_cast<std::uint32_t>(sections.front().addr), 0, 0, {}});
    auto openFrame = [&](std::uint32_t start) {
        if (frames->size() >= kMaxFrames) return false;
        frames->push_back(Frame{start, 0, 0, {}});
        return true;
    };
    for (const Section& s : sections) {
        std::uint64_t placed = 0;
        bool addrPlaced = false, sizePlaced = false;
        const auto base = static_cast<std::uint32_t>(s.addr);
        while (placed < s.size) {
            if (frames->back().used >= kFrameBytes && !openFrame(base)) return PackResult::TooManyFrames;
            Frame& f = frames->back();
            Segment seg;
            seg.addr = static_cast<std::uint32_t>(base + placed);
            seg.offset = s.offset + placed;
            seg.sectionSize = s.size;
            const bool first = f.segments.empty();
            if (placed == 0) {
                if (!addrPlaced && kFrameBytes - f.used >= 4) {
                    f.used += 4;
                    seg.addrWord = addrPlaced = true;
                    f.flags |= first ? FirstAddr : LaterAddr;
                }
                if (addrPlaced && !sizePlaced && kFrameBytes - f.used >= 4) {
                    f.used += 4;
                    seg.sizeWord = sizePlaced = true;
                    f.flags |= first ? FirstSize : LaterSize;
                }
            }
            const std::uint32_t space = kFrameBytes - f.used;
            const std::uint32_t lead = seg.addr % 4;
            const std::uint64_t need = (lead + (s.size - placed) + 3) / 4 * 4;
            if (space >= need) {
                seg.length = static_cast<std::uint32_t>(s.size - placed);
                f.used += static_cast<std::uint32_t>(need);
            } else if (space >= 4) {
                seg.length = space - lead;
                f.used = kFrameBytes;
            } else {
                seg.length = 0;
                f.used = kFrameBytes;
            }
            placed += seg.length;
            f.segments.push_back(seg);
        }
    }
    if (frames->back().used >= kFrameBytes && !openFrame(static_cast<std::uint32_t>(sections.back().addr)))
        return PackResult::TooManyFrames;
    frames->back().used += 4;
    frames->back().flags |= EndsImage;
    return PackResult::Ok;
}

template <class ReadPiece>
bool layoutPayload(const Frame& frame, bool last, std::uint8_t* payload, ReadPiece readPiece) {
    std::memset(payload, 0, kFrameBytes);
    std::size_t at = 0;
    bool ok = true;
    for (const Segment& s : frame.segments) {
        if (s.addrWord) {
            coax::storeLe32(payload + at, s.addr);
            at += 4;
        }
        if (s.sizeWord) {
            coax::storeLe32(payload + at, static_cast<std::uint32_t>(s.sectionSize));
            at += 4;
        }
        if (s.length == 0) continue;
        const std::size_t lead = s.addr % 4;
        std::uint8_t* piece = payload + at + lead;
        if (!readPiece(s, piece)) {
            std::memset(piece, 0, s.length);
            ok = false;
        }
        // The lead zeros and the data share the padding to a word.
        at += (lead + s.length + 3) / 4 * 4;
    }
    if (last) coax::storeLe32(payload + at, kTerminator);
    return ok;
}

int init(proto::ImageInfo* info, const char* name) {
    static const char* fn = "mld_elf_Init";
    release();
    g_elf = ElfCtx{};
    if (!image::argumentsFit(fn, name, info)) return -1;
    g_elf.name = name;
    if (image::readWhole("mld_elf_Open", "mld_elf_IsValid", name, kMaxFileSize, &g_elf.file) != image::Load::Ok)
        return -1;
    g_elf.open = true;
    int rc = isValid();
    if (rc == 0) rc = parseSections();
    if (rc == 0) {
        sortSections(g_elf.sections);
        dumpTables();
        switch (pack(g_elf.sections, &g_elf.frames)) {
            case PackResult::Ok: dumpFrames(); break;
            case PackResult::NoSections:
                mm_log_Sys(log::Err, "%s: '%s' has no loadable section\n", fn, name);
                rc = -1;
                break;
            case PackResult::TooManyFrames:
                mm_log_Sys(log::Err, "%s: '%s' needs more than %u frames\n", fn, name,
                           static_cast<unsigned>(kMaxFrames));
                rc = -1;
                break;
        }
    }
    if (rc != 0) {
        release();
        return rc;
    }
    *info = proto::ImageInfo{};
    info->prog = 0;
    info->main = g_elf.main;
    info->frameCount = static_cast<std::uint32_t>(g_elf.frames.size());
    info->iL = kIL;
    info->dL = kDL;
    info->csRF = kChecksumWord;
    info->csFW = kChecksumWord;
    mm_log_Sys(log::Info, "%s: main() 0x%08x with %d frames\n", fn, info->main, static_cast<int>(info->frameCount));
    return 0;
}

int readMem(std::uint32_t* addr, std::uint8_t* payload) {
    if (!addr || !payload || g_elf.frames.empty()) return -1;
    int k = proto::download().send;
    if (k < 0 || static_cast<std::size_t>(k) >= g_elf.frames.size()) {
        mm_log_Sys(log::Warn, "%s: bad frame %d, use frame 0\n", "mld_elf_ReadMem", k);
        k = 0;
    }
    const Frame& f = g_elf.frames[static_cast<std::size_t>(k)];
    *addr = f.start;
    bool ok = layoutPayload(f, (f.flags & EndsImage) != 0, payload, [](const Segment& s, std::uint8_t* out) {
        return readClass(s.offset, s.length, out) == 0;
    });
    return ok ? 0 : -1;
}

void release() {
    closeFiles();
    g_elf.frames.clear();
    g_elf.sections.clear();
}

bool isOpen() { return g_elf.open; }
const std::vector<Section>& sections() { return g_elf.sections; }
const std::vector<Frame>& frames() { return g_elf.frames; }
bool is64() { return g_elf.is64; }

// Instantiation for tests that lay out frames from memory.
template bool layoutPayload(const Frame&, bool, std::uint8_t*, bool (*)(const Segment&, std::uint8_t*));

}  // namespace romloader::elf
