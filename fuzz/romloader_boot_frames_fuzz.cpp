// Boot ROM frames into the loader's receive path: the drop rules, the frame
// checks and the state machine they drive.
#include <cstddef>
#include <cstdint>

#include "fsm.hpp"
#include "proto.hpp"
#include "romloader/mm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool once = [] {
        mm_log_Init(-1, 0);  // nothing is written
        return true;
    }();
    (void)once;
    using namespace romloader;
    proto::ImageInfo info;
    info.frameCount = 90;
    proto::beginRun(info, 252, false, nullptr);
    fsm::init(252, fsm::Reader::Raw);
    std::span<const std::uint8_t> frame(data, size);
    int event = 0;
    proto::checkRequest(frame);
    proto::checkAck(frame, &event);
    proto::checkStats(&event, frame);
    fsm::recvFrame(static_cast<int>(size), size ? data : nullptr);
    return 0;
}
