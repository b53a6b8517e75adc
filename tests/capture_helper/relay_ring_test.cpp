// The relay rings as bytes: order, a full ring, the knock, and a writer or
// reader on the other side that breaks the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "relay_ring.hpp"

namespace {

using coax::capture::kMessageMax;
using coax::capture::kRingSlots;
using coax::capture::Ring;
using coax::capture::RingReader;
using coax::capture::RingWriter;
using Bytes = std::vector<std::uint8_t>;

Bytes frameOf(std::size_t length, std::uint8_t seed) {
    Bytes f(length);
    for (std::size_t i = 0; i < length; ++i) f[i] = static_cast<std::uint8_t>(seed + i);
    return f;
}

class RelayRing : public ::testing::Test {
protected:
    // Zeroed as a new memfd is.
    std::unique_ptr<Ring> ring_ = std::make_unique<Ring>();
};

TEST_F(RelayRing, FramesComeOutInOrderAcrossManyTurnsOfTheRing) {
    RingWriter writer(*ring_);
    RingReader reader(*ring_);
    std::uint8_t buf[kMessageMax];
    for (int i = 0; i < 5 * static_cast<int>(kRingSlots); ++i) {
        // Sometimes several waiting at once, up to the ring's size.
        const int burst = 1 + i % static_cast<int>(kRingSlots);
        std::vector<Bytes> sent;
        for (int k = 0; k < burst; ++k) {
            sent.push_back(
                frameOf(14 + static_cast<std::size_t>((i * 31 + k) % 1500), static_cast<std::uint8_t>(i + k)));
            ASSERT_TRUE(writer.push(sent.back()));
        }
        for (const Bytes& f : sent) {
            ASSERT_TRUE(reader.waiting());
            const long n = reader.pop(buf, sizeof buf);
            ASSERT_EQ(n, static_cast<long>(f.size()));
            EXPECT_EQ(Bytes(buf, buf + n), f);
        }
        EXPECT_FALSE(reader.waiting());
        EXPECT_EQ(reader.pop(buf, sizeof buf), 0);
    }
}

TEST_F(RelayRing, AFullRingTakesNoMoreUntilAFrameIsTaken) {
    RingWriter writer(*ring_);
    RingReader reader(*ring_);
    const Bytes f = frameOf(60, 1);
    for (std::uint32_t i = 0; i < kRingSlots; ++i) ASSERT_TRUE(writer.push(f));
    EXPECT_FALSE(writer.push(f));
    std::uint8_t buf[kMessageMax];
    EXPECT_EQ(reader.pop(buf, sizeof buf), 60);
    EXPECT_TRUE(writer.push(f));
    EXPECT_FALSE(writer.push(f));
}

TEST_F(RelayRing, AKnockOnlyWhenNobodyLooks) {
    RingWriter writer(*ring_);
    RingReader reader(*ring_);
    EXPECT_TRUE(writer.readerMaySleep());
    reader.startLooking();
    ASSERT_TRUE(writer.push(frameOf(60, 2)));
    EXPECT_FALSE(writer.readerMaySleep());
    // The frame came while the reader looked, and had no knock: stopping
    // says so, so that the reader looks once more before it sleeps.
    EXPECT_TRUE(reader.stopLooking());
    EXPECT_TRUE(writer.readerMaySleep());
    std::uint8_t buf[kMessageMax];
    EXPECT_EQ(reader.pop(buf, sizeof buf), 60);
    reader.startLooking();
    EXPECT_FALSE(reader.stopLooking());
}

// What the other side may have written: the reader and the writer stay
// within the ring and the buffer they were given (AddressSanitizer checks
// the copies), and say what they found.
struct Breakage {
    const char* name;
    std::uint32_t head;  // the writer's count as the reader finds it
    std::uint32_t length;  // the slot's length as the reader finds it
    std::size_t capacity;  // the reader's buffer
    long expected;  // what pop says
    std::size_t copied;  // bytes that reach the buffer
};

class BrokenByTheWriter : public RelayRing, public ::testing::WithParamInterface<Breakage> {};

TEST_P(BrokenByTheWriter, TheReaderStaysInBounds) {
    const Breakage& b = GetParam();
    ring_->slots[0].length.store(b.length);
    std::fill(std::begin(ring_->slots[0].bytes), std::end(ring_->slots[0].bytes), 0xab);
    ring_->head.store(b.head);
    RingReader reader(*ring_);
    Bytes buf(b.capacity + 16, 0x00);
    EXPECT_EQ(reader.pop(buf.data(), b.capacity), b.expected);
    const std::size_t written = static_cast<std::size_t>(std::count(buf.begin(), buf.end(), 0xab));
    EXPECT_EQ(written, b.copied);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, BrokenByTheWriter,
    ::testing::Values(Breakage{"a_head_past_the_ring", kRingSlots + 1, 60, kMessageMax, RingReader::kBroken, 0},
                      Breakage{"a_head_behind_the_tail", 0xffffffffu, 60, kMessageMax, RingReader::kBroken, 0},
                      Breakage{"a_length_past_the_slot", 1, 70000, kMessageMax, 70000, kMessageMax},
                      Breakage{"a_length_past_the_buffer", 1, 1500, 100, 1500, 100},
                      Breakage{"a_full_ring_is_not_broken", kRingSlots, 60, kMessageMax, 60, 60}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayRing, AReaderThatBrokeItsTailCannotMakeTheWriterOverwrite) {
    RingWriter writer(*ring_);
    ASSERT_TRUE(writer.push(frameOf(60, 3)));
    // Ahead of the writer, or far behind it: either reads as a full ring.
    for (const std::uint32_t tail : {5u, 0x80000000u}) {
        ring_->tail.store(tail);
        EXPECT_FALSE(writer.push(frameOf(60, 4))) << "tail " << tail;
    }
}

}  // namespace
