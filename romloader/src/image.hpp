// Shared limits of the image readers.
#pragma once

#include <cstddef>
#include <cstring>

#include "log.hpp"
#include "romloader/mm.h"

namespace romloader::image {

// Longest image file name the readers take; longer names are refused, never cut.
constexpr std::size_t kNameMax = 119;

// The readers' first check of their arguments: both given, and a name that
// fits. Logs the reason under the reader's function name fn when not.
inline bool argumentsFit(const char* fn, const char* name, const void* info) {
    if (!name || !info) {
        mm_log_Sys(log::Err, "%s: name %p info %p\n", fn, static_cast<const void*>(name), info);
        return false;
    }
    if (std::strlen(name) > kNameMax) {
        mm_log_Sys(log::Err, "%s: image file name of %u characters, at most %u fit\n", fn,
                   static_cast<unsigned>(std::strlen(name)), static_cast<unsigned>(kNameMax));
        return false;
    }
    return true;
}

}  // namespace romloader::image
