// How long the Network page holds the window for one read of a 16-node
// network of the simulated adapter (the MAC-control read, 16 full-mesh
// reads, the heat map and the chart brought up to date): with one sample in
// the chart, and with the chart full (10 minutes of samples, 300 per node).
// Goal: under 50 ms each, so that the 2 s reads never make the window late
// to answer.
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "coaxsim/simulator.hpp"
#include "devlink/mdif.h"
#include "dialogs.hpp"
#include "main_window.hpp"
#include "pages/network_page.hpp"
#include "raw_pingpong.hpp"
#include "virtual_cable.hpp"

namespace {

constexpr int kRounds = 50;

struct Figures {
    double medianUs = 0;
    double worstUs = 0;
};

// Selections of the Network node; each is one read and one update of both
// views, as a 2 s read is, plus the page's texts.
Figures measure(coaxconsole::MainWindow& form) {
    std::vector<double> samples;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        form.selectNode(QStringLiteral("network"));
        form.waitUntilIdle();  // the read on the window's worker, and its values shown
        QApplication::processEvents();  // the repaint the read asked for
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    return {coaxbench::median(samples), *std::max_element(samples.begin(), samples.end())};
}

void print(const char* condition, const Figures& f, std::size_t points) {
    std::printf("%s (%zu points in the chart)\n", condition, points);
    std::printf("  read and show, median                %10.1f us  (goal < 50 ms)\n", f.medianUs);
    std::printf("  read and show, longest of %d         %10.1f us  (goal < 50 ms)\n", kRounds, f.worstUs);
}

std::size_t points(const coaxconsole::NetworkPage& page) {
    std::size_t n = 0;
    for (const auto& line : page.history().lines()) n += line.points.size();
    return n;
}

}  // namespace

int main(int argc, char* argv[]) {
    coaxtest::enterPrivateNetns();
    if (!coaxtest::inPrivateNetns()) {
        std::fprintf(stderr, "bench_coaxconsole_network: %s (run as root)\n", coaxtest::netnsProblem().c_str());
        return 1;
    }
    std::string why;
    auto cable = coaxtest::VirtualCable::create("bn", &why);
    if (!cable) {
        std::fprintf(stderr, "bench_coaxconsole_network: no virtual cable: %s\n", why.c_str());
        return 1;
    }
    coaxsim::Simulator sim(cable->adapterEnd(), 0xfc, coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed));
    if (!sim.start(&why)) {
        std::fprintf(stderr, "bench_coaxconsole_network: simulator: %s\n", why.c_str());
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    coaxconsole::MessageBox::setTestMode(true);
    coaxconsole::MainWindow::Options options;
    options.translationsDir = QStringLiteral(COAXCONSOLE_QM_DIR);
    coaxconsole::MainWindow form(options);
    form.show();
    form.selectNode(QStringLiteral("deviceStatus"));
    form.waitUntilIdle();
    if (form.currentInterface() < 0) {
        std::fprintf(stderr, "bench_coaxconsole_network: no attach\n");
        return 1;
    }
    coaxconsole::NetworkPage& page = *form.networkPage();
    form.selectNode(QStringLiteral("network"));
    form.waitUntilIdle();
    if (page.grid().size() != 16) {
        std::fprintf(stderr, "bench_coaxconsole_network: the heat map was not filled\n");
        return 1;
    }
    const Figures first = measure(form);
    const std::size_t firstPoints = points(page);
    // fill the chart: a 2 s read for 10 minutes is 300 samples per node
    while (points(page) < 300 * 15) {
        form.selectNode(QStringLiteral("network"));
        form.waitUntilIdle();
    }
    const Figures full = measure(form);
    const std::size_t fullPoints = points(page);
    mdif_Detach();
    sim.stop();

    std::printf("Network page of a 16-node mixed network, window shown offscreen (%d reads each)\n", kRounds);
    print("chart nearly empty:", first, firstPoints);
    print("chart full:", full, fullPoints);
    return 0;
}
