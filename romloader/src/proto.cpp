#include "proto.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "coax/bytes.hpp"
#include "log.hpp"
#include "romloader/mm.h"

namespace romloader::proto {
namespace {

Download g_dl;
std::uint32_t g_payloadCounter = 0;

constexpr const char* kRxLabels[kRxCounterCount] = {
    "  Bytes                     %llu\n", "  Frames                    %llu\n", "  Frames with FCS error     %llu\n",
    "  Broadcast frames          %llu\n", "  Multicast frames          %llu\n", "  64 byte frames            %llu\n",
    "  65 to 127 byte frames     %llu\n", "  128 to 255 byte frames    %llu\n", "  256 to 511 byte frames    %llu\n",
    "  512 to 1023 byte frames   %llu\n", "  1024 to max size frames   %llu\n", "  Control frames            %llu\n",
    "  out of range length/type  %llu\n", "  VLAN frames               %llu\n", "  PAUSE frames              %llu\n",
    "  Frames with bad opcode    %llu\n", "  Oversized frames          %llu\n", "  Undersized frames         %llu\n",
    "  Fragment frames           %llu\n", "  In range length error     %llu\n", "  Alignment error           %llu\n",
    "  Symbol error              %llu\n", "  MAC error                 %llu\n",
};
constexpr const char* kTxLabels[kTxCounterCount] = {
    "  Bytes                     %llu\n", "  Frames                    %llu\n", "  Broadcast frames          %llu\n",
    "  Multicast frames          %llu\n", "  Underrun frames           %llu\n", "  Control frames            %llu\n",
    "  64 byte frames            %llu\n", "  65 to 127 byte frames     %llu\n", "  128 to 255 byte frames    %llu\n",
    "  256 to 511 byte frames    %llu\n", "  512 to 1023 byte frames   %llu\n", "  1024 to max size frames   %llu\n",
    "  VLAN frames               %llu\n", "  PAUSE frames              %llu\n", "  Oversized frames          %llu\n",
    "  Collision frames          %llu\n", "  Multi-Collision frames    %llu\n", "  Deferred frames           %llu\n",
    "  Late Collision frames     %llu\n", "  Exccess Collisions        %llu\n", "  Carrier Sense             %llu\n",
};

std::string macText(const std::uint8_t* a) {
    char text[18];
    mm_eth_AddrToStr(a, text);
    return text;
}

int shortFrame(const char* fn, std::size_t size, std::size_t minSize) {
    mm_log_Sys(log::Err, "%s: short frame of %u bytes, %u expected\n", fn, static_cast<unsigned>(size),
               static_cast<unsigned>(minSize));
    return -1;
}

// The checks every boot ROM frame passes: addresses, the length field
// against the kind's value, then enough captured bytes for that length.
int checkCommon(const char* fn, std::span<const std::uint8_t> frame, std::size_t minSize, std::uint16_t wantLen) {
    if (frame.size() < kFrameType) return shortFrame(fn, frame.size(), minSize);
    std::uint8_t host[6], rom[6];
    macOf(kHostSuffix, host);
    macOf(g_dl.target, rom);
    if (std::memcmp(frame.data() + kDst, host, 6) != 0) {
        mm_log_Sys(log::Err, "%s: bad destination address %s\n", fn, macText(frame.data()).c_str());
        return -1;
    }
    if (std::memcmp(frame.data() + kSrc, rom, 6) != 0) {
        const std::uint8_t* src = frame.data() + kSrc;
        // A boot ROM at another target ID answers every second or faster;
        // its address is named once, with the option that reaches it.
        const bool otherTarget = std::memcmp(src, rom, 5) == 0;
        if (otherTarget && g_dl.otherTarget < 0) g_dl.otherTarget = src[5];
        if (otherTarget && g_dl.named.test(src[5])) return -1;
        mm_log_Sys(log::Err, "%s: bad source address %s\n", fn, macText(src).c_str());
        if (otherTarget) {
            g_dl.named.set(src[5]);
            mm_log_Sys(log::Err, "%s: a boot ROM answers from %s; to load it, give --target %d\n", fn,
                       macText(src).c_str(), src[5]);
        }
        return -1;
    }
    g_dl.heard = true;
    std::uint16_t lenType = coax::loadBe16(frame.data() + kLenType);
    if (lenType != wantLen) {
        mm_log_Sys(log::Err, "%s: bad type/len %d (0x%04x)\n", fn, lenType, lenType);
        return -1;
    }
    // The length field may promise more than was captured.
    if (frame.size() < minSize) return shortFrame(fn, frame.size(), minSize);
    return 0;
}

void writeHeader(coax::Writer& w, std::uint16_t lenType, std::uint16_t type, std::uint16_t paramLen) {
    std::uint8_t dst[6], src[6];
    macOf(g_dl.target, dst);
    macOf(kHostSuffix, src);
    w.bytes(kDst, dst);
    w.bytes(kSrc, src);
    w.be16(kLenType, lenType);
    w.be16(kFrameType, type);
    w.be32(kXact, g_dl.xact);
    w.be16(kHdrFormat, kHdrFormatValue);
    w.be16(kParamLen, paramLen);
}

std::uint32_t nextXact(std::uint32_t x) { return (x + 1) | 0x80000000u; }

void printCounters(const char* title, const char* const* labels, std::size_t count,
                   std::span<const std::uint8_t> frame) {
    if (mm_log_GetPrior() < log::Warn) return;
    mm_printf("%s", title);
    mm_printf("--------------------------------\n");
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = frame.data() + kStatsCounters + kCounterSize * i;
        unsigned long long v = (static_cast<unsigned long long>(coax::loadLe32(p)) << 32) | coax::loadLe32(p + 4);
        mm_printf(labels[i], v);
    }
}

}  // namespace

Download& download() { return g_dl; }

void beginRun(const ImageInfo& info, std::uint8_t target, bool update, mld_progress_fn progress) {
    g_dl = Download{};
    g_dl.target = target;
    g_dl.frameCount = info.frameCount;
    g_dl.prog = info.prog;
    g_dl.main = info.main;
    g_dl.iL = info.iL;
    g_dl.dL = info.dL;
    g_dl.csRF = info.csRF;
    g_dl.csFW = info.csFW;
    g_dl.update = update ? kUpdateWord : 0;
    g_dl.next = info.frameCount == 1 ? -1 : 1;
    g_dl.progress = progress;
    g_dl.sent.assign(info.frameCount, false);
}

void noteSent() {
    if (g_dl.send < 0 || static_cast<std::size_t>(g_dl.send) >= g_dl.sent.size()) return;
    g_dl.lastSent = g_dl.send;
    if (g_dl.sent[static_cast<std::size_t>(g_dl.send)]) return;
    g_dl.sent[static_cast<std::size_t>(g_dl.send)] = true;
    ++g_dl.sentCount;
    if (g_dl.framesSent) g_dl.framesSent(g_dl.framesSentUser, g_dl.sentCount, g_dl.frameCount);
}

std::uint32_t firstUnsent() {
    for (std::size_t k = 0; k < g_dl.sent.size(); ++k)
        if (!g_dl.sent[k]) return static_cast<std::uint32_t>(k);
    return static_cast<std::uint32_t>(g_dl.sent.size());
}

std::uint32_t payloadCounter() { return g_payloadCounter; }

void macOf(std::uint8_t suffix, std::uint8_t out[6]) {
    const std::uint8_t mac[6] = {0x02, 0x00, 0x00, 0x0a, 0x08, suffix};
    std::memcpy(out, mac, 6);
}

int checkRequest(std::span<const std::uint8_t> frame) {
    static const char* fn = "mld_proto_ChkReq";
    if (checkCommon(fn, frame, kRequestSize, kRequestLen) != 0) return -1;
    const std::uint8_t* p = frame.data();
    g_dl.hardware = coax::loadLe32(p + kRequestHardware);
    std::memcpy(&g_dl.software, p + kRequestSoftware, 4);
    char sw[32];
    const std::uint8_t* s = p + kRequestSoftware;
    std::snprintf(sw, sizeof sw, "%d.%d.%d.%d", static_cast<std::int8_t>(s[0]), static_cast<std::int8_t>(s[1]),
                  static_cast<std::int8_t>(s[2]), static_cast<std::int8_t>(s[3]));
    std::uint32_t xact = coax::loadBe32(p + kXact);
    if ((xact & 0xFFFF) > 32) return -1;
    mm_log_Sys(log::Note, "%s: xact 0x%08x, hardware %d.%d, software %s\n", fn, xact,
               static_cast<int>(g_dl.hardware >> 16), static_cast<int>(g_dl.hardware & 0xFF), sw);
    return 0;
}

bool isRequestFromBootRom(std::span<const std::uint8_t> frame, std::uint8_t* target) {
    if (frame.size() < kRequestSize) return false;
    std::uint8_t host[6], rom[6];
    macOf(kHostSuffix, host);
    macOf(0, rom);
    const std::uint8_t* p = frame.data();
    if (std::memcmp(p + kDst, host, 6) != 0 || std::memcmp(p + kSrc, rom, 5) != 0) return false;
    if (coax::loadBe16(p + kLenType) != kRequestLen || coax::loadBe16(p + kFrameType) != Request ||
        coax::loadBe16(p + kHdrFormat) != kHdrFormatValue)
        return false;
    if (target) *target = p[kSrc + 5];
    return true;
}

int checkAck(std::span<const std::uint8_t> frame, int* event) {
    static const char* fn = "mld_proto_ChkAck";
    if (event) *event = EvNone;
    if (checkCommon(fn, frame, kAckSize, kAckLen) != 0) return -1;
    const std::uint8_t* p = frame.data();
    std::uint16_t recv = coax::loadLe16(p + kAckRecv);
    std::uint16_t req = coax::loadLe16(p + kAckReq);
    int ev = EvAck;
    if (req == kNone) {
        switch (coax::loadBe32(p + kAckStatus)) {
            case AckStop: ev = EvStopAck; break;
            case AckComplete: ev = EvLastAck; break;
            case AckChecksumFailed: ev = EvChecksumFailed; break;
            default: ev = EvNone; break;
        }
    }
    if (event) *event = ev;
    g_dl.send = static_cast<std::int16_t>(req);
    g_dl.next = (g_dl.frameCount > 0 && std::uint32_t{req} < g_dl.frameCount - 1) ? static_cast<std::int16_t>(req + 1)
                                                                                  : static_cast<std::int16_t>(-1);
    mm_log_Sys(log::Note, "%s:  xact 0x%08x, recv %d, req  %d\n", fn, coax::loadBe32(p + kXact), recv, req);
    return 0;
}

int checkStats(int* event, std::span<const std::uint8_t> frame) {
    static const char* fn = "mld_proto_ChkStats";
    if (event) *event = EvNone;
    // The type word decides the expected length; read it only when captured.
    std::uint32_t type = frame.size() >= kStatsCounters ? coax::loadLe32(frame.data() + kStatsType) : 0;
    std::uint16_t want = 0;
    std::size_t minSize = kStatsCounters;
    if (type == kRxStatsType) {
        want = kRxStatsLen;
        minSize = kRxStatsSize;
    } else if (type == kTxStatsType) {
        want = kTxStatsLen;
        minSize = kTxStatsSize;
    } else if (frame.size() >= kStatsCounters) {
        mm_log_Sys(log::Warn, "%s: do not support type %d\n", fn, static_cast<int>(type));
    }
    if (checkCommon(fn, frame, minSize, want) != 0) return -1;
    const std::uint8_t* p = frame.data();
    std::uint16_t send = coax::loadLe16(p + kStatsSend);
    std::uint16_t next = coax::loadLe16(p + kStatsNext);
    if (event) *event = next == kNone ? EvLastStats : EvStats;
    if (type == kRxStatsType) printCounters("Received GMAC Receive Statistics\n", kRxLabels, kRxCounterCount, frame);
    else if (type == kTxStatsType)
        printCounters("Received GMAC Trasmit Statistics\n", kTxLabels, kTxCounterCount, frame);
    else mm_log_Sys(log::Warn, "%s: do not support type %d\n", fn, static_cast<int>(type));
    mm_log_Sys(log::Note, "%s: xact 0x%08x, send %d, next %d\n", fn, coax::loadBe32(p + kXact), send, next);
    return 0;
}

int setInit(std::span<std::uint8_t> buffer) {
    static const char* fn = "mld_proto_SetInit";
    if (buffer.data() == nullptr || buffer.size() < kInitSize) {
        mm_log_Sys(log::Err, "%s: null init\n", fn);
        return -1;
    }
    g_dl.send = -1;
    coax::Writer w(buffer);
    writeHeader(w, kInitLen, Init, kInitParamLen);
    w.le32(kInitProg, g_dl.prog);
    w.le32(kInitMain, g_dl.main);
    w.le32(kInitFrameCount, g_dl.frameCount);
    w.le32(kInitUpdate, g_dl.update);
    w.le32(kInitILength, g_dl.iL);
    w.le32(kInitDLength, g_dl.dL);
    w.le32(kInitRfChecksum, g_dl.csRF);
    w.le32(kInitFwChecksum, g_dl.csFW);
    std::uint32_t used = g_dl.xact;
    g_dl.xact = nextXact(g_dl.xact);
    if ((used & 0xFFFF) > 32) return -1;
    mm_log_Sys(log::Note, "%s: xact 0x%08x, prog %d.%d.%d.%d, main 0x%08x, %u fr, iL %x, dL %x, , csFW %x, csRF %x\n",
               fn, used, static_cast<int>(g_dl.prog & 0xFF), static_cast<int>((g_dl.prog >> 8) & 0xFF),
               static_cast<int>((g_dl.prog >> 16) & 0xFF), static_cast<int>(g_dl.prog >> 24), g_dl.main,
               g_dl.frameCount, g_dl.iL, g_dl.dL, g_dl.csFW, g_dl.csRF);
    return 0;
}

int setProg(std::span<std::uint8_t> buffer) {
    static const char* fn = "mld_proto_SetProg";
    if (buffer.data() == nullptr || buffer.size() < kProgramSize) {
        mm_log_Sys(log::Err, "%s: null prog\n", fn);
        return -1;
    }
    coax::Writer w(buffer);
    std::uint32_t used = g_dl.xact;
    writeHeader(w, kProgramLen, Program, kProgramParamLen);
    w.le16(kProgramSend, static_cast<std::uint16_t>(g_dl.send));
    w.le16(kProgramNext, static_cast<std::uint16_t>(g_dl.next));
    g_dl.xact = nextXact(g_dl.xact);
    g_payloadCounter += kProgramParamLen;
    // Every payload built counts, so a frame sent again is counted again.
    g_dl.runningCs = endAroundCarrySum(g_dl.runningCs, buffer.subspan(kPayloadOffset, kPayloadSize));
    if (g_dl.send < 0 || static_cast<std::uint32_t>(g_dl.send) + 1 >= g_dl.frameCount)
        w.be32(kRunningCsOffset, g_dl.runningCs);
    mm_log_Sys(log::Note, "%s: xact 0x%08x, send %d, next %d, addr 0x%08x (counter Payload %ddeci)\n", fn, used,
               g_dl.send, static_cast<std::uint16_t>(g_dl.next), coax::loadLe32(buffer.data() + kProgramAddr),
               static_cast<int>(g_payloadCounter));
    if (g_dl.progress && g_dl.frameCount > 0 && g_dl.send >= 0) {
        std::uint32_t pct = static_cast<std::uint32_t>(g_dl.send) * 70u / g_dl.frameCount + 20u;
        g_dl.progress(static_cast<std::int32_t>(pct));
    }
    return 0;
}

}  // namespace romloader::proto
