// Coax Console: configuration and firmware upgrade of an Ethernet-over-coax
// adapter.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "coax/version.hpp"
#include "main_window.hpp"

int main(int argc, char* argv[]) {
    // Answered before Qt looks for a display, so that they work anywhere.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("coaxconsole %s\n", coax::kVersion);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "Usage: coaxconsole [Qt options]\n"
            "Status, settings and firmware upgrade of an Ethernet-over-coax adapter.\n"
            "\n"
            "  -h, --help     show this text\n"
            "      --version  show the version\n");
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("coaxtools"));
    QApplication::setApplicationName(QStringLiteral("coaxconsole"));
    coaxconsole::MainWindow window;
    window.show();
    return app.exec();
}
