#include "session.hpp"

#include <net/if.h>
#include <net/if_arp.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "devlink/mdif.h"

namespace coaxctl {
namespace {

// What the library had to say about the last failed attach.
std::string gLinkMessage;
void keepLinkMessage(const char* text) { gLinkMessage = text ? text : ""; }
const char* noAnswer(const char*) { return ""; }

bool contains(std::string haystack, std::string needle) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    return lower(std::move(haystack)).find(lower(std::move(needle))) != std::string::npos;
}

std::string selfPath() {
    char path[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "coaxctl";
}

std::string explainOpenFailure(const std::string& interface) {
    const std::string& m = gLinkMessage;
    if (contains(m, "permission") || contains(m, "not permitted"))
        return "no permission to capture on " + interface +
               ": run as root, or grant the capabilities once with: sudo setcap cap_net_raw,cap_net_admin=eip " +
               selfPath();
    if (contains(m, "no such device"))
        return "there is no network interface named '" + interface + "' (list them with: ip -br link)";
    if (contains(m, "not up"))
        return "interface " + interface + " is down: bring it up with: sudo ip link set " + interface + " up";
    std::string detail = m;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    return "cannot open " + interface + (detail.empty() ? std::string() : " (" + detail + ")");
}

// Attaches and asks for the version: an adapter is there when it answers.
unsigned probe(const std::string& interface, bool* opened) {
    mdif_Detach();
    gLinkMessage.clear();
    *opened = mdif_Attach(interface.c_str(), MDIF_DEVICE_NODE);
    if (!*opened) return MDIF_NOT_ATTACHED;
    get_version_info info;
    const unsigned r = mdif_GetVersion(&info);
    if (r != 0) mdif_Detach();
    return r;
}

// The hardware type of an interface as the kernel reports it in this
// process's network namespace.
bool isEthernet(const char* name) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const bool ethernet = ioctl(fd, SIOCGIFHWADDR, &request) == 0 && request.ifr_hwaddr.sa_family == ARPHRD_ETHER;
    ::close(fd);
    return ethernet;
}

}  // namespace

std::vector<std::string> ethernetInterfaces(std::string* error) {
    std::vector<std::string> names;
    pcap_if_t* all = nullptr;
    char err[PCAP_ERRBUF_SIZE] = {};
    if (pcap_findalldevs(&all, err) != 0) {
        if (error) *error = err;
        return names;
    }
    for (pcap_if_t* d = all; d; d = d->next) {
        if (d->flags & PCAP_IF_LOOPBACK) continue;
        if (isEthernet(d->name)) names.emplace_back(d->name);
    }
    pcap_freealldevs(all);
    return names;
}

std::string explainResult(const std::string& interface, unsigned result) {
    if (result == MDIF_UNKNOWN)
        return "the adapter's answer was cut short (on " + interface + "): it ended before the data it announces";
    if (result == MDIF_NOT_ATTACHED)
        return "the link to " + interface + " was lost: the interface went away or stopped capturing";
    if (result == MDIF_TIMEOUT)
        return "no adapter answered on " + interface + ": check that the adapter is powered and cabled to it";
    if (result == MDIF_SEND_FAILED)
        return "could not send on " + interface + ": check that the interface is up (sudo ip link set " + interface +
               " up)";
    return std::string("the adapter on ") + interface + " reported " + mdif_InterpretErrorCode(MDIF_RESP_GETPARAM, result);
}

std::optional<Session> Session::open(const std::string& interface, std::string* failure) {
    mdif_Init(keepLinkMessage, noAnswer);
    if (!interface.empty()) {
        bool opened = false;
        const unsigned r = probe(interface, &opened);
        if (r == 0) return Session(interface);
        *failure = opened ? explainResult(interface, r) : explainOpenFailure(interface);
        return std::nullopt;
    }

    std::string error;
    const auto candidates = ethernetInterfaces(&error);
    if (candidates.empty()) {
        *failure = error.empty() ? "no Ethernet interface found: cable the adapter to this machine, or name one with "
                                   "--interface"
                                 : "cannot list interfaces: " + error;
        return std::nullopt;
    }
    std::string tried;
    std::string firstOpenFailure;
    std::string firstAnswerFailure;  // something answered, but not as an adapter should
    for (const auto& name : candidates) {
        bool opened = false;
        const unsigned r = probe(name, &opened);
        if (r == 0) return Session(name);
        if (!opened && firstOpenFailure.empty()) firstOpenFailure = explainOpenFailure(name);
        if (opened && r != MDIF_TIMEOUT && firstAnswerFailure.empty()) firstAnswerFailure = explainResult(name, r);
        tried += (tried.empty() ? "" : ", ") + name;
    }
    if (!firstOpenFailure.empty() && firstOpenFailure.find("permission") != std::string::npos)
        *failure = firstOpenFailure;
    else if (!firstAnswerFailure.empty())
        *failure = firstAnswerFailure;
    else
        *failure = "no adapter answered on any Ethernet interface (tried " + tried +
                   "): check the cable and power, or name the interface with --interface";
    return std::nullopt;
}

Session::~Session() {
    if (!interface_.empty()) mdif_Detach();
}

}  // namespace coaxctl
