#include "discover.hpp"

#include <algorithm>
#include <map>
#include <thread>

#include "adapterops.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "coax/status_text.hpp"
#include "devlink/mdif.h"
#include "raw_link.hpp"
#include "session.hpp"

namespace coaxctl {
namespace mgmt = coax::mgmt;
using Clock = std::chrono::steady_clock;

namespace {

// Every frame for the host's address: answers and boot-ROM Requests alike.
const std::string kFilter = "ether dst " + mgmt::nodeMacText(mgmt::kHostNode);

}  // namespace

Search searchAdapters(const SearchLimits& limits) {
    Search s;
    const auto names = ethernetInterfaces(&s.listError);
    if (!s.listError.empty()) return s;
    s = searchAdapters(names, limits);
    return s;
}

Search searchAdapters(const std::vector<std::string>& interfaces, const SearchLimits& limits) {
    Search s;
    s.interfaces = interfaces;
    struct Asked {
        std::unique_ptr<RawCapture> capture;
        FoundAdapter adapter;
        bool running = false, block = false, bootRom = false, lost = false, told = false;
        std::optional<InterfaceProblem> problem;  // the first thing that went wrong
        unsigned stray = 0;
    };
    std::vector<Asked> asked(interfaces.size());
    // Opened side by side: setting up a capture waits on the kernel for
    // some milliseconds, and those waits overlap.
    std::vector<std::thread> openers;
    for (std::size_t i = 0; i < interfaces.size(); ++i)
        openers.emplace_back([&asked, &interfaces, i] {
            std::string error;
            asked[i].adapter.interface = interfaces[i];
            asked[i].capture = RawCapture::open(interfaces[i], kFilter, &error);
            if (!asked[i].capture)
                asked[i].problem = InterfaceProblem{InterfaceProblem::CannotOpen, interfaces[i], error};
        });
    for (std::thread& t : openers) t.join();
    // Every request goes out before any answer is waited for.
    const auto sent = Clock::now();
    for (Asked& a : asked) {
        if (!a.capture) continue;
        if (!a.capture->send(probeRequest(mgmt::op::Version, 1)) ||
            !a.capture->send(probeRequest(mgmt::op::EnableParams, 2)))
            a.problem = InterfaceProblem{InterfaceProblem::CannotSend, a.adapter.interface, ""};
    }
    auto done = [](const Asked& a) { return !a.capture || a.lost || a.bootRom || (a.running && a.block); };
    auto end = sent + limits.limit;
    bool answered = false;
    std::vector<std::uint8_t> frame;
    for (;;) {
        std::vector<RawCapture*> waiting;
        for (Asked& a : asked)
            if (!done(a)) waiting.push_back(a.capture.get());
        if (waiting.empty()) break;
        const auto now = Clock::now();
        if (now >= end) break;
        RawCapture::waitAny(
            waiting, std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + std::chrono::milliseconds(1));
        for (Asked& a : asked) {
            if (!a.capture || a.lost) continue;
            for (;;) {
                std::string error;
                const auto got = a.capture->next(frame, &error);
                if (got == RawCapture::Read::None) break;
                if (got == RawCapture::Read::Error) {
                    a.lost = true;
                    a.problem = InterfaceProblem{InterfaceProblem::Lost, a.adapter.interface, error};
                    break;
                }
                const ProbeReading r = readProbeFrame(frame);
                auto note = [&a](InterfaceProblem::Kind kind, std::string detail) {
                    if (!a.problem || a.problem->kind == InterfaceProblem::Stray)
                        a.problem = InterfaceProblem{kind, a.adapter.interface, std::move(detail)};
                };
                switch (r.kind) {
                    case ProbeReading::Version:
                        a.running = true;
                        a.adapter.node = r.node;
                        a.adapter.firmware = r.firmware;
                        break;
                    case ProbeReading::Block:
                        a.block = true;
                        a.adapter.mac = r.mac;
                        break;
                    case ProbeReading::BootRequest:
                        if (!a.running) {
                            a.bootRom = true;
                            a.adapter.node = r.node;
                        }
                        break;
                    case ProbeReading::Cut: note(InterfaceProblem::Cut, ""); break;
                    case ProbeReading::Refused:
                        note(InterfaceProblem::Refused,
                             adapterops::resultText(MDIF_RESP_GETPARAM, static_cast<std::uint32_t>(r.status)));
                        if (r.opId == mgmt::op::EnableParams) a.block = true;  // the version alone still finds it
                        break;
                    case ProbeReading::Stray:
                        ++a.stray;
                        if (!a.problem) a.problem = InterfaceProblem{InterfaceProblem::Stray, a.adapter.interface, ""};
                        break;
                    case ProbeReading::Other: break;
                }
            }
            if (done(a) && (a.running || a.bootRom) && !a.told) {
                a.told = true;
                a.adapter.bootRom = a.bootRom;
                if (limits.onFound) limits.onFound(a.adapter);
            }
            if ((a.running || a.bootRom) && !answered) {
                // The others were asked at the same moment: give them a
                // little longer than this one took, and never more than limit.
                answered = true;
                const auto now = Clock::now();
                const auto early =
                    std::max(now + std::chrono::milliseconds(30) + 2 * (now - sent), sent + limits.bootRomListen);
                end = std::min(end, early);
            }
        }
    }
    // Closed side by side too, for the same kernel waits.
    std::vector<std::thread> closers;
    for (Asked& a : asked)
        if (a.capture) closers.emplace_back([&a] { a.capture.reset(); });
    for (std::thread& t : closers) t.join();
    for (Asked& a : asked) {
        if (a.running || a.bootRom) {
            a.adapter.bootRom = a.bootRom;
            s.adapters.push_back(a.adapter);
            if (!a.told && limits.onFound) limits.onFound(a.adapter);  // its parameter block never came
        } else if (a.problem) {
            if (a.problem->kind == InterfaceProblem::Stray) a.problem->detail = std::to_string(a.stray);
            s.problems.push_back(*a.problem);
        }
    }
    return s;
}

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
    const Search search = searchAdapters(limits);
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
