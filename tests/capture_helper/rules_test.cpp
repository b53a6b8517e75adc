// What the capture helper sends and what it refuses, frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coax/capture_rules.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace mgmt = coax::mgmt;
namespace boot = coax::boot;

Bytes managementFrame(std::uint8_t dstNode = 0xfc, std::uint8_t srcNode = 0xfe, std::uint16_t payload = 8) {
    Bytes f(mgmt::kHeaderSize + payload);
    mgmt::fillHeader(f, dstNode, srcNode, mgmt::GetParam, 1, payload);
    return f;
}

Bytes bootFrame(std::uint16_t frameType, std::size_t size) {
    Bytes f(size);
    const auto dst = mgmt::nodeMac(0xfc), src = mgmt::nodeMac(0xfe);
    std::copy(dst.begin(), dst.end(), f.begin() + boot::kDst);
    std::copy(src.begin(), src.end(), f.begin() + boot::kSrc);
    coax::storeBe16(f.data() + boot::kLenType, boot::lengthOf(size));
    coax::storeBe16(f.data() + boot::kFrameType, frameType);
    coax::storeBe16(f.data() + boot::kHdrFormat, boot::kHdrFormatValue);
    return f;
}

struct RuleCase {
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    Bytes frame;
    std::string refusal;  // empty: sent; else a part of the reason
};

class CaptureRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CaptureRules, Judge) {
    const RuleCase& c = GetParam();
    const std::string refusal = coax::capture::refusalOf(c.frame);
    if (c.refusal.empty()) {
        EXPECT_EQ(refusal, "") << c.name;
    } else {
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.name << ": " << refusal;
    }
}

Bytes with(Bytes f, std::size_t at, std::uint8_t value) {
    f[at] = value;
    return f;
}

Bytes cut(Bytes f, std::size_t size) {
    f.resize(size);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, CaptureRules,
    ::testing::Values(
        RuleCase{"a GetParam request", managementFrame(), ""}, RuleCase{"to every adapter", managementFrame(0xff), ""},
        RuleCase{"a whole command record", managementFrame(0xfc, 0xfe, 1000), ""},
        RuleCase{"a boot Init", bootFrame(boot::Init, boot::kInitSize), ""},
        RuleCase{"a boot Program", bootFrame(boot::Program, boot::kProgramSize), ""},
        RuleCase{"cut short", cut(managementFrame(), 20), "cut short"}, RuleCase{"empty", Bytes{}, "cut short"},
        RuleCase{"jumbo", Bytes(1515, 0), "too long"},
        RuleCase{"to a broadcast address", with(with(managementFrame(), 0, 0xff), 3, 0xff), "addressed outside"},
        RuleCase{"to another station", with(managementFrame(), 4, 0x09), "addressed outside"},
        RuleCase{"from another station", with(managementFrame(), 6, 0x00), "sent from outside"},
        RuleCase{"IPv4", with(with(managementFrame(), 12, 0x08), 13, 0x00), "EtherType 0x0800"},
        RuleCase{"ARP", with(with(managementFrame(), 12, 0x08), 13, 0x06), "EtherType 0x0806"},
        RuleCase{"another header format", with(managementFrame(), mgmt::kHdrFormat + 1, 9), "header format"},
        RuleCase{"a length past the frame", with(managementFrame(), mgmt::kLength + 1, 9), "length field"},
        RuleCase{"a boot Request (the boot ROM's)", bootFrame(boot::Request, boot::kRequestSize), "frame type"},
        RuleCase{"a boot ACK (the boot ROM's)", bootFrame(boot::Ack, boot::kAckSize), "frame type"},
        RuleCase{"an 802.3 length that is not the frame's", with(bootFrame(boot::Init, boot::kInitSize), 13, 0),
                 "802.3 length"},
        RuleCase{"a boot frame cut short", cut(bootFrame(boot::Init, boot::kInitSize), 24), "802.3 length"}),
    [](const ::testing::TestParamInfo<RuleCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
