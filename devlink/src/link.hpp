// What a command runs on: a link and the enable-parameter block that goes
// with it. The process's default link (mdif_Init, mdif_Attach) and its
// process-wide block serve the classic exports; every mdif_link handle owns
// a link and a block of its own, so commands on different handles share
// nothing and may run at the same time on different threads.
#pragma once

#include <cstdint>
#include <type_traits>

#include "devlink/mdif.h"
#include "enable_block.hpp"
#include "mdif.hpp"

struct mdif_link {
    mdif_link(mdif_put_fn put) : link(put, nullptr) { link.takeIncomingOnly(); }
    devlink::mdif link;
    devlink::EnableState block;
};

namespace devlink {

struct Target {
    // Null for the default link before mdif_Init. Commands that go on the
    // wire look at the link's state on every exchange: a link lost half way
    // through a sequence answers NotAttached from then on, without sending.
    mdif* link;
    EnableState& block;
};

inline bool attached(const Target& t) { return t.link && t.link->IsAttached(); }

// The handle's link and block; a null handle names the default link.
Target target(mdif_link* handle);
inline Target defaultTarget() { return target(nullptr); }

// The shell of every C export: no exception crosses the boundary; a call
// that throws (only allocation can) returns `failed`.
template <class F>
auto guarded(std::invoke_result_t<F> failed, F&& body) noexcept -> std::invoke_result_t<F> {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}
template <class F>
void guardedVoid(F&& body) noexcept {
    try {
        body();
    } catch (...) {
        // nothing may cross the C boundary
    }
}

}  // namespace devlink
