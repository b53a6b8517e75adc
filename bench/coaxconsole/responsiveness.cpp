// How long Coax Console's window thread is held, the way a desktop finds
// out: a 5 ms timer on the window thread, whose longest lateness is the
// longest time the window could not have answered the window manager's ping.
// Three cases against the simulated adapter, offscreen:
//   1. no adapter: its cable and six idle Ethernet interfaces; a page is
//      selected (the interface search);
//   2. an attached adapter stops answering; a page is selected;
//   3. a 16-node network; the MoCA Rates page is selected.
// A case lasts until the window has shown the result of everything the
// selection asked of the adapter (the window's worker is idle again), so
// the stall of showing it counts too.
// Goal: 50 ms or less in each. Beside each figure: what the same case held
// when the adapter work still ran on the window thread (1.06 s with the
// parallel search, 1.0 s, 7-16 ms), and when it was first measured (8.8 s
// or more, 1.0 s, 25 ms).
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

// The longest a case may take; a window whose work has not ended by then
// ends the run, as its figure would mean nothing.
constexpr auto kLongestCase = 30s;

// Runs the event loop with `drive` queued at its start until the window's
// adapter work has been shown, and at least for `span`; returns the
// longest lateness of the tick, in ms.
double longestHeld(coaxconsole::MainWindow& form, const std::function<void()>& drive, std::chrono::milliseconds span) {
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
    bool driven = false;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        const bool spanOver = clock.elapsed() >= span.count();
        if (driven && spanOver && form.idle()) loop.quit();
        if (clock.elapsed() >= std::chrono::milliseconds(kLongestCase).count()) {
            std::fprintf(stderr, "bench_coaxconsole_responsiveness: the window's work did not end\n");
            std::exit(1);
        }
    });
    clock.start();
    tick.start();
    check.start();
    QTimer::singleShot(20, [&] {
        drive();
        driven = true;
    });
    loop.exec();
    return worst;
}

// Serves the window until it has shown all it asked of the adapter.
void settle(coaxconsole::MainWindow& form) {
    if (!form.waitUntilIdle(static_cast<int>(std::chrono::milliseconds(kLongestCase).count()))) {
        std::fprintf(stderr, "bench_coaxconsole_responsiveness: the window's work did not end\n");
        std::exit(1);
    }
}

std::unique_ptr<coaxconsole::MainWindow> openWindow() {
    coaxconsole::MainWindow::Options options;
    options.translationsDir = QStringLiteral(COAXCONSOLE_QM_DIR);
    options.mayCapture = [] { return true; };
    auto form = std::make_unique<coaxconsole::MainWindow>(options);
    form->show();
    QApplication::processEvents();
    settle(*form);  // the search at start-up is not part of a case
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

void print(const char* what, double heldMs, const char* before, const char* first) {
    std::printf("  %-54s %7.1f ms  (goal <= 50 ms; on the window thread: %s; first measured: %s)\n", what, heldMs,
                before, first);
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
        const double held = longestHeld(
            *form, [&] { select(*form, "deviceStatus"); }, 0ms);
        print("no adapter, 7 interfaces: a page selected (the search)", held, "1.06 s", "8.8 s or more");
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
        settle(*form);
        if (form->currentInterface() < 0) {
            std::fprintf(stderr, "bench_coaxconsole_responsiveness: the window found no adapter\n");
            return 1;
        }
        sim.setResponseDelay(60s);
        const double held = longestHeld(
            *form, [&] { select(*form, "mocaRates"); }, 0ms);
        print("an attached adapter stops answering: a page selected", held, "1.0 s", "1.0 s");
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
        settle(*form);
        double worst = 0;
        for (int i = 0; i < 10; ++i)
            worst = std::max(worst, longestHeld(
                                        *form, [&] { select(*form, "mocaRates"); }, 300ms));
        print("16 nodes: MoCA Rates selected (longest of 10)", worst, "7-16 ms", "25 ms");
        sim.stop();
    }
    return 0;
}
