// coaxctl doctor: what stands between this machine and the adapter, one
// check per line with its fix.
#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "adapterops.hpp"
#include "interfaces.hpp"
#include "coax/mgmt_frame.hpp"
#include "coax/status_text.hpp"
#include "coax_link.hpp"
#include "commands.hpp"
#include "devlink/mdif.h"
#include "discover.hpp"
#include "session.hpp"

namespace coaxctl {
namespace {

struct Check {
    explicit Check(std::string n, bool isOk = false, std::string d = "", std::string f = "")
        : name(std::move(n)),
          ok(isOk),
          detail(std::move(d)),
          fix(std::move(f)) {}
    std::string name;  // stable key for --json
    bool ok = false;
    std::string detail;
    std::string fix;  // empty when ok or when there is nothing to do
    bool needed = true;  // false: a note that never fails the run
};

std::string readFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Tried, not read from the capability bits: a capture needs a packet
// socket, and whatever lets the process open one (root, CAP_NET_RAW) is
// enough; without one, the capture helper serves a user who may run it.
Check permissions() {
    Check c{"permissions"};
    std::string why;
    const adapterops::CaptureAccess access = adapterops::captureAccess(&why);
    c.ok = access != adapterops::CaptureAccess::None;
    if (access == adapterops::CaptureAccess::Own) {
        c.detail = geteuid() == 0 ? "running as root" : "this program may capture (it opened a packet socket)";
    } else if (access == adapterops::CaptureAccess::Helper) {
        c.detail = "this program captures through the capture helper " + adapterops::captureHelperPath() +
                   ", which this user may run";
    } else {
        c.detail = "no permission to capture: a packet socket cannot be opened (" + why + ")";
        c.fix = "run as root, or grant the right once with: " + captureGrantCommand();
    }
    return c;
}

// Processes with a packet socket on the interface (or on every interface),
// from /proc/net/packet and the sockets each process holds.
std::vector<std::string> captureHolders(const std::string& interface) {
    const unsigned index = if_nametoindex(interface.c_str());
    std::set<std::string> inodes;
    std::ifstream packet("/proc/net/packet");
    std::string line;
    std::getline(packet, line);  // the header
    while (std::getline(packet, line)) {
        std::istringstream fields(line);
        std::string sk, refCnt, type, proto, iface, r, rmem, user, inode;
        if (!(fields >> sk >> refCnt >> type >> proto >> iface >> r >> rmem >> user >> inode)) continue;
        const unsigned long on = std::stoul(iface);
        if (on == index || on == 0) inodes.insert(inode);
    }
    std::vector<std::string> holders;
    DIR* proc = opendir("/proc");
    if (!proc) return holders;
    const std::string self = std::to_string(getpid());
    while (dirent* e = readdir(proc)) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds) continue;
        bool holds = false;
        while (dirent* f = readdir(fds)) {
            char target[64] = {};
            const ssize_t n = readlink((fdDir + "/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string link(target, static_cast<std::size_t>(n));
            if (link.rfind("socket:[", 0) == 0 && inodes.count(link.substr(8, link.size() - 9))) holds = true;
        }
        closedir(fds);
        if (holds) holders.push_back(readFirstLine("/proc/" + pid + "/comm") + " (pid " + pid + ")");
    }
    closedir(proc);
    return holders;
}

// The interface's flags as this network namespace sees them (sysfs may
// belong to another namespace).
// The bridge or bond that holds the interface (IFLA_MASTER), empty when none.
std::string masterOf(const std::string& name) {
    const unsigned index = if_nametoindex(name.c_str());
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0 || index == 0) {
        if (fd >= 0) ::close(fd);
        return {};
    }
    timeval bound{1, 0};  // the kernel answers at once; never wait for ever
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.info.ifi_family = AF_UNSPEC;
    request.info.ifi_index = static_cast<int>(index);
    std::string master;
    alignas(nlmsghdr) char answer[8192];
    if (send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request)) {
        const ssize_t n = recv(fd, answer, sizeof answer, 0);
        const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == RTM_NEWLINK) {
            const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
            int left = static_cast<int>(IFLA_PAYLOAD(h));
            for (const rtattr* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
                if (a->rta_type != IFLA_MASTER || RTA_PAYLOAD(a) < sizeof(std::uint32_t)) continue;
                std::uint32_t masterIndex = 0;
                std::memcpy(&masterIndex, RTA_DATA(a), sizeof masterIndex);
                char text[IF_NAMESIZE] = {};
                master = if_indextoname(masterIndex, text) ? text : std::to_string(masterIndex);
            }
        }
    }
    ::close(fd);
    return master;
}

std::vector<Check> interfaceChecks(const std::string& name) {
    std::vector<Check> checks;
    Check exists{"interface_exists"};
    exists.ok = if_nametoindex(name.c_str()) != 0;
    exists.detail = exists.ok ? "interface " + name + " exists" : "there is no network interface named '" + name + "'";
    if (!exists.ok) exists.fix = "list them with: ip -br link";
    checks.push_back(exists);
    if (!exists.ok) return checks;

    const unsigned flags = adapterops::interfaceFlags(name).value_or(0);
    Check up{"interface_up"};
    up.ok = flags & IFF_UP;
    up.detail = name + (up.ok ? " is up" : " is down");
    if (!up.ok) up.fix = "bring it up with: sudo ip link set " + name + " up";
    checks.push_back(up);

    Check carrier{"carrier"};
    carrier.ok = up.ok && (flags & IFF_RUNNING);
    carrier.detail = carrier.ok ? name + " has a carrier (the cable is in)" : name + " has no carrier";
    if (!carrier.ok)
        carrier.fix = up.ok ? "check the cable to the adapter and the adapter's power" : "bring it up first";
    checks.push_back(carrier);

    Check free{"not_enslaved"};
    const std::string masterName = masterOf(name);
    free.ok = masterName.empty();
    if (free.ok) {
        free.detail = name + " is not part of a bridge or bond";
    } else {
        free.detail = name + " is enslaved to " + masterName + ": it takes the adapter's frames";
        free.fix = "take it out with: sudo ip link set " + name + " nomaster (or use the adapter through another port)";
    }
    checks.push_back(free);

    Check others{"other_captures", true};
    others.needed = false;
    const auto holders = captureHolders(name);
    if (holders.empty()) {
        others.detail = "no other program captures on " + name;
    } else {
        std::string list;
        for (const auto& h : holders) list += (list.empty() ? "" : ", ") + h;
        others.detail = "other programs capture on " + name + " too (not a problem): " + list;
    }
    checks.push_back(others);
    return checks;
}

// The adapter's coax link, from its MAC-control record; none when the record
// cannot be read (the adapter check says why).
std::optional<Check> coaxLinkCheck(const std::string& name) {
    Failure failure;
    auto session = Session::open(name, &failure);
    if (!session) return std::nullopt;
    get_mac_ctrl mac;
    if (adapterops::readMacControl(mac) != 0) return std::nullopt;
    Check c{"coax_link", mac.link_status != 0};
    if (c.ok) {
        c.detail = "the adapter on " + name + " has a coax link: node " + std::to_string(mac.my_node_id) + " of " +
                   std::to_string(mac.node_count);
    } else {
        c.detail = "the adapter on " + name + " has no coax link";
        c.fix = coaxLinkDownHint(name);
    }
    return c;
}

Check adapterCheck(const std::string& name) {
    Check c{"adapter"};
    const Search search = adapterops::findAdapters(
        {name}, SearchLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(550), {}});
    for (const auto& a : search.adapters) {
        if (a.bootRom) {
            c.detail = "a boot ROM at " + coax::mgmt::nodeMacText(a.node) + " asks for a download on " + name;
            c.fix = "load firmware with: coaxctl upgrade --boot-rom IMAGE --interface " + name;
            return c;
        }
        c.ok = true;
        c.detail = "an adapter answers at " + coax::mgmt::nodeMacText(a.node) + " on " + name;
        if (a.firmware) c.detail += ", firmware " + coax::firmwareVersionText(*a.firmware);
        // Its node on the coax network, from the management link.
        Failure failure;
        if (auto session = Session::open(name, &failure)) {
            get_mac_ctrl mac;
            if (adapterops::readMacControl(mac) == 0)
                c.detail += ", node " + std::to_string(mac.my_node_id) + " of " + std::to_string(mac.node_count) +
                            (mac.link_status ? "" : " (no coax link)");
        }
        return c;
    }
    const Failure why = explainEmptySearch(search);
    c.detail = why.error;
    c.fix = why.hint.empty() ? "check that the adapter is powered and cabled to " + name : why.hint;
    return c;
}

}  // namespace

int runDoctor(const Options& options) {
    std::vector<Check> checks;
    checks.push_back(permissions());
    const bool canCapture = checks.back().ok;
    std::vector<std::string> names;
    if (!options.interface.empty()) {
        names.push_back(options.interface);
    } else if (canCapture) {
        // The interfaces where an adapter is found; all of them when none is.
        const Search search = adapterops::findAdapters();
        for (const auto& a : search.adapters) names.push_back(a.interface);
        if (names.empty()) names = search.interfaces;
        if (names.empty()) {
            checks.push_back(Check{"interface_exists", false, "no Ethernet interface found",
                                   "cable the adapter to this machine, or name the interface with --interface"});
        }
    }
    for (const auto& name : names) {
        auto more = interfaceChecks(name);
        const bool usable = more.size() > 1 && more[1].ok;
        const std::size_t first = checks.size();
        checks.insert(checks.end(), more.begin(), more.end());
        if (!canCapture || !usable) continue;
        checks.push_back(adapterCheck(name));
        const bool answers = checks.back().ok;
        // In a bridge the adapter may still answer through the port, or the
        // bridge may take what it sends: say which, where the bridge is named.
        for (std::size_t i = first; i < checks.size(); ++i)
            if (checks[i].name == "not_enslaved" && !checks[i].ok)
                checks[i].detail +=
                    answers ? "; the adapter still answers on " + name : "; no adapter answers on " + name;
        if (!answers) continue;
        if (auto link = coaxLinkCheck(name)) checks.push_back(*link);
    }

    bool allOk = true;
    for (const Check& c : checks) allOk = allOk && (c.ok || !c.needed);
    if (options.json) {
        Json list = Json::array();
        for (const Check& c : checks)
            list.push_back({{"check", c.name},
                            {"ok", c.ok},
                            {"detail", c.detail},
                            {"fix", c.fix.empty() ? Json(nullptr) : Json(c.fix)}});
        printJson({{"ok", allOk}, {"interfaces", names}, {"checks", list}});
    } else {
        for (const Check& c : checks)
            std::fprintf(out(), "%s %s%s%s\n", c.ok ? "\u2713" : "\u2717", c.detail.c_str(), c.fix.empty() ? "" : ": ",
                         c.fix.c_str());
        if (!canCapture) std::fprintf(out(), "  (the interface and adapter checks need the permission above)\n");
    }
    return allOk ? kExitOk : kExitFailure;
}

}  // namespace coaxctl
