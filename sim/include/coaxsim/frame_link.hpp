// The agent's view of the cable: receive one frame, send one frame.
// The capture-library implementation lives in the agent's sources; a test
// or benchmark can give the agent a link of its own instead.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace coaxsim {

class FrameLink {
public:
    enum class Receive {
        Frame,   // one whole frame was stored
        Nothing, // the short read time-out passed; call again
        Failed,  // the link is gone; the text says why
    };

    virtual ~FrameLink() = default;
    // Returns within a few milliseconds even when nothing arrives, so the
    // caller can notice a stop request. Called from one thread only.
    virtual Receive receive(std::vector<std::uint8_t>& frame, std::string* error) = 0;
    // May run on another thread than receive(); callers serialise sends.
    virtual bool send(std::span<const std::uint8_t> frame, std::string* error) = 0;
};

}  // namespace coaxsim
