// The log of a link as a program takes it: the sink, and the formatting of
// the adapter's device messages for programs that capture them themselves.
#include <algorithm>
#include <cstring>
#include <string>

#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "device_messages.hpp"
#include "link.hpp"

using namespace devlink;

extern "C" {

MDIF_API void mdif_LinkSetLogSink(mdif_link* handle, mdif_log_fn sink, void* user) {
    guardedVoid([&] {
        const Target t = target(handle);
        if (t.link) t.link->setLogSink(sink, user);
    });
}

MDIF_API int mdif_FormatDeviceMessage(const uint8_t* frame, size_t length, int anyDevice, char* line, size_t size) {
    return guarded(-1, [&] {
        if (!frame || length < coax::mgmt::kHeaderSize) return -1;
        const std::span<const std::uint8_t> bytes(frame, length);
        std::string text;
        switch (classifyCtrl(coax::Reader(bytes).be16(coax::mgmt::kCtrl))) {
            case FrameKind::DevText: text = formatDevText(bytes, anyDevice != 0); break;
            case FrameKind::DevLog: text = formatDevLog(bytes, anyDevice != 0); break;
            default: return -1;
        }
        if (line && size > 0) {
            const std::size_t n = std::min(text.size(), size - 1);
            std::memcpy(line, text.data(), n);
            line[n] = '\0';
        }
        return static_cast<int>(text.size());
    });
}

}  // extern "C"
