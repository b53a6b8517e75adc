// Shared parts of the image readers: the argument check, and the file read
// whole into memory before anything is sent, so that a file cut, grown or
// rewritten during the download cannot change the frames that go out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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

using Bytes = std::vector<std::uint8_t>;

enum class Load { Ok, OpenFailed, NotRegular, TooLarge, ReadFailed };

// Reads the regular file `name` whole into *bytes, refusing one larger than
// maxSize before reading it. Failures are logged under openFn (open) or fn.
Load readWhole(const char* openFn, const char* fn, const char* name, std::uint64_t maxSize, Bytes* bytes);

// Copies size bytes at offset of the loaded file; false (logged under fn)
// when they are not all there.
bool copyAt(const char* fn, const Bytes& file, std::uint64_t offset, std::size_t size, std::uint8_t* out);

}  // namespace romloader::image
