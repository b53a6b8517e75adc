// Coax Console: configuration and firmware upgrade of an Ethernet-over-coax
// adapter.
#include <QApplication>

#include "form1.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("coaxtools"));
    QApplication::setApplicationName(QStringLiteral("coaxconsole"));
    Coaxdesk::Form1 window;
    window.show();
    return app.exec();
}
