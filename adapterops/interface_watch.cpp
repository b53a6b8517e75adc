#include "interface_watch.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace adapterops {

InterfaceWatch::InterfaceWatch() {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

InterfaceWatch::~InterfaceWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void InterfaceWatch::drain() {
    if (fd_ < 0) return;
    // The notices themselves are not read: whatever changed, the caller asks
    // for the state of its own interface. A receive queue that overflowed
    // (ENOBUFS) is emptied the same way.
    char buffer[8192];
    for (int i = 0; i < 64; ++i)
        if (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) < 0 && errno != ENOBUFS) break;
}

}  // namespace adapterops
