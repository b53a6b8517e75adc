// Capture-library link of the agent: the only place that includes pcap.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "coaxsim/frame_link.hpp"

namespace coaxsim {

// Opens the adapter end of a cable: immediate delivery, inbound frames only
// (the agent never sees its own answers), management EtherType addressed to
// deviceNode or to the any-device node. Null with a one-line reason on failure.
std::unique_ptr<FrameLink> openPcapLink(const std::string& interfaceName, std::uint8_t deviceNode, std::string* error);

// The capture filter openPcapLink installs.
std::string captureFilter(std::uint8_t deviceNode);

}  // namespace coaxsim
