#include "capture_access.hpp"

#include <linux/capability.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace coaxconsole {

namespace {

// Asked of the kernel in the current network namespace; pseudo-devices of
// the capture library ("any", nflog, usbmon, ...) have no such interface.
bool isEthernet(const char* name) {
    if (std::strlen(name) >= IFNAMSIZ) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq req{};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    const bool ether = ::ioctl(fd, SIOCGIFHWADDR, &req) == 0 && req.ifr_hwaddr.sa_family == ARPHRD_ETHER;
    ::close(fd);
    return ether;
}

}  // namespace

QVector<CaptureInterface> listAdapterInterfaces(bool* listed) {
    QVector<CaptureInterface> out;
    pcap_if_t* all = nullptr;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    const bool ok = pcap_findalldevs(&all, errbuf) == 0;
    if (listed) *listed = ok;
    if (!ok) return out;
    for (pcap_if_t* d = all; d; d = d->next) {
        if (!d->name || (d->flags & PCAP_IF_LOOPBACK) || std::strcmp(d->name, "any") == 0) continue;
        if (!isEthernet(d->name)) continue;
        out.push_back(
            {QString::fromLocal8Bit(d->name), d->description ? QString::fromLocal8Bit(d->description) : QString()});
    }
    pcap_freealldevs(all);
    return out;
}

bool processMayCapture() {
    if (::geteuid() == 0) return true;
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_NET_RAW / 32].effective & (1u << (CAP_NET_RAW % 32))) != 0;
}

QString setcapCommand(const QString& programPath) {
    return QStringLiteral("sudo setcap cap_net_raw,cap_net_admin=eip '%1'").arg(programPath);
}

}  // namespace coaxconsole
