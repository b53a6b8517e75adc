// How long Coax Console's window thread is held, the way a desktop finds
// out: a 5 ms timer on the window thread, whose longest lateness is the
// longest time the window could not have answered the window manager's ping.
// Three cases against the simulated adapter, offscreen:
//   1. no adapter: its cable and six idle Ethernet interfaces; a page is
//      selected (the interface search);
//   2. an attached adapter stops answering; a page is selected;
//   3. a 16-node network; the MoCA Rates page is selected.
// Goal: 50 ms or less in each. Beside each figure: what the same case held
// when it was first measured (8.8 s or more, 1.0 s, 25 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coaxsim/simulator.hpp"
#include "dialogs.hpp"
#include "main_window.hpp"
#include "virtual_cable.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kTickMs = 5;

// Runs the event loop for `span` with `drive` queued at its start; returns
// the longest lateness of the tick, in ms.
double longestHeld(const std::function<void()>& drive, std::chrono::milliseconds span) {
    QElapsedTimer clock;
    qint64 last = -1;
    double worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) worst = std::max(worst, (now - last) / 1e6 - kTickMs);
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(span.count()), &loop, &QEventLoop::quit);
    clock.start();
    tick.start();
    QTimer::singleShot(20, drive);
    loop.exec();
    return worst;
}

std::unique_ptr<coaxconsole::MainWindow> openWindow() {
    coaxconsole::MainWindow::Options options;
    options.translationsDir = QStringLiteral(COAXCONSOLE_QM_DIR);
    options.mayCapture = [] { return true; };
    auto form = std::make_unique<coaxconsole::MainWindow>(options);
    form->show();
    QApplication::processEvents();
    return form;
}

// A selection as a click makes it; a name the tree does not have ends the
// run, as its figure would mean nothing.
void select(coaxconsole::MainWindow& form, const char* node) {
    if (!form.selectNode(QString::fromLatin1(node))) {
        std::fprintf(stderr, "bench_coaxconsole_responsiveness: no page %s\n", node);
        std::exit(1);
    }
}

void print(const char* what, double heldMs, const char* first) {
    std::printf("  %-58s %9.1f ms   (goal <= 50 ms; first measured: %s)\n", what, heldMs, first);
}

}  // namespace

int main(int argc, char* argv[]) {
    coaxtest::enterPrivateNetns();
    if (!coaxtest::inPrivateNetns()) {
        std::fprintf(stderr, "bench_coaxconsole_responsiveness: %s (run as root)\n", coaxtest::netnsProblem().c_str());
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    coaxconsole::MessageBox::setTestMode(true);
    std::string why;
    std::printf("Coax Console: longest time the window thread was held\n");

    {
        // 1. The adapter's cable and six idle interfaces, nobody answering.
        std::vector<std::unique_ptr<coaxtest::VirtualCable>> cables;
        for (const char* prefix : {"ra", "rb", "rc", "rd", "re", "rf", "rg"}) {
            cables.push_back(coaxtest::VirtualCable::create(prefix, &why));
            if (!cables.back()) {
                std::fprintf(stderr, "bench_coaxconsole_responsiveness: no virtual cable: %s\n", why.c_str());
                return 1;
            }
        }
        auto form = openWindow();
        const double held = longestHeld([&] { select(*form, "deviceStatus"); }, 2s);
        print("no adapter, 7 interfaces: a page selected (the search)", held, "8.8 s or more");
    }
    auto cable = coaxtest::VirtualCable::create("rs", &why);
    if (!cable) {
        std::fprintf(stderr, "bench_coaxconsole_responsiveness: no virtual cable: %s\n", why.c_str());
        return 1;
    }
    {
        // 2. Found, then silent.
        coaxsim::Simulator sim(cable->adapterEnd(), 0xfc, coaxsim::makeScenario(3));
        if (!sim.start(&why)) {
            std::fprintf(stderr, "bench_coaxconsole_responsiveness: simulator: %s\n", why.c_str());
            return 1;
        }
        auto form = openWindow();
        select(*form, "deviceStatus");
        if (form->currentInterface() < 0) {
            std::fprintf(stderr, "bench_coaxconsole_responsiveness: the window found no adapter\n");
            return 1;
        }
        sim.setResponseDelay(60s);
        const double held = longestHeld([&] { select(*form, "mocaRates"); }, 2s);
        print("an attached adapter stops answering: a page selected", held, "1.0 s");
        sim.stop();
    }
    {
        // 3. Sixteen nodes, the rates page.
        coaxsim::Simulator sim(cable->adapterEnd(), 0xfc, coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed));
        if (!sim.start(&why)) {
            std::fprintf(stderr, "bench_coaxconsole_responsiveness: simulator: %s\n", why.c_str());
            return 1;
        }
        auto form = openWindow();
        select(*form, "deviceStatus");
        double worst = 0;
        for (int i = 0; i < 10; ++i) worst = std::max(worst, longestHeld([&] { select(*form, "mocaRates"); }, 300ms));
        print("16 nodes: MoCA Rates selected (longest of 10)", worst, "25 ms");
        sim.stop();
    }
    return 0;
}
