#include "coaxsim/enable_block.hpp"

#include <algorithm>

namespace coaxsim {

EnableParams decodeEnableBlock(std::span<const std::uint8_t, kEnableBlockSize> block) {
    coax::Reader r(block);
    EnableParams p;
    auto mac = r.bytes(eb::MacAddress, 6);
    std::copy(mac.begin(), mac.end(), p.mac.begin());
    p.txQam256 = r.u8(eb::TxQam256);
    p.beaconBackoff = r.u8(eb::BeaconBackoff);
    p.lof = r.be32(eb::Lof);
    p.scanMask = r.be32(eb::ScanMask);
    p.plan = r.be32(eb::Plan);
    p.offsetMask = r.be32(eb::OffsetMask);
    p.constantPower = r.be32(eb::ConstantPower);
    p.maxPower = r.be16(eb::MaxPower);
    p.digOffset = r.be16(eb::DigOffset);
    p.mode = r.be32(eb::Mode);
    p.passwordEnabled = r.be32(eb::PasswordEnabled);
    auto pw = r.bytes(eb::Password, eb::PasswordSize);
    p.password.assign(pw.begin(), std::find(pw.begin(), pw.end(), 0));
    p.mocaMode = r.u8(eb::MocaMode);
    p.updateLof = r.u8(eb::UpdateLof);
    p.perMode = r.u8(eb::PerMode);
    p.policing = r.u8(eb::Policing);
    p.updateNvm = r.u8(eb::UpdateNvm);
    p.attachId = r.u8(eb::AttachId);
    p.listen1 = r.be16(eb::Listen1);
    p.listen2 = r.be16(eb::Listen2);
    p.dualMap = r.u8(eb::DualMap);
    p.updateToFlash = r.u8(eb::UpdateToFlash);
    p.factoryCfg = r.u8(eb::FactoryCfg);
    p.mocaBand = r.u8(eb::MocaBand);
    return p;
}

EnableBlock encodeEnableBlock(const EnableParams& p) {
    EnableBlock block{};
    coax::Writer w(block);
    w.bytes(eb::MacAddress, p.mac);
    w.u8(eb::TxQam256, p.txQam256);
    w.u8(eb::BeaconBackoff, p.beaconBackoff);
    w.be32(eb::Lof, p.lof);
    w.be32(eb::ScanMask, p.scanMask);
    w.be32(eb::Plan, p.plan);
    w.be32(eb::OffsetMask, p.offsetMask);
    w.be32(eb::ConstantPower, p.constantPower);
    w.be16(eb::MaxPower, p.maxPower);
    w.be16(eb::DigOffset, p.digOffset);
    w.be32(eb::Mode, p.mode);
    w.be32(eb::PasswordEnabled, p.passwordEnabled);
    // The field keeps a terminating zero after at most 17 characters.
    const std::size_t n = std::min(p.password.size(), eb::PasswordSize - 1);
    w.bytes(eb::Password, std::span(reinterpret_cast<const std::uint8_t*>(p.password.data()), n));
    w.u8(eb::MocaMode, p.mocaMode);
    w.u8(eb::UpdateLof, p.updateLof);
    w.u8(eb::PerMode, p.perMode);
    w.u8(eb::Policing, p.policing);
    w.u8(eb::UpdateNvm, p.updateNvm);
    w.u8(eb::AttachId, p.attachId);
    w.be16(eb::Listen1, p.listen1);
    w.be16(eb::Listen2, p.listen2);
    w.u8(eb::DualMap, p.dualMap);
    w.u8(eb::UpdateToFlash, p.updateToFlash);
    w.u8(eb::FactoryCfg, p.factoryCfg);
    w.u8(eb::MocaBand, p.mocaBand);
    return block;
}

EnableParams factoryEnableParams(Band band, const coax::mgmt::Mac& mac,
                                 const std::optional<std::string>& privacyPassword) {
    EnableParams p;
    p.mac = mac;
    p.txQam256 = 1;
    p.maxPower = 12;
    p.mode = 3;
    p.mocaMode = 1;
    p.updateLof = 1;
    p.attachId = 252;
    p.listen2 = 95;
    p.offsetMask = 1;
    if (band == Band::E) {
        // Band E runs at constant power, as the host's band-E settings ask.
        p.lof = 23;
        p.scanMask = p.plan = kBandEMask;
        p.constantPower = 1;
        p.mocaBand = kMocaBandE;
    } else {
        p.lof = 46;
        p.scanMask = p.plan = kBandDMask;
    }
    if (privacyPassword) {
        p.passwordEnabled = 1;
        p.password = *privacyPassword;
    }
    return p;
}

std::string enableBlockProblem(const EnableParams& p) {
    const LofRange range = lofRange(p.band());
    if (p.lof < range.first || p.lof > range.last)
        return "lof " + std::to_string(p.lof) + " is outside band " + (p.band() == Band::E ? "E" : "D") + " (" +
               std::to_string(range.first) + ".." + std::to_string(range.last) + ")";
    if (p.mocaMode > 3) return "moca_mode " + std::to_string(p.mocaMode) + " is above 3";
    if (p.beaconBackoff > 15) return "beacon_backoff " + std::to_string(p.beaconBackoff) + " is above 15";
    if (p.passwordEnabled != 0 && (p.password.size() < kPasswordMin || p.password.size() > kPasswordMax))
        return "privacy on with a password of " + std::to_string(p.password.size()) + " characters";
    return {};
}

}  // namespace coaxsim
