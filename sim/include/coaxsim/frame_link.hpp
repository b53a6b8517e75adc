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
        Frame,  // one whole frame was stored
        Nothing,  // the short read time-out passed; call again
        Failed,  // the link is gone; the text says why
    };

    virtual ~FrameLink() = default;
    // Waits for the next frame; returns Nothing when interrupt() was called
    // (or, for links that cannot be interrupted, within a few milliseconds)
    // so the caller can notice a stop request. Called from one thread only.
    virtual Receive receive(std::vector<std::uint8_t>& frame, std::string* error) = 0;
    // Makes a receive() in progress, or the next one, return at once; any
    // thread may call it. Links whose receive() returns by itself within a
    // few milliseconds need not do anything.
    virtual void interrupt() {}
    // May run on another thread than receive(); callers serialise sends.
    virtual bool send(std::span<const std::uint8_t> frame, std::string* error) = 0;
};

}  // namespace coaxsim
