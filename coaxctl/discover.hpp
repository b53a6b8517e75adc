// Finding adapters: one version request and one parameter-block request on
// every Ethernet interface at once, then one wait for the answers and for a
// boot ROM's Request frames. Used by coaxctl discover and by every command
// given no --interface.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.hpp"
#include "probe_frames.hpp"

namespace coaxctl {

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
    std::string detail;  // libpcap's text, or the status name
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
// other, so the search waits a little longer than the first one took. A boot
// ROM is not asked: it is heard, by the Request it repeats every 250 ms, so
// a search that must hear every boot ROM listens for bootRomListen at least.
struct SearchLimits {
    std::chrono::milliseconds limit{1000};
    std::chrono::milliseconds bootRomListen{0};
    // Called once per adapter as soon as it is known, before the search ends.
    std::function<void(const FoundAdapter&)> onFound;
};
Search searchAdapters(const SearchLimits& limits = {});
Search searchAdapters(const std::vector<std::string>& interfaces, const SearchLimits& limits);

// The cause and the fix for a search that found no running adapter.
Failure explainEmptySearch(const Search& search);

}  // namespace coaxctl
