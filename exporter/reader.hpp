// Adapters read over their own device links, through adapterops.
#pragma once

#include <vector>

#include "collector.hpp"

namespace coaxexporter {

// The named interfaces, one source each whether an adapter answers there
// yet or not; without names, the adapters the search finds.
SourceFinder makeSourceFinder(std::vector<std::string> interfaces);

}  // namespace coaxexporter
