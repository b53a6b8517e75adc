#include "enable_block.hpp"

#include <bit>
#include <cstring>

#include "coax/bytes.hpp"
#include "commands.hpp"
#include "mdif.hpp"

namespace devlink {
namespace {

constexpr std::size_t kWords[] = {block::Lof,           block::ScanMask, block::Plan,           block::OffsetMask,
                                  block::ConstantPower, block::Mode,     block::PasswordEnabled};
constexpr std::size_t kHalves[] = {block::MaxPower, block::DigOffset, block::Listen1, block::Listen2};

coax::Writer blockWriter(EnableState& st) { return coax::Writer(st.enableBlock); }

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

std::uint32_t ReadEnableBlock(mdif* link, std::uint32_t opId, enable_operation_request& out) {
    NpIf_Command frame;
    std::uint32_t r = getParam(link, opId, frame);
    if (r == 0) r = requireResultData(link, "Enable block", kBlockSize);
    if (r != 0) return r;
    std::memcpy(&out, frame.bytes + coax::mgmt::kResultData, kBlockSize);
    SwapEnableBlock(reinterpret_cast<std::uint8_t*>(&out));
    return 0;
}

std::uint32_t writeEnableBlock(mdif* link, const EnableState& state) {
    if (!link || !link->IsAttached()) return MDIF_NOT_ATTACHED;
    NpIf_Command frame{};
    std::memcpy(frame.bytes + coax::mgmt::kHeaderSize, state.enableBlock.data(), kBlockSize);
    return link->TransactOnce(frame, coax::mgmt::EnableOp, kBlockSize);
}

}  // namespace devlink

namespace devlink::cmd {

std::uint32_t GetEnableParam(const Target& t, enable_operation_request* out) {
    enable_operation_request block;
    const std::uint32_t r = ReadEnableBlock(t.link, coax::mgmt::op::EnableParams, block);
    if (r == 0 && out) *out = block;
    return r;
}

bool EnableGetParams(const Target& t, enable_operation_request* out, const char** password) {
    EnableState& st = t.block;
    if (out) {
        std::memcpy(out, st.enableBlock.data(), kBlockSize);
        SwapEnableBlock(reinterpret_cast<std::uint8_t*>(out));
    }
    if (password) *password = st.storedPassword.c_str();
    return st.enableBlockReady;
}

void EnableInit(const Target& t) {
    EnableState& st = t.block;
    st.enableBlockReady = true;
    st.enableBlock.fill(0);
    auto w = blockWriter(t.block);
    w.be16(block::MaxPower, 12);
    w.be32(block::ConstantPower, 0);
    w.be16(block::DigOffset, 0);
    ParseMacText("00:01:02:03:04:05", &st.enableBlock[block::MacAddress]);
    EnableSetBand(t, 1150, 1150, 1600, 50);  // reads the cleared moca_band: band D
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
}

void EnableSetMacAddress(const Target& t, const char* mac) {
    ParseMacText(mac, &t.block.enableBlock[block::MacAddress]);
}

void EnableSetTxQam256(const Target& t, bool on) { blockWriter(t.block).u8(block::TxQam256, on ? 1 : 0); }

void EnableSetBeaconBackoff(const Target& t, int value) {
    blockWriter(t.block).u8(block::BeaconBackoff, static_cast<std::uint8_t>(value < 0 ? 0 : value > 15 ? 15 : value));
}

void EnableSetLof(const Target& t, int mhz) {
    blockWriter(t.block).be32(block::Lof, static_cast<std::uint32_t>(mhz / 25));
}

void EnableSetScan(const Target& t, std::uint32_t mask) { blockWriter(t.block).be32(block::ScanMask, mask); }

void EnableSetPlan(const Target& t, std::uint32_t mask) { blockWriter(t.block).be32(block::Plan, mask); }

bool EnableSetBand(const Target& t, int lof, int first, int last, std::uint32_t step) {
    if (first != last && (first > last || step == 0)) return false;
    const bool bandE = t.block.enableBlock[block::MocaBand] == block::BandE;
    const std::uint32_t mask = channelMask(first, last, step, bandE);
    auto w = blockWriter(t.block);
    w.be32(block::Lof, static_cast<std::uint32_t>(lof / 25));
    w.be32(block::ScanMask, mask);
    w.be32(block::Plan, mask);
    return true;
}

void EnableSetOffsetMask(const Target& t, std::uint32_t mask) { blockWriter(t.block).be32(block::OffsetMask, mask); }

void EnableSetConstantPower(const Target& t, bool on) { blockWriter(t.block).be32(block::ConstantPower, on ? 1 : 0); }

void EnableSetMaxPower(const Target& t, int value) {
    blockWriter(t.block).be16(block::MaxPower, static_cast<std::uint16_t>(value));
}

void EnableSetDigOffset(const Target& t, int value) {
    blockWriter(t.block).be16(block::DigOffset, static_cast<std::uint16_t>(value));
}

void EnableSetMode(const Target& t, eMoca_PreferredNC mode) {
    blockWriter(t.block).be32(block::Mode, static_cast<std::uint32_t>(mode));
}

bool EnableSetPassword(const Target& t, const char* password) {
    EnableState& st = t.block;
    const std::size_t n = password ? std::strlen(password) : 0;
    auto w = blockWriter(t.block);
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
}

bool EnableSetMocaMode(const Target& t, int mode) {
    if (mode < 0 || mode > 3) return false;
    blockWriter(t.block).u8(block::MocaMode, static_cast<std::uint8_t>(mode));
    return true;
}

void EnableSetUpdateLof(const Target& t, int value) {
    blockWriter(t.block).u8(block::UpdateLof, static_cast<std::uint8_t>(value));
}

void EnableSetPerMode(const Target& t, int value) { blockWriter(t.block).u8(block::PerMode, value == 1 ? 1 : 0); }

void EnableSetPolicing(const Target& t, int value) {
    blockWriter(t.block).u8(block::Policing, static_cast<std::uint8_t>(value));
}

void EnableSetUpdateNvm(const Target& t, int value) {
    blockWriter(t.block).u8(block::UpdateNvm, static_cast<std::uint8_t>(value));
}

void EnableSetAttachId(const Target& t, int value) {
    blockWriter(t.block).u8(block::AttachId, static_cast<std::uint8_t>(value));
}

void EnableSetListen(const Target& t, int first, int second) {
    auto w = blockWriter(t.block);
    w.be16(block::Listen1, static_cast<std::uint16_t>(first));
    w.be16(block::Listen2, static_cast<std::uint16_t>(second));
}

void EnableSetDualMap(const Target& t, int value) {
    blockWriter(t.block).u8(block::DualMap, static_cast<std::uint8_t>(value));
}

void EnableSetUpdateToFlash(const Target& t, bool update) {
    blockWriter(t.block).u8(block::UpdateToFlash, update ? 0 : 1);
}

}  // namespace devlink::cmd
