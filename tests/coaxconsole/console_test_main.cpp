// The Coax Console tests: one class for the shell and one per page, run
// one after another, or only the class named by the first argument (each
// is a test of its own for ctest).
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "console_rig.hpp"
#include "pages/firmware_upgrade_page.hpp"

QObject* makeShellTest();
QObject* makeDeviceStatusTest();
QObject* makeRatesPageTest();
QObject* makeNetworkPageTest();
QObject* makeSettingsPageTest();
QObject* makeSecurityPageTest();
QObject* makeRestoreDefaultsTest();
QObject* makeFirmwareUpgradeTest();
QObject* makeWorkerTest();
QObject* makeCaptureHelperTest();

namespace {

using namespace consoletest;

// The child of FirmwareUpgradeTest::confirmedCloseEndsTheDownload, in the
// parent's namespace and on its cable: attach, start a download no boot ROM
// answers, close and confirm.
int closeChild(int argc, char** argv) {
    QApplication app(argc, argv);
    MessageBox::setTestMode(true);
    MainWindow::Options o;
    o.translationsDir = QStringLiteral(COAXCONSOLE_QM_DIR);
    MainWindow window(o);
    window.waitUntilIdle();
    window.selectNode(QStringLiteral("firmwareUpgrade"));
    window.waitUntilIdle();
    FileDialog::setNextFileName(qEnvironmentVariable("COAXCONSOLE_CHILD_IMAGE"));
    QMetaObject::invokeMethod(window.findChild<QPushButton*>(QStringLiteral("browseButton")), "click");
    window.waitUntilIdle();
    auto* upgrade = window.findChild<QPushButton*>(QStringLiteral("upgradeButton"));
    if (!upgrade->isEnabled()) {
        std::printf("image refused\n");
        return 2;
    }
    upgrade->click();
    // The close comes once the adapter has been switched to its boot ROM.
    auto* status = window.findChild<QLabel*>(QStringLiteral("statusLabel"));
    QDeadlineTimer switched(10000);
    while (status->text().isEmpty() && !switched.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    MessageBox::setNextAnswer(MessageBox::Yes);
    std::printf("close asked\n");
    std::fflush(stdout);
    window.close();
    std::printf("window closed\n");
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--close-child") return closeChild(argc, argv);
    coaxtest::enterPrivateNetns();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("coaxtools-test"));
    QApplication::setApplicationName(QStringLiteral("coaxconsole-test"));
    MessageBox::setTestMode(true);

    std::vector<std::unique_ptr<QObject>> tests;
    for (auto make : {makeShellTest, makeDeviceStatusTest, makeRatesPageTest, makeNetworkPageTest, makeSettingsPageTest,
                      makeSecurityPageTest, makeRestoreDefaultsTest, makeFirmwareUpgradeTest, makeWorkerTest,
                      makeCaptureHelperTest})
        tests.emplace_back(make());
    // A class name first picks that class; the rest goes to Qt Test.
    const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
    std::vector<char*> args(argv, argv + argc);
    if (only) args.erase(args.begin() + 1);
    int failed = 0;
    bool ran = false;
    for (const auto& t : tests) {
        if (only && std::strcmp(t->metaObject()->className(), (std::string("consoletest::") + only).c_str()) != 0)
            continue;
        ran = true;
        failed += QTest::qExec(t.get(), static_cast<int>(args.size()), args.data());
    }
    if (!ran) {
        std::fprintf(stderr, "coaxconsole_test: no test class %s\n", only);
        return 2;
    }
    return failed;
}
