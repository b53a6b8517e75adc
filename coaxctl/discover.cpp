#include "discover.hpp"

#include <net/if.h>

#include <algorithm>

#include "adapterops.hpp"
#include "interfaces.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "coax/status_text.hpp"
#include "session.hpp"

namespace coaxctl {
namespace mgmt = coax::mgmt;

Failure explainEmptySearch(const Search& s) {
    if (!s.listError.empty()) return {"cannot list the network interfaces: " + s.listError, ""};
    if (s.interfaces.empty())
        return {"no Ethernet interface found", "cable the adapter to this machine, or name one with --interface"};
    for (const auto& a : s.adapters)
        if (a.bootRom)
            return {"the adapter on " + a.interface + " waits in its boot ROM for a download",
                    "load firmware with: coaxctl upgrade --boot-rom IMAGE --interface " + a.interface};
    // The most telling problem first: an adapter that said something beats
    // silence, and permissions beat everything.
    const InterfaceProblem* best = nullptr;
    auto rank = [](InterfaceProblem::Kind k) {
        switch (k) {
            case InterfaceProblem::Cut: return 4;
            case InterfaceProblem::Refused: return 3;
            case InterfaceProblem::Stray: return 2;
            default: return 1;
        }
    };
    for (const auto& p : s.problems) {
        if (p.kind == InterfaceProblem::CannotOpen &&
            (p.detail.find("ermission") != std::string::npos || p.detail.find("not permitted") != std::string::npos))
            return {"no permission to capture on " + p.interface,
                    "run as root, or grant the right once with: " + captureGrantCommand()};
        if (!best || rank(p.kind) > rank(best->kind)) best = &p;
    }
    std::string tried;
    for (const auto& n : s.interfaces) tried += (tried.empty() ? "" : ", ") + n;
    if (best && best->kind == InterfaceProblem::Cut)
        return {
            "the adapter's answer was cut short (on " + best->interface + "): it ended before the data it announces",
            "check the cable; if it persists, the adapter's firmware sends short answers"};
    if (best && best->kind == InterfaceProblem::Refused)
        return {"the adapter on " + best->interface + " refused the version request with status " + best->detail,
                "reset the adapter"};
    if (best && best->kind == InterfaceProblem::Stray)
        return {"only stray answers on " + best->interface + " (" + best->detail +
                    " management frames that answer no request of this search)",
                "another program may be talking to the adapter; try again when it is done"};
    // An interface that is down hears nothing: name it, and how to bring it up.
    std::vector<std::string> down;
    for (const auto& n : s.interfaces)
        if (const auto flags = adapterops::interfaceFlags(n); flags && !(*flags & IFF_UP)) down.push_back(n);
    if (!down.empty()) {
        std::string names, up;
        for (const auto& n : down) {
            names += (names.empty() ? "" : ", ") + n;
            up += (up.empty() ? "" : "; ") + std::string("sudo ip link set ") + n + " up";
        }
        return {"no adapter answered on any Ethernet interface (tried " + tried + "; " + names +
                    (down.size() == 1 ? " is" : " are") + " down)",
                "bring it up with: " + up, true};
    }
    return {"no adapter answered on any Ethernet interface (tried " + tried + ")",
            "check the cable and power, or name the interface with --interface", true};
}

int runDiscover(const Options& options) {
    const std::string bootHint = "load firmware with: coaxctl upgrade --boot-rom IMAGE --interface ";
    SearchLimits limits;
    // Two boot-ROM Request periods and a margin: every boot ROM is heard,
    // even by a slow machine.
    limits.bootRomListen = std::chrono::milliseconds(550);
    // As text, each adapter is shown as soon as it is known.
    bool headed = false;
    if (!options.json)
        limits.onFound = [&headed](const FoundAdapter& a) {
            if (!headed) std::fprintf(out(), "%-16s %-9s %-17s %s\n", "INTERFACE", "STATE", "MAC", "FIRMWARE");
            headed = true;
            std::fprintf(out(), "%-16s %-9s %-17s %s\n", a.interface.c_str(), a.bootRom ? "boot-rom" : "running",
                         a.mac ? mgmt::macText(*a.mac).c_str() : "-",
                         a.firmware ? coax::firmwareVersionText(*a.firmware).c_str() : "-");
            std::fflush(out());
        };
    const Search search = adapterops::findAdapters(limits);
    if (options.json) {
        Json list = Json::array();
        for (const auto& a : search.adapters)
            list.push_back({{"interface", a.interface},
                            {"state", a.bootRom ? "boot-rom" : "running"},
                            {"address", mgmt::nodeMacText(a.node)},
                            {"mac", a.mac ? Json(mgmt::macText(*a.mac)) : Json(nullptr)},
                            {"firmware", a.firmware ? Json(coax::firmwareVersionText(*a.firmware)) : Json(nullptr)},
                            {"hint", a.bootRom ? Json(bootHint + a.interface) : Json(nullptr)}});
        printJson({{"interfaces", search.interfaces}, {"adapters", list}});
    } else {
        for (const auto& a : search.adapters)
            if (a.bootRom)
                std::fprintf(out(), "\nThe adapter on %s waits in its boot ROM; %s%s\n", a.interface.c_str(),
                             bootHint.c_str(), a.interface.c_str());
    }
    if (search.adapters.empty()) return fail(explainEmptySearch(search));
    return kExitOk;
}

}  // namespace coaxctl
