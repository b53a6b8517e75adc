// The enable-parameter block's copy in the adapter's flash, and the block's
// one-byte markers.
#include <cstring>

#include "coax/bytes.hpp"
#include "enable_block.hpp"
#include "mdif.hpp"

using namespace devlink;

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

void copyMacOut(char* buffer) {
    if (buffer) std::memcpy(buffer, &enableState().enableBlock[block::MacAddress], 6);
}

}  // namespace

extern "C" {

MDIF_API uint32_t mdif_EnableInitWithEnaParamsOnFlash(void) try {
    if (!attachedInstance()) return MDIF_NOT_ATTACHED;
    enable_operation_request copy;
    const std::uint32_t r = ReadEnableBlock(coax::mgmt::op::FlashEnableParams, copy);
    if (r != 0) return r;
    SwapEnableBlock(reinterpret_cast<std::uint8_t*>(&copy));
    mdif_EnableInit();
    std::memcpy(enableState().enableBlock.data(), &copy, kBlockSize);
    return 0;
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_EnableSetFactoryOnFlash(char* mac, int serial) try {
    if (!attachedInstance()) return MDIF_NOT_ATTACHED;
    EnableState& st = enableState();
    std::uint8_t* octets = &st.enableBlock[block::MacAddress];
    ParseMacText(mac, octets);
    if (serial > 0 && st.factorySerialLevel < 6) {
        const int v = serial - 256 * st.factorySerialLevel;
        octets[5 - st.factorySerialLevel] = static_cast<std::uint8_t>(v);
        if (v == 255) ++st.factorySerialLevel;
    }
    copyMacOut(mac);
    st.enableBlock[block::FactoryCfg] = block::FactoryMarker;
    return writeEnableBlock();
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_EnableSetMacOnFlash(char* mac, int value) try {
    if (!attachedInstance()) return MDIF_NOT_ATTACHED;
    EnableState& st = enableState();
    enable_operation_request copy;
    if (ReadEnableBlock(coax::mgmt::op::FlashEnableParams, copy) == 0) {
        SwapEnableBlock(reinterpret_cast<std::uint8_t*>(&copy));
        std::memcpy(st.enableBlock.data(), &copy, kBlockSize);
        ParseMacText(mac, &st.enableBlock[block::MacAddress]);
    }
    if (value > 0) {
        st.enableBlock[block::MacAddress + static_cast<std::size_t>(st.macOverridePos)] =
            static_cast<std::uint8_t>(value);
        if (value == 255 && st.macOverridePos > 0) --st.macOverridePos;
    }
    copyMacOut(mac);
    return writeEnableBlock();
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint32_t mdif_EnableCheckMacOnFlash(uint8_t mac[6], int* flags) try {
    if (!attachedInstance()) return MDIF_NOT_ATTACHED;
    int local = 0;
    int& f = flags ? *flags : local;
    f = 0;
    EnableState& st = enableState();
    // The snapshot is the block as the caller left it; without the check
    // marker the second comparison is made against it too.
    const WireBlock snapshot = st.enableBlock;
    if (st.enableBlock[block::FactoryCfg] == block::CheckMarker) {
        enable_operation_request first;
        const std::uint32_t r = ReadEnableBlock(coax::mgmt::op::FlashEnableParams, first);
        if (r != 0) {
            f |= 0x8000;
            return r;
        }
        f |= differences(fromWire(snapshot.data()), fromHost(first), 0);
    }
    st.enableBlock[block::FactoryCfg] = 0;
    enable_operation_request second;
    const std::uint32_t r = ReadEnableBlock(coax::mgmt::op::FlashEnableParams, second);
    if (r != 0) return r;
    if (mac) std::memcpy(mac, second.mac_address, 6);
    f |= differences(fromWire(snapshot.data()), fromHost(second), 5);
    return 0;
} catch (...) {
    return MDIF_UNKNOWN;
}

MDIF_API uint8_t mdif_SetFactoryCfg(bool on) try {
    return enableState().enableBlock[block::FactoryCfg] = on ? block::FactoryMarker : 0;
} catch (...) {
    return 0;
}

MDIF_API uint8_t mdif_GetFactoryCfg(bool on) try {
    return enableState().enableBlock[block::FactoryCfg] = on ? block::CheckMarker : 0;
} catch (...) {
    return 0;
}

MDIF_API uint8_t mdif_SetMocaBand(int band) try {
    return enableState().enableBlock[block::MocaBand] = static_cast<std::uint8_t>(band);
} catch (...) {
    return 0;
}

}  // extern "C"
