// Explicit byte-order access to wire buffers.
//
// Frames are never cast to structs: every field is read or written through
// these helpers at its offset. Reader and Writer know how many bytes are
// there; a read past the end yields zero and marks the cursor short, so a
// decoder reads all its fields and checks ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace coax {

constexpr std::uint16_t loadBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
constexpr std::uint32_t loadBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}
constexpr std::uint16_t loadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
constexpr std::uint32_t loadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
constexpr void storeBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
constexpr void storeBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
constexpr void storeLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void storeLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Converts a 32-bit word between host order and big-endian in place.
inline std::uint32_t swapToHost32(std::uint32_t wire) {
    std::uint8_t b[4];
    std::memcpy(b, &wire, 4);
    return loadBe32(b);
}
inline std::uint16_t swapToHost16(std::uint16_t wire) {
    std::uint8_t b[2];
    std::memcpy(b, &wire, 2);
    return loadBe16(b);
}

// Bounded reads at absolute offsets of a received buffer.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool has(std::size_t off, std::size_t n) const { return off <= bytes_.size() && n <= bytes_.size() - off; }
    std::uint8_t u8(std::size_t off) { return has(off, 1) ? bytes_[off] : miss(); }
    std::uint16_t be16(std::size_t off) { return has(off, 2) ? loadBe16(&bytes_[off]) : miss(); }
    std::uint32_t be32(std::size_t off) { return has(off, 4) ? loadBe32(&bytes_[off]) : miss(); }
    std::uint16_t le16(std::size_t off) { return has(off, 2) ? loadLe16(&bytes_[off]) : miss(); }
    std::uint32_t le32(std::size_t off) { return has(off, 4) ? loadLe32(&bytes_[off]) : miss(); }
    // The n bytes at off, or an empty span (and short) when they are not all there.
    std::span<const std::uint8_t> bytes(std::size_t off, std::size_t n) {
        if (has(off, n)) return bytes_.subspan(off, n);
        ok_ = false;
        return {};
    }
    // Everything from off to the end (empty when off is past the end).
    std::span<const std::uint8_t> rest(std::size_t off) const {
        return off < bytes_.size() ? bytes_.subspan(off) : std::span<const std::uint8_t>{};
    }
    std::size_t size() const { return bytes_.size(); }
    bool ok() const { return ok_; }

private:
    std::uint8_t miss() {
        ok_ = false;
        return 0;
    }
    std::span<const std::uint8_t> bytes_;
    bool ok_ = true;
};

// Bounded writes at absolute offsets of a frame under construction.
class Writer {
public:
    explicit Writer(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

    bool has(std::size_t off, std::size_t n) const { return off <= bytes_.size() && n <= bytes_.size() - off; }
    void u8(std::size_t off, std::uint8_t v) {
        if (check(off, 1)) bytes_[off] = v;
    }
    void be16(std::size_t off, std::uint16_t v) {
        if (check(off, 2)) storeBe16(&bytes_[off], v);
    }
    void be32(std::size_t off, std::uint32_t v) {
        if (check(off, 4)) storeBe32(&bytes_[off], v);
    }
    void le16(std::size_t off, std::uint16_t v) {
        if (check(off, 2)) storeLe16(&bytes_[off], v);
    }
    void le32(std::size_t off, std::uint32_t v) {
        if (check(off, 4)) storeLe32(&bytes_[off], v);
    }
    void bytes(std::size_t off, std::span<const std::uint8_t> v) {
        if (check(off, v.size()) && !v.empty()) std::memcpy(&bytes_[off], v.data(), v.size());
    }
    bool ok() const { return ok_; }

private:
    bool check(std::size_t off, std::size_t n) {
        if (has(off, n)) return true;
        ok_ = false;
        return false;
    }
    std::span<std::uint8_t> bytes_;
    bool ok_ = true;
};

}  // namespace coax
