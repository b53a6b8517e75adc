// The metric families of one scrape, built from the adapters' readings.
// Names follow Prometheus' conventions: base units in the name (PHY rates
// in bytes per second), `_info` for series that carry labels only,
// `_total` for counters.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <prometheus/metric_family.h>

#include "reading.hpp"

namespace coaxexporter {

// Scrapes of an interface whose read failed, since the exporter started.
using ErrorCounts = std::map<std::string, std::uint64_t>;

std::vector<prometheus::MetricFamily> buildFamilies(const std::vector<AdapterReading>& readings,
                                                    const ErrorCounts& errors);

}  // namespace coaxexporter
