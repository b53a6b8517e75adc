// Link and attach entry points of the C interface.
#include <arpa/inet.h>

#include <new>

#include "mdif.hpp"

namespace devlink {

// Created once and kept for the life of the process.
mdif* gLink = nullptr;

mdif* instance() { return gLink; }

void setInstance(mdif* link) { gLink = link; }

mdif* attachedInstance() { return gLink && gLink->IsAttached() ? gLink : nullptr; }

std::uint32_t getParam(std::uint32_t opId, NpIf_Command& frame, std::initializer_list<std::uint32_t> args) {
    mdif* link = attachedInstance();
    if (!link) return MDIF_NOT_ATTACHED;
    frame = {};
    std::size_t off = coax::mgmt::kArgs;
    for (std::uint32_t word : args) {
        coax::storeBe32(&frame.bytes[off], word);
        off += 4;
    }
    return link->Transact(frame, coax::mgmt::GetParam, MDIF_RESP_GETPARAM, opId,
                          static_cast<std::uint16_t>(4 * args.size()));
}

std::uint32_t requireResultData(const char* answer, std::size_t needed) {
    mdif* link = instance();
    const std::size_t captured = link ? link->responseLength() : 0;
    if (captured >= coax::mgmt::kResultData + needed) return 0;
    if (link)
        link->QueueLog(LogError, "%s answer cut short: %zu bytes captured, %zu needed", answer, captured,
                       coax::mgmt::kResultData + needed);
    return MDIF_UNKNOWN;
}

}  // namespace devlink

extern "C" {

MDIF_API bool mdif_Init(mdif_put_fn put, mdif_get_fn get) try {
    if (devlink::instance()) return true;
    auto* link = new (std::nothrow) devlink::mdif(put, get);
    if (!link) return false;
    devlink::gLink = link;
    return true;
} catch (...) {
    return false;
}

MDIF_API bool mdif_Attach(const char* adapter, std::uint8_t deviceNode) try {
    devlink::mdif* link = devlink::instance();
    if (!link) return false;
    return link->Attach(adapter ? adapter : "", deviceNode);
} catch (...) {
    return false;
}

MDIF_API void mdif_Detach(void) try {
    // also releases a link lost on a read error, which no longer counts as attached
    if (devlink::mdif* link = devlink::instance()) link->Detach();
} catch (...) {
    // nothing may cross the C boundary
}

MDIF_API int mdif_IsAttached(void) try { return devlink::attachedInstance() ? 1 : 0; } catch (...) {
    return 0;
}

MDIF_API int mdif_GetMdifLibVersion(void) try { return 3; } catch (...) {
    return 0;
}

MDIF_API std::uint32_t mdif_ntohl(std::uint32_t value) try { return ntohl(value); } catch (...) {
    return MDIF_UNKNOWN;
}

}  // extern "C"
