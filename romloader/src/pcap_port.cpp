// The loader's only libpcap calls.
#include <pcap/pcap.h>

#include <net/if.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "link.hpp"
#include "log.hpp"
#include "romloader/mm.h"

namespace romloader::link {
namespace {

class PcapPort final : public Port {
public:
    PcapPort(pcap_t* p, int fd, std::string ifname) : p_(p), fd_(fd), ifname_(std::move(ifname)) {}
    ~PcapPort() override { pcap_close(p_); }

    // The capture is non-blocking and the wait is ours: a blocking read on
    // a memory-mapped capture does not come back on the read time-out while
    // the line is quiet, and the timers need the turn to end.
    int next(std::span<const std::uint8_t>* frame) override {
        int rc = take(frame);
        if (rc == 0) {
            if (!waitForFrame(fd_)) return 0;
            rc = take(frame);
        }
        if (rc >= 0) return rc;
        // A capture whose interface was removed fails every read at once.
        if (if_nametoindex(ifname_.c_str()) == 0) return kGone;
        // Any other failure still takes a read time-out's turn, so a
        // lasting one does not keep a processor busy.
        poll(nullptr, 0, kReadTimeoutMs);
        return rc;
    }

    int send(std::span<const std::uint8_t> frame) override {
        return pcap_sendpacket(p_, frame.data(), static_cast<int>(frame.size())) == 0 ? 0 : -1;
    }

    std::string error() const override { return pcap_geterr(p_); }

private:
    int take(std::span<const std::uint8_t>* frame) {
        pcap_pkthdr* hdr = nullptr;
        const u_char* data = nullptr;
        int rc = pcap_next_ex(p_, &hdr, &data);
        if (rc == 1) {
            *frame = {data, hdr->caplen};
            return 1;
        }
        return rc == 0 ? 0 : -1;
    }

    pcap_t* p_;
    int fd_;
    std::string ifname_;
};

class PcapPolledCapture final : public PolledCapture {
public:
    PcapPolledCapture(pcap_t* p, int fd) : p_(p), fd_(fd) {}
    ~PcapPolledCapture() override { pcap_close(p_); }
    int fd() const override { return fd_; }
    int take(std::span<const std::uint8_t>* frame) override {
        pcap_pkthdr* hdr = nullptr;
        const u_char* data = nullptr;
        const int rc = pcap_next_ex(p_, &hdr, &data);
        if (rc == 1) {
            *frame = {data, hdr->caplen};
            return 1;
        }
        return rc == 0 ? 0 : -1;
    }
    std::string error() const override { return pcap_geterr(p_); }

private:
    pcap_t* p_;
    int fd_;
};

// A listener hears a few Requests of 60 bytes at most: a small ring.
constexpr int kListenBufferBytes = 32 * 1024;

}  // namespace

namespace {

// How an activation failure is told: in libpcap's own words (the loader's
// log has always carried them), or named by its status with the detail.
enum class FailureText { Detail, Status };

// The capture libpcap makes for both: created, set as `configure` says,
// activated. Null with the reason in *why; *rc is what activation said.
pcap_t* activated(const std::string& ifname, const std::function<void(pcap_t*)>& configure, FailureText text, int* rc,
                  std::string* why) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(ifname.c_str(), errbuf);
    *rc = PCAP_ERROR;
    if (!p) {
        *why = errbuf;
        return nullptr;
    }
    pcap_set_snaplen(p, kSnapLength);
    configure(p);
    *rc = pcap_activate(p);
    if (*rc >= 0) return p;
    const std::string detail = pcap_geterr(p);
    if (text == FailureText::Detail) {
        *why = detail.empty() ? pcap_statustostr(*rc) : detail;
    } else {
        // The generic code carries its text in pcap_geterr; the others are
        // named by their status, with the detail when there is one.
        *why = *rc == PCAP_ERROR && !detail.empty() ? detail : pcap_statustostr(*rc);
        if (*rc != PCAP_ERROR && !detail.empty() && detail != *why) *why += " (" + detail + ")";
    }
    pcap_close(p);
    return nullptr;
}

// A program without the right to capture goes through the helper that has
// it (as a member of the group coax may run it). A helper that could not
// serve leaves the refusal as the reason; one that could capture knows what
// is wrong with the interface.
template <typename Opened>
Opened throughHelper(const std::string& ifname, std::string* why,
                     Opened (*open)(const std::string&, std::string*, coax::capture::StartFailure*)) {
    std::string helperWhy;
    auto failure = coax::capture::StartFailure::Unavailable;
    if (auto opened = open(ifname, &helperWhy, &failure)) return opened;
    *why = failure == coax::capture::StartFailure::InterfaceFault
               ? helperWhy
               : "no permission to capture on " + ifname + ", and the capture helper could not: " + helperWhy;
    return nullptr;
}

}  // namespace

std::unique_ptr<PolledCapture> openPolledCapture(const std::string& ifname, std::string* why) {
    int rc = 0;
    pcap_t* p = activated(
        ifname,
        [](pcap_t* c) {
            pcap_set_immediate_mode(c, 1);
            pcap_set_buffer_size(c, kListenBufferBytes);
        },
        FailureText::Status, &rc, why);
    if (rc == PCAP_ERROR_PERM_DENIED) return throughHelper(ifname, why, &openHelperPolledCapture);
    if (!p) return nullptr;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    bpf_program prog{};
    const int fd = pcap_get_selectable_fd(p);
    if (fd < 0 || pcap_setnonblock(p, 1, errbuf) != 0 || pcap_setdirection(p, PCAP_D_IN) != 0 ||
        pcap_compile(p, &prog, kFilter, 1, PCAP_NETMASK_UNKNOWN) != 0 || pcap_setfilter(p, &prog) != 0) {
        *why = fd < 0 ? std::string("no selectable descriptor") : std::string(pcap_geterr(p));
        if (why->empty()) *why = errbuf;
        pcap_freecode(&prog);
        pcap_close(p);
        return nullptr;
    }
    pcap_freecode(&prog);
    return std::make_unique<PcapPolledCapture>(p, fd);
}

std::unique_ptr<Port> openPcapPort(const std::string& ifname, Delivery delivery, std::string* why) {
    int rc = 0;
    pcap_t* p = activated(
        ifname,
        [delivery](pcap_t* c) {
            pcap_set_promisc(c, 1);
            pcap_set_timeout(c, kReadTimeoutMs);
            // The boot protocol has a few frames of at most 1.5 kB in
            // flight; the kernel's default ring of megabytes would only hold
            // stale ones.
            pcap_set_buffer_size(c, kCaptureBufferBytes);
            // Frames are handed over as they arrive, not when a kernel block
            // fills.
            if (delivery == Delivery::Immediate) pcap_set_immediate_mode(c, 1);
        },
        FailureText::Detail, &rc, why);
    if (rc == PCAP_ERROR_PERM_DENIED) return throughHelper(ifname, why, &openHelperPort);
    if (!p) return nullptr;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    int fd = pcap_get_selectable_fd(p);
    if (fd < 0 || pcap_setnonblock(p, 1, errbuf) != 0) {
        *why = fd < 0 ? std::string("no selectable descriptor") : std::string(errbuf);
        pcap_close(p);
        return nullptr;
    }
    bpf_program prog{};
    if (pcap_compile(p, &prog, kFilter, 1, 255) != 0) {
        mm_log_Sys(log::Err, "pcap_compile of '%s' failed: %s\n", kFilter, pcap_geterr(p));
    } else {
        if (pcap_setfilter(p, &prog) != 0)
            mm_log_Sys(log::Err, "pcap_setfilter of '%s' failed: %s\n", kFilter, pcap_geterr(p));
        pcap_freecode(&prog);
    }
    return std::make_unique<PcapPort>(p, fd, ifname);
}

void logInterfaces() {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* list = nullptr;
    if (pcap_findalldevs(&list, errbuf) != 0) {
        mm_log_Sys(log::Err, "Error in pcap_findalldevs(InterfaceInit): %s\n", errbuf);
        return;
    }
    int i = 0;
    for (pcap_if_t* d = list; d; d = d->next) {
        ++i;
        if (d->description) mm_log_Sys(log::Err, "%d. %s\n    (%s)\n", i, d->name, d->description);
        else mm_log_Sys(log::Err, "%d. %s\n    (No description available)\n", i, d->name);
    }
    pcap_freealldevs(list);
}

}  // namespace romloader::link

using namespace romloader;

extern "C" {

MLD_API int mm_pcap_GetDevList(pcap_if** list) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    if (!list || pcap_findalldevs(list, errbuf) != 0) {
        mm_log_Sys(log::Err, "pcap_findalldevs() failed: %s\n", errbuf);
        return -1;
    }
    return 0;
}

MLD_API int mm_pcap_FreeDevList(pcap_if* list) {
    if (list) pcap_freealldevs(list);
    return 0;
}

MLD_API int mm_pcap_SelectInterface(char* name, int length) {
    pcap_if_t* list = nullptr;
    if (mm_pcap_GetDevList(&list) != 0) return -1;
    int count = 0;
    for (pcap_if_t* d = list; d; d = d->next) {
        ++count;
        if (d->description) mm_printf(" %d: %s\n    (%s)\n", count, d->name, d->description);
        else mm_printf(" %d: %s\n    (No Description)\n", count, d->name);
    }
    mm_printf("Select from 1 to %d: ", count);
    int choice = 0;
    int result = -1;
    if (std::scanf("%d", &choice) == 1 && choice >= 1 && choice <= count && name && length > 0) {
        pcap_if_t* d = list;
        for (int i = 1; i < choice; ++i) d = d->next;
        std::size_t n = std::strlen(d->name);
        // A cut name would select another interface or none.
        if (n <= static_cast<std::size_t>(length - 1)) {
            std::memcpy(name, d->name, n + 1);
            result = 0;
        } else {
            mm_log_Sys(log::Err, "%s: interface name '%s' longer than %d characters\n", "mm_pcap_SelectInterface",
                       d->name, length - 1);
        }
    } else {
        mm_printf("invalid selection\n");
    }
    mm_pcap_FreeDevList(list);
    return result;
}

}  // extern "C"
