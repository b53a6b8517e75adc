// Time from selecting the MoCA rates node to the filled node list, for a
// 16-node network of the simulated adapter, beside the raw round-trip floor
// times the number of exchanges the page makes. Goal: within 3x of that
// floor and under 100 ms. Measured twice: as the scheduler places the
// threads, and with every thread of the process on one processor (see
// pinProcessToOneProcessor), where neither side pays for wake-ups across
// processors.
#include <QApplication>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "coaxsim/simulator.hpp"
#include "devlink/mdif.h"
#include "dialogs.hpp"
#include "main_window.hpp"
#include "pause.hpp"
#include "raw_pingpong.hpp"
#include "virtual_cable.hpp"

namespace {

constexpr int kRounds = 100;

// The page's library calls without the window: the share of the page itself.
std::vector<double> pageCalls() {
    std::vector<double> samples;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        get_mac_ctrl mac{};
        mdif_GetMacControl(&mac);
        alignas(get_fmr2) unsigned char fmr[652];
        for (std::uint32_t n = 0; n < mac.node_count && n < 16; ++n)
            mdif_GetFullMeshRate(1u << n, reinterpret_cast<get_fmr2*>(fmr), sizeof fmr);
        adapterops::pauseMilliseconds(1);
        get_moca_phy phy{};
        mdif_ReadPHYRate(&phy);
        const auto t1 = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return samples;
}

struct Figures {
    double pageUs = 0;
    double pauseUs = 0;
    double floorUs = 0;
    std::size_t exchanges = 0;
    std::size_t floorRounds = 0;
};

// kRounds selections of the rates node; after each, as many raw round trips
// as the page made exchanges, and one 1 ms pause as the page makes it, so
// all are taken in the same state of the machine.
std::optional<Figures> measure(coaxconsole::MainWindow& form, coaxsim::Simulator& sim, coaxbench::RawPingPong& floor) {
    auto* list = form.findChild<QTableWidget*>(QStringLiteral("ratesList"));
    std::vector<double> samples, floorSamples, pauses;
    Figures f;
    for (int i = 0; i < kRounds; ++i) {
        sim.clearRequests();
        list->item(14, 4)->setText(QString());
        const auto t0 = std::chrono::steady_clock::now();
        form.selectNode(QStringLiteral("mocaRates"));
        form.waitUntilIdle();  // read on the window's worker, the list filled on the window thread
        const auto t1 = std::chrono::steady_clock::now();
        if (list->item(14, 0)->text() != QStringLiteral("15") || list->item(14, 4)->text().isEmpty()) {
            std::fprintf(stderr, "bench_coaxconsole_rates: the list was not filled\n");
            return std::nullopt;
        }
        f.exchanges = sim.requests().size();
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        const auto raw = floor.rounds(f.exchanges);
        floorSamples.insert(floorSamples.end(), raw.begin(), raw.end());
        const auto p0 = std::chrono::steady_clock::now();
        adapterops::pauseMilliseconds(1);
        pauses.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - p0).count());
        form.selectNode(QStringLiteral("deviceStatus"));
        form.waitUntilIdle();
    }
    f.pageUs = coaxbench::median(samples);
    f.pauseUs = coaxbench::median(pauses);
    f.floorUs = coaxbench::median(floorSamples);
    f.floorRounds = floorSamples.size();
    return f;
}

void print(const char* condition, const Figures& f) {
    std::printf("%s\n", condition);
    std::printf("  selection to filled list            %10.1f us  (%zu exchanges, %d rounds)\n", f.pageUs, f.exchanges,
                kRounds);
    std::printf("  of which the 1 ms pause, about      %10.1f us\n", f.pauseUs);
    coaxbench::printBesideFloor(f.pageUs, f.exchanges, f.floorUs, f.floorRounds, "page / floor",
                                "goal <= 3.00; goal page < 100 ms");
    // The pause is the adapter's, not the page's: what is left of the page
    // is compared with the exchanges alone.
    std::printf("  (page - pause) / (floor x exchanges) = %.2f   (goal <= 1.50)\n",
                (f.pageUs - f.pauseUs) / (f.floorUs * static_cast<double>(f.exchanges)));
}

}  // namespace

int main(int argc, char* argv[]) {
    coaxtest::enterPrivateNetns();
    if (!coaxtest::inPrivateNetns()) {
        std::fprintf(stderr, "bench_coaxconsole_rates: %s (run as root)\n", coaxtest::netnsProblem().c_str());
        return 1;
    }
    std::string why;
    auto cable = coaxtest::VirtualCable::create("bc", &why);
    if (!cable) {
        std::fprintf(stderr, "bench_coaxconsole_rates: no virtual cable: %s\n", why.c_str());
        return 1;
    }
    // The exchanges that dominate are link-profile reads: 40-byte request,
    // answer with a 436-byte profile. Floor samples are taken between the
    // page's rounds, so both see the machine alike.
    coaxbench::RawPingPong floor(cable->hostEnd(), cable->adapterEnd(), 40, 476);
    if (!floor.ok()) return 1;

    coaxsim::Simulator sim(cable->adapterEnd(), 0xfc, coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed));
    if (!sim.start(&why)) {
        std::fprintf(stderr, "bench_coaxconsole_rates: simulator: %s\n", why.c_str());
        return 1;
    }
    mdif_Init(nullptr, nullptr);
    if (!mdif_Attach(cable->hostEnd().c_str(), MDIF_DEVICE_NODE)) {
        std::fprintf(stderr, "bench_coaxconsole_rates: cannot attach\n");
        return 1;
    }
    const double callsBefore = coaxbench::median(pageCalls());
    mdif_Detach();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    coaxconsole::MessageBox::setTestMode(true);
    coaxconsole::MainWindow::Options options;
    options.translationsDir = QStringLiteral(COAXCONSOLE_QM_DIR);
    coaxconsole::MainWindow form(options);
    form.waitUntilIdle();
    form.selectNode(QStringLiteral("deviceStatus"));
    form.waitUntilIdle();
    if (form.currentInterface() < 0) {
        std::fprintf(stderr, "bench_coaxconsole_rates: no attach\n");
        return 1;
    }
    const auto scheduled = measure(form, sim, floor);
    const double callsAfter = coaxbench::median(pageCalls());
    std::optional<Figures> pinned;
    if (scheduled && coaxbench::pinProcessToOneProcessor()) pinned = measure(form, sim, floor);
    mdif_Detach();
    sim.stop();
    if (!scheduled || !pinned) return 1;

    std::printf("MoCA rates page of a 16-node mixed network (medians)\n");
    std::printf("  its library calls, no window yet    %10.1f us  (1 ms pause included)\n", callsBefore);
    std::printf("  its library calls, window open      %10.1f us\n", callsAfter);
    print("threads where the scheduler puts them:", *scheduled);
    print("every thread on one processor:", *pinned);
    return 0;
}
