// Frames between a library and the capture helper travel through a shared
// memory area of two rings, one each way, so that a frame costs no system
// call on either side. The socket pair beside it carries the helper's first
// word, a one-byte knock for a reader that may be asleep, and the end of
// either side.
//
// Each ring has one writer and one reader. The writer fills a slot, then
// publishes it by moving `head`; the reader takes it, then frees it by moving
// `tail`. A reader that keeps looking for frames without sleeping counts
// itself in `lookers`; the writer knocks only when nobody looks. A reader
// about to sleep stops looking and takes one more look after that (see
// stopLooking), so a frame is either seen or knocked for.
//
// The helper trusts nothing in the area: the library may write anything,
// at any time. Every index and length read from the other side is checked,
// and a frame is copied out before it is looked at.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "protocol.hpp"

namespace coax::capture {

inline constexpr std::uint32_t kRingSlots = 64;

struct RingSlot {
    // The frame's length as written, which may exceed the slot: a reader
    // clamps it.
    std::atomic<std::uint32_t> length;
    std::uint8_t bytes[kMessageMax];
};

struct Ring {
    alignas(64) std::atomic<std::uint32_t> head;  // frames written, moved by the writer
    alignas(64) std::atomic<std::uint32_t> tail;  // frames taken, moved by the reader
    alignas(64) std::atomic<std::uint32_t> lookers;  // readers looking without sleeping
    alignas(64) RingSlot slots[kRingSlots];
};

// The area itself, in a sealed memfd the library makes and passes to the
// helper as its descriptor kHelperRelay.
struct RelayArea {
    Ring toHelper;
    Ring toLibrary;
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the rings are shared between processes");

class RingWriter {
public:
    explicit RingWriter(Ring& ring) : ring_(ring), head_(ring.head.load(std::memory_order_relaxed)) {}

    // False when the ring is full: the reader is not taking frames. A tail
    // the reader broke reads as full, so nothing is overwritten beyond a slot.
    bool push(std::span<const std::uint8_t> frame) {
        const std::uint32_t tail = ring_.tail.load(std::memory_order_acquire);
        if (head_ - tail >= kRingSlots) return false;
        RingSlot& slot = ring_.slots[head_ % kRingSlots];
        const std::size_t n = frame.size() < sizeof slot.bytes ? frame.size() : sizeof slot.bytes;
        std::memcpy(slot.bytes, frame.data(), n);
        slot.length.store(static_cast<std::uint32_t>(frame.size()), std::memory_order_relaxed);
        ++head_;
        // Sequentially consistent, as is the load in readerMaySleep and the
        // reader's stopLooking: the reader either sees this frame or is
        // seen to be looking no longer.
        ring_.head.store(head_, std::memory_order_seq_cst);
        return true;
    }

    // Whether the frames just pushed need a knock: nobody is looking.
    bool readerMaySleep() const { return ring_.lookers.load(std::memory_order_seq_cst) == 0; }

private:
    Ring& ring_;
    std::uint32_t head_;
};

class RingReader {
public:
    static constexpr int kBroken = -1;

    explicit RingReader(Ring& ring) : ring_(ring), tail_(ring.tail.load(std::memory_order_relaxed)) {}

    // The next frame, copied into buf (cut to capacity): its length as the
    // writer gave it, 0 when none waits, kBroken when the writer's head is
    // not one a writer could have left.
    long pop(std::uint8_t* buf, std::size_t capacity) {
        const std::uint32_t head = ring_.head.load(std::memory_order_acquire);
        if (head == tail_) return 0;
        if (head - tail_ > kRingSlots) return kBroken;
        const RingSlot& slot = ring_.slots[tail_ % kRingSlots];
        const std::uint32_t length = slot.length.load(std::memory_order_relaxed);
        std::size_t n = length < sizeof slot.bytes ? length : sizeof slot.bytes;
        if (n > capacity) n = capacity;
        std::memcpy(buf, slot.bytes, n);
        ++tail_;
        ring_.tail.store(tail_, std::memory_order_release);
        return length;
    }

    // For the one thread that pops.
    bool waiting() const { return ring_.head.load(std::memory_order_acquire) != tail_; }

    // Looking may be started and stopped on any thread, also while another
    // pops; what was taken is then read from the ring, not from tail_.
    void startLooking() { ring_.lookers.fetch_add(1, std::memory_order_seq_cst); }
    // True when a frame came meanwhile: whoever sleeps next must look first.
    bool stopLooking() {
        ring_.lookers.fetch_sub(1, std::memory_order_seq_cst);
        return ring_.head.load(std::memory_order_seq_cst) != ring_.tail.load(std::memory_order_acquire);
    }

private:
    Ring& ring_;
    std::uint32_t tail_;
};

}  // namespace coax::capture
