// The floor every link benchmark is compared with: frames of a given size
// sent back and forth with bare libpcap between the two ends of a cable,
// each end delivering frames as they arrive.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace coaxbench {

// Round trips in microseconds: `requestSize` bytes from the host end, an
// answer of `answerSize` bytes from the adapter end as soon as it is seen.
std::vector<double> rawPingPong(const std::string& hostEnd, const std::string& adapterEnd, std::size_t requestSize,
                                std::size_t answerSize, int rounds);

double median(std::vector<double> samples);

}  // namespace coaxbench
