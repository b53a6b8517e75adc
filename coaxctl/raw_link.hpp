// The tool's own captures, beside the device library's link: the search for
// adapters on every interface at once, the device-message reader and the
// doctor's checks. Every libpcap call of coaxctl is in raw_link.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace coaxctl {

// Interfaces an adapter can sit behind: Ethernet link type, not loopback,
// not the any-device or other pseudo-devices; in libpcap's order. Empty with
// *error set when they cannot be listed.
std::vector<std::string> ethernetInterfaces(std::string* error);

class RawCapture {
public:
    // An immediate-mode capture of frames coming in on interface that pass
    // filter (a libpcap expression). Null with *error set when it cannot be
    // opened; the error is libpcap's own text. Captures of different
    // interfaces may be opened from several threads at once (libpcap's
    // calls are safe on distinct handles; its filter compiler since 1.8).
    static std::unique_ptr<RawCapture> open(const std::string& interface, const std::string& filter,
                                            std::string* error);
    ~RawCapture();
    RawCapture(const RawCapture&) = delete;
    RawCapture& operator=(const RawCapture&) = delete;

    const std::string& interface() const { return interface_; }
    bool send(std::span<const std::uint8_t> frame);

    enum class Read { Frame, None, Error };
    // The next frame already captured, without waiting. Error: the
    // interface went away or stopped capturing (*error says how).
    Read next(std::vector<std::uint8_t>& frame, std::string* error);

    // Waits until one of captures has a frame to read, at most timeout.
    // False when the time ran out (or the wait itself failed).
    static bool waitAny(std::span<RawCapture* const> captures, std::chrono::milliseconds timeout);

private:
    RawCapture(std::string interface, void* handle, int fd)
        : interface_(std::move(interface)),
          handle_(handle),
          fd_(fd) {}
    std::string interface_;
    void* handle_;  // pcap_t
    int fd_;
};

}  // namespace coaxctl
