// Shared limits of the image readers.
#pragma once

#include <cstddef>

namespace romloader::image {

// Longest image file name the readers take; longer names are refused, never cut.
constexpr std::size_t kNameMax = 119;

}  // namespace romloader::image
