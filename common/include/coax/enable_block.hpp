// The enable-parameter block: the 80 bytes an adapter runs its network
// with, as they travel in an EnableOp request and in the answers to
// GetParam 26 (the running block) and 28 (its copy in flash). Every
// multi-byte field is big-endian; the block is read and written through
// coax/bytes.hpp at the offsets below, never cast.
#pragma once

#include <cstddef>
#include <cstdint>

namespace coax::enable_block {

// The block as a layout: each field a byte array of its width, so the
// offsets below come from one description and the compiler checks that
// nothing overlaps.
struct Layout {
    std::uint8_t macAddress[6];  // the adapter's own MAC address
    std::uint8_t txQam256[1];
    std::uint8_t beaconBackoff[1];  // 0..15
    std::uint8_t lof[4];  // operating channel in 25 MHz units
    std::uint8_t scanMask[4];  // channels scanned, bit n = base + 25n MHz
    std::uint8_t plan[4];  // channels the network may use
    std::uint8_t offsetMask[4];
    std::uint8_t reserved24[4];
    std::uint8_t constantPower[4];
    std::uint8_t maxPower[2];
    std::uint8_t digOffset[2];
    std::uint8_t mode[4];  // preferred network coordinator: 3 no, 4 yes
    std::uint8_t passwordEnabled[4];  // link privacy
    std::uint8_t password[18];  // privacy password, NUL-terminated when shorter
    std::uint8_t mocaMode[1];
    std::uint8_t updateLof[1];
    std::uint8_t perMode[1];
    std::uint8_t policing[1];
    std::uint8_t updateNvm[1];
    std::uint8_t attachId[1];
    std::uint8_t listen1[2];
    std::uint8_t listen2[2];
    std::uint8_t dualMap[1];
    std::uint8_t updateToFlash[1];  // inverted: 0 stores the block in flash as well
    std::uint8_t factoryCfg[1];  // marker byte, see below
    std::uint8_t reserved75[1];
    std::uint8_t mocaBand[1];  // 3 marks band E
    std::uint8_t reserved77[3];
};

constexpr std::size_t Size = sizeof(Layout);
constexpr std::size_t MacAddress = offsetof(Layout, macAddress);
constexpr std::size_t TxQam256 = offsetof(Layout, txQam256);
constexpr std::size_t BeaconBackoff = offsetof(Layout, beaconBackoff);
constexpr std::size_t Lof = offsetof(Layout, lof);
constexpr std::size_t ScanMask = offsetof(Layout, scanMask);
constexpr std::size_t Plan = offsetof(Layout, plan);
constexpr std::size_t OffsetMask = offsetof(Layout, offsetMask);
constexpr std::size_t ConstantPower = offsetof(Layout, constantPower);
constexpr std::size_t MaxPower = offsetof(Layout, maxPower);
constexpr std::size_t DigOffset = offsetof(Layout, digOffset);
constexpr std::size_t Mode = offsetof(Layout, mode);
constexpr std::size_t PasswordEnabled = offsetof(Layout, passwordEnabled);
constexpr std::size_t Password = offsetof(Layout, password);
constexpr std::size_t PasswordSize = sizeof(Layout::password);
constexpr std::size_t MocaMode = offsetof(Layout, mocaMode);
constexpr std::size_t UpdateLof = offsetof(Layout, updateLof);
constexpr std::size_t PerMode = offsetof(Layout, perMode);
constexpr std::size_t Policing = offsetof(Layout, policing);
constexpr std::size_t UpdateNvm = offsetof(Layout, updateNvm);
constexpr std::size_t AttachId = offsetof(Layout, attachId);
constexpr std::size_t Listen1 = offsetof(Layout, listen1);
constexpr std::size_t Listen2 = offsetof(Layout, listen2);
constexpr std::size_t DualMap = offsetof(Layout, dualMap);
constexpr std::size_t UpdateToFlash = offsetof(Layout, updateToFlash);
constexpr std::size_t FactoryCfg = offsetof(Layout, factoryCfg);
constexpr std::size_t MocaBand = offsetof(Layout, mocaBand);

// factoryCfg: the block carries factory settings to store, or asks for the
// stored block to be checked against it.
constexpr std::uint8_t FactoryMarker = 0xac;
constexpr std::uint8_t CheckMarker = 0x64;
// mocaBand of a band-E block.
constexpr std::uint8_t BandE = 3;

static_assert(Size == 80, "the block is 80 bytes");
static_assert(Lof == 8 && Mode == 36 && Password == 44 && MocaMode == 62 && FactoryCfg == 74 && MocaBand == 76,
              "fields where the adapter reads them");

}  // namespace coax::enable_block
