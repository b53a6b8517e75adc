#include "interfaces.hpp"

#include <net/if.h>
#include <net/if_arp.h>
#include <pcap/pcap.h>
#include <grp.h>
#include <pwd.h>
#include <sys/capability.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client.hpp"

namespace adapterops {

bool isEthernet(const std::string& name) {
    // pseudo-devices of the capture library have no such interface
    if (name.empty() || name.size() >= IFNAMSIZ) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    const bool ethernet = ::ioctl(fd, SIOCGIFHWADDR, &request) == 0 && request.ifr_hwaddr.sa_family == ARPHRD_ETHER;
    ::close(fd);
    return ethernet;
}

std::vector<AdapterInterface> ethernetInterfaces(std::string* error) {
    std::vector<AdapterInterface> found;
    pcap_if_t* all = nullptr;
    char err[PCAP_ERRBUF_SIZE] = {};
    if (pcap_findalldevs(&all, err) != 0) {
        if (error) *error = *err ? err : "the capture library could not list the interfaces";
        return found;
    }
    for (pcap_if_t* d = all; d; d = d->next) {
        if (!d->name || (d->flags & PCAP_IF_LOOPBACK) || std::strcmp(d->name, "any") == 0) continue;
        if (isEthernet(d->name)) found.push_back({d->name, d->description ? d->description : ""});
    }
    pcap_freealldevs(all);
    return found;
}

std::optional<unsigned> interfaceFlags(const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    const bool known = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    ::close(fd);
    if (!known) return std::nullopt;
    return static_cast<unsigned short>(request.ifr_flags);
}

namespace {

// True when the helper may be run by this user and its file grants
// CAP_NET_RAW (what the packages set on it); otherwise *why says which.
bool helperUsable(const std::string& path, std::string* why) {
    if (::access(path.c_str(), X_OK) != 0) {
        if (why) *why = "this user may not run the capture helper " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    cap_t caps = cap_get_file(path.c_str());
    cap_flag_value_t raw = CAP_CLEAR;
    if (caps) {
        cap_get_flag(caps, CAP_NET_RAW, CAP_PERMITTED, &raw);
        cap_free(caps);
    }
    if (raw != CAP_SET) {
        if (why) *why = "the capture helper " + path + " does not hold CAP_NET_RAW";
        return false;
    }
    return true;
}

}  // namespace

std::string captureHelperPath() { return coax::capture::helperPath(); }

CaptureAccess captureAccess(std::string* why) {
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ::close(fd);
        return CaptureAccess::Own;
    }
    const std::string own = std::strerror(errno);
    std::string helperWhy;
    if (helperUsable(captureHelperPath(), &helperWhy)) return CaptureAccess::Helper;
    if (why) *why = own + "; " + helperWhy;
    return CaptureAccess::None;
}

std::string captureGrantCommand(const std::string& programPath) {
    constexpr const char* kGroup = "coax";
    if (programPath.rfind("/usr/", 0) == 0 && getgrnam(kGroup)) {
        const passwd* user = getpwuid(getuid());
        const std::string name = user && user->pw_name ? user->pw_name : "USER";
        return "sudo adduser " + name + " " + kGroup + " (then log in again)";
    }
    return "sudo setcap cap_net_raw=eip '" + programPath + "'";
}

}  // namespace adapterops
