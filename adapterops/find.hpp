// Finding adapters: every Ethernet interface (or the ones given) asked at
// once, each over a management link of its own, while a boot-ROM listener
// on each hears the Requests of a boot ROM that waits for a download.
// Shared by coaxctl, the exporter and Coax Console.
//
// Threads. findAdapters runs two threads per interface (one asks the
// adapter over its devlink handle, one listens through romloader) and
// joins them all before it returns; the caller's thread only waits and
// calls onFound. Several searches may run at once on different threads.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace adapterops {

struct FoundAdapter {
    std::string interface;
    bool bootRom = false;  // waits in its boot ROM for a download
    std::uint8_t node = 0;  // answers at 02:00:00:0a:08:<node>
    std::optional<std::uint32_t> firmware;  // version word, when it answered
    std::optional<std::array<std::uint8_t, 6>> mac;  // from its parameter block
};

// Why an interface gave no adapter, when it did not simply stay silent.
struct InterfaceProblem {
    enum Kind { CannotOpen, CannotSend, Lost, Cut, Refused, Stray } kind;
    std::string interface;
    std::string detail;  // the capture library's text, the status name, or (Stray) the count of stray answers
};

struct Search {
    std::vector<std::string> interfaces;  // asked, in listing order
    std::vector<FoundAdapter> adapters;  // in the order of interfaces
    std::vector<InterfaceProblem> problems;
    std::string listError;  // the interfaces could not be listed
};

// The search ends when every interface has given an adapter, when limit has
// passed since the requests went out, or shortly after the first answer:
// adapters asked at the same moment answer within a few milliseconds of each
// other, so the others get 30 ms and twice what the first one took. A boot
// ROM is not asked: it is heard, by the Request it repeats every 250 ms, so
// a search that must hear every boot ROM listens for bootRomListen at least.
struct SearchLimits {
    std::chrono::milliseconds limit{1000};
    std::chrono::milliseconds bootRomListen{0};
    // Called on the caller's thread once per adapter as soon as it is
    // known, before the search ends.
    std::function<void(const FoundAdapter&)> onFound;
};
Search findAdapters(const SearchLimits& limits = {});
Search findAdapters(const std::vector<std::string>& interfaces, const SearchLimits& limits);

}  // namespace adapterops
