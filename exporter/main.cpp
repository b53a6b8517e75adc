// prometheus-coax-exporter: the coax adapters of this machine as
// Prometheus metrics.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

#include <prometheus/exposer.h>

#include "coax/version.hpp"
#include "collector.hpp"
#include "log.hpp"
#include "options.hpp"
#include "reader.hpp"

int main(int argc, char** argv) {
    using namespace coaxexporter;
    Options options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
        case ParseOutcome::Help: std::fputs(helpText().c_str(), stdout); return 0;
        case ParseOutcome::Version: std::printf("prometheus-coax-exporter %s\n", coax::kVersion); return 0;
        case ParseOutcome::Usage:
            std::fprintf(stderr, "prometheus-coax-exporter: %s; try 'prometheus-coax-exporter --help'\n",
                         error.c_str());
            return 2;
        case ParseOutcome::Run: break;
    }
    setLogLevel(options.logLevel);

    // SIGINT and SIGTERM are taken by sigwait below, in this thread only:
    // blocked before any other thread starts, so every thread inherits that.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CollectorOptions collectorOptions;
    collectorOptions.readTimeout = options.adapterTimeout;
    collectorOptions.searchAgain = options.interfaces.empty();
    auto collector = std::make_shared<Collector>(makeSourceFinder(options.interfaces), collectorOptions);

    std::unique_ptr<prometheus::Exposer> exposer;
    try {
        exposer = std::make_unique<prometheus::Exposer>(listeningPortsOf(options.listenAddress), 4);
    } catch (const std::exception& e) {
        logEvent(Level::Error, "cannot listen", {{"address", options.listenAddress}, {"err", e.what()}});
        return 1;
    }
    exposer->RegisterCollectable(collector, options.telemetryPath);
    logEvent(Level::Info, "listening",
             {{"address", options.listenAddress}, {"path", options.telemetryPath}, {"version", coax::kVersion}});

    int signal = 0;
    sigwait(&stopSignals, &signal);
    logEvent(Level::Info, "stopping", {{"signal", signal == SIGINT ? "SIGINT" : "SIGTERM"}});
    return 0;
}
