// Link and attach entry points of the C interface: the process's default
// link and the link handles.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "link.hpp"
#include "mdif.hpp"

namespace devlink {

// Created once and kept for the life of the process.
mdif* gLink = nullptr;

mdif* instance() { return gLink; }

void setInstance(mdif* link) { gLink = link; }

mdif* attachedInstance() { return gLink && gLink->IsAttached() ? gLink : nullptr; }

Target target(mdif_link* handle) {
    if (handle) return {&handle->link, handle->block};
    return {gLink, enableState()};
}

std::uint32_t getParam(mdif* link, std::uint32_t opId, NpIf_Command& frame, std::initializer_list<std::uint32_t> args) {
    if (!link || !link->IsAttached()) return MDIF_NOT_ATTACHED;
    frame = {};
    std::size_t off = coax::mgmt::kArgs;
    for (std::uint32_t word : args) {
        coax::storeBe32(&frame.bytes[off], word);
        off += 4;
    }
    return link->Transact(frame, coax::mgmt::GetParam, MDIF_RESP_GETPARAM, opId,
                          static_cast<std::uint16_t>(4 * args.size()));
}

std::uint32_t requireResultData(mdif* link, const char* answer, std::size_t needed) {
    const std::size_t captured = link ? link->responseLength() : 0;
    if (captured >= coax::mgmt::kResultData + needed) return 0;
    if (link) link->noteCutAnswer();
    if (link)
        link->QueueLog(LogError, "%s answer cut short: %zu bytes captured, %zu needed", answer, captured,
                       coax::mgmt::kResultData + needed);
    return MDIF_UNKNOWN;
}

}  // namespace devlink

using namespace devlink;

extern "C" {

MDIF_API bool mdif_Init(mdif_put_fn put, mdif_get_fn get) {
    return guarded(false, [&] {
        if (instance()) return true;
        auto* link = new (std::nothrow) mdif(put, get);
        if (!link) return false;
        gLink = link;
        return true;
    });
}

MDIF_API bool mdif_Attach(const char* adapter, std::uint8_t deviceNode) {
    return guarded(false, [&] {
        mdif* link = instance();
        if (!link) return false;
        return link->Attach(adapter ? adapter : "", deviceNode);
    });
}

MDIF_API void mdif_Detach(void) {
    // also releases a link lost on a read error, which no longer counts as attached
    guardedVoid([] {
        if (mdif* link = instance()) link->Detach();
    });
}

MDIF_API int mdif_IsAttached(void) {
    return guarded(0, [] { return attachedInstance() ? 1 : 0; });
}

MDIF_API int mdif_GetMdifLibVersion(void) { return 3; }

MDIF_API std::uint32_t mdif_ntohl(std::uint32_t value) { return ntohl(value); }

MDIF_API mdif_link* mdif_LinkOpenWith(const char* adapter, std::uint8_t deviceNode, mdif_put_fn put,
                                      const mdif_link_options* options) {
    return guarded(static_cast<mdif_link*>(nullptr), [&]() -> mdif_link* {
        if (!adapter || !*adapter) return nullptr;
        if (options && options->ring_bytes > static_cast<std::uint32_t>(INT32_MAX)) return nullptr;
        auto* handle = new (std::nothrow) mdif_link(put);
        if (!handle) return nullptr;
        if (options) handle->link.setRingBytes(static_cast<int>(options->ring_bytes));
        if (!handle->link.Attach(adapter, deviceNode)) {
            delete handle;
            return nullptr;
        }
        return handle;
    });
}

MDIF_API mdif_link* mdif_LinkOpen(const char* adapter, std::uint8_t deviceNode, mdif_put_fn put) {
    return mdif_LinkOpenWith(adapter, deviceNode, put, nullptr);
}

MDIF_API void mdif_LinkClose(mdif_link* handle) {
    // the default link is closed by mdif_Detach, never freed
    guardedVoid([&] { delete handle; });
}

MDIF_API int mdif_LinkIsAttached(mdif_link* handle) {
    return guarded(0, [&] {
        const Target t = target(handle);
        return attached(t) ? 1 : 0;
    });
}

MDIF_API int mdif_LinkReadLog(mdif_link* handle, char* line, size_t size) {
    return guarded(0, [&] {
        const Target t = target(handle);
        std::string text;
        if (!t.link || !t.link->takeLogLine(text)) return 0;
        if (line && size > 0) {
            const std::size_t n = std::min(text.size(), size - 1);
            std::memcpy(line, text.data(), n);
            line[n] = '\0';
        }
        return 1;
    });
}

MDIF_API void mdif_LinkSetMessageSink(mdif_link* handle, mdif_message_fn sink, void* user) {
    // The default link keeps its behaviour: only handles hand frames out.
    guardedVoid([&] {
        if (handle) handle->link.setMessageSink(sink, user);
    });
}

MDIF_API void mdif_LinkCancel(mdif_link* handle) {
    // The default link is never cancelled: its callers keep their waits.
    guardedVoid([&] {
        if (handle) handle->link.cancel();
    });
}

MDIF_API int mdif_LinkGetCounters(mdif_link* handle, mdif_link_counters* counters) {
    return guarded(0, [&] {
        const Target t = target(handle);
        if (!t.link || !counters) return 0;
        counters->unmatched_answers = t.link->unmatchedAnswers();
        counters->cut_answers = t.link->cutAnswers();
        return 1;
    });
}

MDIF_API int mdif_LinkReadNotification(mdif_link* handle, uint8_t event[MDIF_NOTIFY_SIZE]) {
    return guarded(0, [&] {
        const Target t = target(handle);
        notify_event taken;
        if (!t.link || !t.link->takeNotification(taken)) return 0;
        if (event) std::memcpy(event, taken.bytes, sizeof taken.bytes);
        return 1;
    });
}

}  // extern "C"
