#include "session.hpp"

#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "adapterops.hpp"
#include "interfaces.hpp"
#include "devlink/mdif.h"
#include "discover.hpp"

namespace coaxctl {
namespace {

// What the library had to say about the last failed attach.
std::string gLinkMessage;
void keepLinkMessage(const char* text) { gLinkMessage = text ? text : ""; }

bool contains(std::string haystack, std::string needle) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    return lower(std::move(haystack)).find(lower(std::move(needle))) != std::string::npos;
}

// Attaches and asks for the version: an adapter is there when it answers.
unsigned probe(const std::string& interface, bool* opened) {
    gLinkMessage.clear();
    *opened = adapterops::attach(interface);
    if (!*opened) return MDIF_NOT_ATTACHED;
    get_version_info info;
    const unsigned r = adapterops::readVersion(info);
    if (r != 0) adapterops::detach();
    return r;
}

Failure interfaceDown(const std::string& interface) {
    return {"interface " + interface + " is down", "bring it up with: sudo ip link set " + interface + " up", true};
}

}  // namespace

std::string captureGrantCommand() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return adapterops::captureGrantCommand(n > 0 ? std::string(path, static_cast<std::size_t>(n))
                                                 : std::string("/usr/bin/coaxctl"));
}

Failure explainOpenFailure(const std::string& interface, const std::string& m) {
    if (contains(m, "permission") || contains(m, "not permitted"))
        return {"no permission to capture on " + interface,
                "run as root, or grant the right once with: " + captureGrantCommand()};
    if (contains(m, "no such device"))
        return {"there is no network interface named '" + interface + "'", "list them with: ip -br link"};
    if (contains(m, "not up")) return interfaceDown(interface);
    std::string detail = m;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    return {"cannot open " + interface + (detail.empty() ? std::string() : " (" + detail + ")"),
            "check the interface with: coaxctl doctor --interface " + interface};
}

Failure explainResult(const std::string& interface, unsigned result) {
    // An interface taken down ends a wait at once (the capture fails) and
    // refuses sends: that is what the user must hear, not the failure's kind.
    if (result == MDIF_NOT_ATTACHED || result == MDIF_TIMEOUT || result == MDIF_SEND_FAILED) {
        const auto flags = adapterops::interfaceFlags(interface);
        if (flags && !(*flags & IFF_UP)) return interfaceDown(interface);
    }
    if (result == MDIF_UNKNOWN)
        return {"the adapter's answer was cut short (on " + interface + "): it ended before the data it announces",
                "check the cable; if it persists, the adapter's firmware sends short answers"};
    if (result == MDIF_NOT_ATTACHED)
        return {"the link to " + interface + " was lost", "the interface went away or stopped capturing", true};
    if (result == MDIF_TIMEOUT)
        return {"no adapter answered on " + interface, "check that the adapter is powered and cabled to it", true};
    if (result == MDIF_SEND_FAILED)
        return {"could not send on " + interface,
                "check that the interface is up (sudo ip link set " + interface + " up)", true};
    // NotAvailable: the adapter has nothing to report, most often for want of a coax link.
    constexpr unsigned kNotAvailable = 0xfffffffcu;
    return {std::string("the adapter on ") + interface + " refused with status " +
                adapterops::resultText(MDIF_RESP_GETPARAM, result),
            result == kNotAvailable ? "it has nothing to report yet, most often because its coax link is down: see "
                                      "coaxctl status --interface " + interface
                                    : "check the adapter with: coaxctl doctor --interface " + interface};
}

std::optional<std::string> findInterface(const std::string& interface, Failure* failure) {
    if (!interface.empty()) return interface;
    const Search search = adapterops::findAdapters();
    std::vector<std::string> running;
    for (const auto& a : search.adapters)
        if (!a.bootRom) running.push_back(a.interface);
    if (running.empty()) {
        *failure = explainEmptySearch(search);
        return std::nullopt;
    }
    if (running.size() > 1) {
        std::string list;
        for (const auto& n : running) list += (list.empty() ? "" : ", ") + n;
        *failure = {"adapters answer on " + list, "name one with --interface"};
        return std::nullopt;
    }
    return running.front();
}

void initDeviceLink() { adapterops::initDefaultLink(keepLinkMessage); }

std::optional<Session> Session::open(const std::string& interface, Failure* failure) {
    initDeviceLink();
    const auto found = findInterface(interface, failure);
    if (!found) return std::nullopt;
    const std::string name = *found;
    bool opened = false;
    const unsigned r = probe(name, &opened);
    if (r == 0) return Session(name);
    *failure = opened ? explainResult(name, r) : explainOpenFailure(name, gLinkMessage);
    if (r == MDIF_TIMEOUT && !interface.empty()) {
        // Silence may be a boot ROM waiting for a download: it is heard, not asked.
        const Search heard = adapterops::findAdapters({name}, SearchLimits{std::chrono::milliseconds(600), {}, {}});
        for (const auto& a : heard.adapters)
            if (a.bootRom) *failure = explainEmptySearch(heard);
    }
    return std::nullopt;
}

Session::~Session() {
    if (!interface_.empty()) adapterops::detach();
}

}  // namespace coaxctl
