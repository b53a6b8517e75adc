#include "raw_link.hpp"

#include <pcap/pcap.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "interfaces.hpp"

namespace coaxctl {
namespace {

constexpr int kSnapLength = 2048;  // the largest management or boot frame fits
// A small ring: discovery opens one per Ethernet interface at once, and
// waits there for a handful of answers and boot-ROM Requests.
constexpr int kBufferBytes = 64 * 1024;

pcap_t* pcapOf(void* handle) { return static_cast<pcap_t*>(handle); }

}  // namespace

std::vector<std::string> ethernetInterfaces(std::string* error) {
    std::vector<std::string> names;
    for (const auto& i : adapterops::ethernetInterfaces(error)) names.push_back(i.name);
    return names;
}

std::unique_ptr<RawCapture> RawCapture::open(const std::string& interface, const std::string& filter,
                                             std::string* error) {
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(interface.c_str(), err);
    if (!p) {
        *error = err;
        return nullptr;
    }
    pcap_set_snaplen(p, kSnapLength);
    pcap_set_immediate_mode(p, 1);
    pcap_set_buffer_size(p, kBufferBytes);
    const int rc = pcap_activate(p);
    if (rc < 0) {
        // The generic error code carries its text in pcap_geterr; the others
        // have a name of their own.
        const std::string detail = pcap_geterr(p);
        *error = rc == PCAP_ERROR && !detail.empty() ? detail : pcap_statustostr(rc);
        if (rc != PCAP_ERROR && !detail.empty() && detail != *error) *error += " (" + detail + ")";
        pcap_close(p);
        return nullptr;
    }
    bpf_program program{};
    if (pcap_setdirection(p, PCAP_D_IN) != 0 ||
        pcap_compile(p, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0 || pcap_setfilter(p, &program) != 0 ||
        pcap_setnonblock(p, 1, err) != 0) {
        *error = pcap_geterr(p);
        pcap_freecode(&program);
        pcap_close(p);
        return nullptr;
    }
    pcap_freecode(&program);
    const int fd = pcap_get_selectable_fd(p);
    if (fd < 0) {
        *error = "the capture cannot be waited on";
        pcap_close(p);
        return nullptr;
    }
    return std::unique_ptr<RawCapture>(new RawCapture(interface, p, fd));
}

RawCapture::~RawCapture() { pcap_close(pcapOf(handle_)); }

bool RawCapture::send(std::span<const std::uint8_t> frame) {
    return pcap_sendpacket(pcapOf(handle_), frame.data(), static_cast<int>(frame.size())) == 0;
}

RawCapture::Read RawCapture::next(std::vector<std::uint8_t>& frame, std::string* error) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    switch (pcap_next_ex(pcapOf(handle_), &header, &data)) {
        case 1: frame.assign(data, data + header->caplen); return Read::Frame;
        case 0: return Read::None;
        default:
            if (error) *error = pcap_geterr(pcapOf(handle_));
            return Read::Error;
    }
}

bool RawCapture::waitAny(std::span<RawCapture* const> captures, std::chrono::milliseconds timeout) {
    std::vector<pollfd> fds;
    for (RawCapture* c : captures) fds.push_back({c->fd_, POLLIN, 0});
    const int n = poll(fds.data(), fds.size(), static_cast<int>(timeout.count() < 0 ? 0 : timeout.count()));
    return n > 0;
}

}  // namespace coaxctl
