// Loader entry internals for tests.
#pragma once

#include "options.hpp"

namespace romloader::entry {

// The options carried over from call to call.
const options::Options& currentOptions();
// Forgets them (a fresh process).
void resetOptions();

}  // namespace romloader::entry
