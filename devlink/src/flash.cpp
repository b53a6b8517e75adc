// The enable-parameter block's copy in the adapter's flash, and the block's
// one-byte markers.
#include <cstring>

#include "coax/bytes.hpp"
#include "enable_block.hpp"
#include "commands.hpp"
#include "mdif.hpp"

namespace devlink::cmd {

namespace {

// Values of the fields the MAC check compares, from a record in either order.
struct Compared {
    std::uint32_t constantPower, passwordEnabled, offsetMask;
    std::uint8_t policing, mocaMode;
};

Compared fromWire(const std::uint8_t* b) {
    return {coax::loadBe32(b + block::ConstantPower), coax::loadBe32(b + block::PasswordEnabled),
            coax::loadBe32(b + block::OffsetMask), b[block::Policing], b[block::MocaMode]};
}

Compared fromHost(const enable_operation_request& r) {
    return {r.constant_power, r.password_enabled, r.offset_mask, r.policing, r.moca_mode};
}

// Bits for each differing field; `shift` 0 for the first comparison, 5 for
// the second.
int differences(const Compared& a, const Compared& b, int shift) {
    int flags = 0;
    if (a.constantPower != b.constantPower) flags |= 0x1;
    if (a.policing != b.policing) flags |= 0x2;
    if (a.passwordEnabled != b.passwordEnabled) flags |= 0x4;
    if (a.mocaMode != b.mocaMode) flags |= 0x8;
    if (a.offsetMask != b.offsetMask) flags |= 0x10;
    return flags << shift;
}

void copyMacOut(const EnableState& st, char* buffer) {
    if (buffer) std::memcpy(buffer, &st.enableBlock[block::MacAddress], 6);
}

}  // namespace

std::uint32_t EnableInitWithEnaParamsOnFlash(const Target& t) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    enable_operation_request copy;
    const std::uint32_t r = ReadEnableBlock(t.link, coax::mgmt::op::FlashEnableParams, copy);
    if (r != 0) return r;
    SwapEnableBlock(reinterpret_cast<std::uint8_t*>(&copy));
    EnableInit(t);
    std::memcpy(t.block.enableBlock.data(), &copy, kBlockSize);
    return 0;
}

std::uint32_t EnableSetFactoryOnFlash(const Target& t, char* mac, int serial) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    EnableState& st = t.block;
    std::uint8_t* octets = &st.enableBlock[block::MacAddress];
    ParseMacText(mac, octets);
    if (serial > 0 && st.factorySerialLevel < 6) {
        const int v = serial - 256 * st.factorySerialLevel;
        octets[5 - st.factorySerialLevel] = static_cast<std::uint8_t>(v);
        if (v == 255) ++st.factorySerialLevel;
    }
    copyMacOut(st, mac);
    st.enableBlock[block::FactoryCfg] = block::FactoryMarker;
    return writeEnableBlock(t.link, st);
}

std::uint32_t EnableSetMacOnFlash(const Target& t, char* mac, int value) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    EnableState& st = t.block;
    enable_operation_request copy;
    if (ReadEnableBlock(t.link, coax::mgmt::op::FlashEnableParams, copy) == 0) {
        SwapEnableBlock(reinterpret_cast<std::uint8_t*>(&copy));
        std::memcpy(st.enableBlock.data(), &copy, kBlockSize);
        ParseMacText(mac, &st.enableBlock[block::MacAddress]);
    }
    if (value > 0) {
        st.enableBlock[block::MacAddress + static_cast<std::size_t>(st.macOverridePos)] =
            static_cast<std::uint8_t>(value);
        if (value == 255 && st.macOverridePos > 0) --st.macOverridePos;
    }
    copyMacOut(st, mac);
    return writeEnableBlock(t.link, st);
}

std::uint32_t EnableCheckMacOnFlash(const Target& t, uint8_t mac[6], int* flags) {
    if (!attached(t)) return MDIF_NOT_ATTACHED;
    int local = 0;
    int& f = flags ? *flags : local;
    f = 0;
    EnableState& st = t.block;
    // The snapshot is the block as the caller left it; without the check
    // marker the second comparison is made against it too.
    const WireBlock snapshot = st.enableBlock;
    if (st.enableBlock[block::FactoryCfg] == block::CheckMarker) {
        enable_operation_request first;
        const std::uint32_t r = ReadEnableBlock(t.link, coax::mgmt::op::FlashEnableParams, first);
        if (r != 0) {
            f |= 0x8000;
            return r;
        }
        f |= differences(fromWire(snapshot.data()), fromHost(first), 0);
    }
    st.enableBlock[block::FactoryCfg] = 0;
    enable_operation_request second;
    const std::uint32_t r = ReadEnableBlock(t.link, coax::mgmt::op::FlashEnableParams, second);
    if (r != 0) return r;
    if (mac) std::memcpy(mac, second.mac_address, 6);
    f |= differences(fromWire(snapshot.data()), fromHost(second), 5);
    return 0;
}

uint8_t SetFactoryCfg(const Target& t, bool on) {
    return t.block.enableBlock[block::FactoryCfg] = on ? block::FactoryMarker : 0;
}

uint8_t GetFactoryCfg(const Target& t, bool on) {
    return t.block.enableBlock[block::FactoryCfg] = on ? block::CheckMarker : 0;
}

uint8_t SetMocaBand(const Target& t, int band) {
    return t.block.enableBlock[block::MocaBand] = static_cast<std::uint8_t>(band);
}

}  // namespace devlink::cmd
