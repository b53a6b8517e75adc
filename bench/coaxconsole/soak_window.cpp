// Coax Console on its Network page for a given time, offscreen, as a person
// would leave it open: the window searches for the adapter on this
// namespace's Ethernet interfaces and reads the network every 2 s. The soak
// (bench/soak.sh) watches this process from outside.
//   bench_coaxconsole_soak_window SECONDS
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "dialogs.hpp"
#include "main_window.hpp"

int main(int argc, char* argv[]) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_coaxconsole_soak_window SECONDS\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A message box would wait for a click: in this run it is only noted.
    coaxconsole::MessageBox::setTestMode(true);
    coaxconsole::MainWindow::Options options;
    options.translationsDir = QStringLiteral(COAXCONSOLE_QM_DIR);
    coaxconsole::MainWindow form(options);
    form.show();
    form.selectNode(QStringLiteral("network"));
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
