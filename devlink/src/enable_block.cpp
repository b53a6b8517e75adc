#include "enable_block.hpp"

#include <bit>
#include <cstring>

#include "coax/bytes.hpp"
#include "mdif.hpp"

namespace devlink {
namespace {

constexpr std::size_t kWords[] = {block::Lof,           block::ScanMask, block::Plan,           block::OffsetMask,
                                  block::ConstantPower, block::Mode,     block::PasswordEnabled};
constexpr std::size_t kHalves[] = {block::MaxPower, block::DigOffset, block::Listen1, block::Listen2};

coax::Writer blockWriter() { return coax::Writer(enableState().enableBlock); }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

EnableState& enableState() {
    static EnableState state;
    return state;
}

void SwapEnableBlock(std::uint8_t* record) {
    if constexpr (std::endian::native == std::endian::big) return;
    for (std::size_t off : kWords) {
        std::swap(record[off], record[off + 3]);
        std::swap(record[off + 1], record[off + 2]);
    }
    for (std::size_t off : kHalves) std::swap(record[off], record[off + 1]);
}

void ParseMacText(const char* text, std::uint8_t* out6) {
    std::memset(out6, 0, 6);
    if (!text) return;
    std::size_t group = 0;
    for (const char* c = text; *c && group < 6; ++c) {
        if (*c == ':') {
            ++group;
            continue;
        }
        const int d = hexDigit(*c);
        if (d < 0) continue;  // not a digit: ignored
        out6[group] = static_cast<std::uint8_t>(out6[group] * 16 + d);
    }
}

std::uint32_t channelMask(int first, int last, std::uint32_t step, bool bandE) {
    const int base = bandE ? 18 : 40;
    const long long s = first / 25 - base;
    const long long e = last / 25 - base;
    long long k = step / 25;
    if (k == 0) k = 1;
    std::uint32_t mask = 0;
    // Channels outside bits 0..31 have no place in the mask.
    for (long long bit = s; bit <= e && bit <= 31; bit += k)
        if (bit >= 0) mask |= 1u << bit;
    return mask;
}

std::uint32_t ReadEnableBlock(std::uint32_t opId, enable_operation_request& out) {
    NpIf_Command frame;
    std::uint32_t r = getParam(opId, frame);
    if (r == 0) r = requireResultData("Enable block", kBlockSize);
    if (r != 0) return r;
    std::memcpy(&out, frame.bytes + coax::mgmt::kResultData, kBlockSize);
    SwapEnableBlock(reinterpret_cast<std::uint8_t*>(&out));
    return 0;
}

std::uint32_t writeEnableBlock() {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    std::memcpy(frame.bytes + coax::mgmt::kHeaderSize, enableState().enableBlock.data(), kBlockSize);
    return link->TransactOnce(frame, coax::mgmt::EnableOp, kBlockSize);
}

}  // namespace devlink

using namespace devlink;

extern "C" {

MDIF_API uint32_t mdif_GetEnableParam(enable_operation_request* out) try {
    enable_operation_request block;
    const std::uint32_t r = ReadEnableBlock(coax::mgmt::op::EnableParams, block);
    if (r == 0 && out) *out = block;
    return r;
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API bool mdif_EnableGetParams(enable_operation_request* out, const char** password) try {
    EnableState& st = enableState();
    if (out) {
        std::memcpy(out, st.enableBlock.data(), kBlockSize);
        SwapEnableBlock(reinterpret_cast<std::uint8_t*>(out));
    }
    if (password) *password = st.storedPassword.c_str();
    return st.enableBlockReady;
} catch (...) {
    return false;
}

MDIF_API void mdif_EnableInit(void) try {
    EnableState& st = enableState();
    st.enableBlockReady = true;
    st.enableBlock.fill(0);
    auto w = blockWriter();
    w.be16(block::MaxPower, 12);
    w.be32(block::ConstantPower, 0);
    w.be16(block::DigOffset, 0);
    ParseMacText("00:01:02:03:04:05", &st.enableBlock[block::MacAddress]);
    mdif_EnableSetBand(1150, 1150, 1600, 50);  // reads the cleared moca_band: band D
    w.be32(block::OffsetMask, 1);
    w.be32(block::Mode, 3);
    w.u8(block::TxQam256, 1);
    w.u8(block::BeaconBackoff, 0);
    w.u8(block::MocaMode, 1);
    w.u8(block::UpdateLof, 1);
    w.u8(block::PerMode, 0);
    w.u8(block::Policing, 0);
    w.u8(block::UpdateNvm, 0);
    w.u8(block::AttachId, 252);
    w.u8(block::DualMap, 0);
    w.be16(block::Listen1, 0);
    w.be16(block::Listen2, 95);
    w.u8(block::UpdateToFlash, 0);
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetMacAddress(const char* mac) try {
    ParseMacText(mac, &enableState().enableBlock[block::MacAddress]);
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetTxQam256(bool on) try { blockWriter().u8(block::TxQam256, on ? 1 : 0); } catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetBeaconBackoff(int value) try {
    blockWriter().u8(block::BeaconBackoff, static_cast<std::uint8_t>(value < 0 ? 0 : value > 15 ? 15 : value));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetLof(int mhz) try {
    blockWriter().be32(block::Lof, static_cast<std::uint32_t>(mhz / 25));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetScan(uint32_t mask) try { blockWriter().be32(block::ScanMask, mask); } catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetPlan(uint32_t mask) try { blockWriter().be32(block::Plan, mask); } catch (...) {
    // nothing may cross the C boundary
}

MDIF_API bool mdif_EnableSetBand(int lof, int first, int last, uint32_t step) try {
    if (first != last && (first > last || step == 0)) return false;
    const bool bandE = enableState().enableBlock[block::MocaBand] == block::BandE;
    const std::uint32_t mask = channelMask(first, last, step, bandE);
    auto w = blockWriter();
    w.be32(block::Lof, static_cast<std::uint32_t>(lof / 25));
    w.be32(block::ScanMask, mask);
    w.be32(block::Plan, mask);
    return true;
} catch (...) {
    return false;
}

MDIF_API void mdif_EnableSetOffsetMask(uint32_t mask) try { blockWriter().be32(block::OffsetMask, mask); } catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetConstantPower(bool on) try {
    blockWriter().be32(block::ConstantPower, on ? 1 : 0);
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetMaxPower(int value) try {
    blockWriter().be16(block::MaxPower, static_cast<std::uint16_t>(value));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetDigOffset(int value) try {
    blockWriter().be16(block::DigOffset, static_cast<std::uint16_t>(value));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetMode(eMoca_PreferredNC mode) try {
    blockWriter().be32(block::Mode, static_cast<std::uint32_t>(mode));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API bool mdif_EnableSetPassword(const char* password) try {
    EnableState& st = enableState();
    const std::size_t n = password ? std::strlen(password) : 0;
    auto w = blockWriter();
    if (n >= 12 && n <= 17) {
        w.be32(block::PasswordEnabled, 1);
        st.storedPassword = password;
        std::uint8_t field[block::PasswordSize] = {};
        std::memcpy(field, password, n);
        w.bytes(block::Password, field);
        return true;
    }
    // Privacy off; the old password bytes stay in the block.
    w.be32(block::PasswordEnabled, 0);
    st.storedPassword.clear();
    return n == 0;
} catch (...) {
    return false;
}

MDIF_API bool mdif_EnableSetMocaMode(int mode) try {
    if (mode < 0 || mode > 3) return false;
    blockWriter().u8(block::MocaMode, static_cast<std::uint8_t>(mode));
    return true;
} catch (...) {
    return false;
}

MDIF_API void mdif_EnableSetUpdateLof(int value) try {
    blockWriter().u8(block::UpdateLof, static_cast<std::uint8_t>(value));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetPerMode(int value) try {
    blockWriter().u8(block::PerMode, value == 1 ? 1 : 0);
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetPolicing(int value) try {
    blockWriter().u8(block::Policing, static_cast<std::uint8_t>(value));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetUpdateNvm(int value) try {
    blockWriter().u8(block::UpdateNvm, static_cast<std::uint8_t>(value));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetAttachId(int value) try {
    blockWriter().u8(block::AttachId, static_cast<std::uint8_t>(value));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetListen(int first, int second) try {
    auto w = blockWriter();
    w.be16(block::Listen1, static_cast<std::uint16_t>(first));
    w.be16(block::Listen2, static_cast<std::uint16_t>(second));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetDualMap(int value) try {
    blockWriter().u8(block::DualMap, static_cast<std::uint8_t>(value));
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API void mdif_EnableSetUpdateToFlash(bool update) try {
    blockWriter().u8(block::UpdateToFlash, update ? 0 : 1);
} catch (...) {
    // nothing may cross the C boundary
}

}  // extern "C"
