// Pictures of every page of Coax Console for the documentation: the window
// attaches to whatever adapter answers on this machine's interfaces (the
// simulated one, in scripts/screenshots.sh), visits each page and saves it.
//   coaxconsole_screenshots OUTPUT_DIR
//   coaxconsole_screenshots OUTPUT_DIR network NAME [SECONDS]
// The second form shows only the Network page: its heat map as NAME.png
// or, given SECONDS, its chart after that long as NAME.png.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>

#include "dialogs.hpp"
#include "image_check.hpp"
#include "main_window.hpp"

namespace {

// The window's reads run on its worker: their values are shown first, then
// the window is given time to paint them.
void settle(coaxconsole::MainWindow& window) {
    window.waitUntilIdle();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// A band-D raw image whose RF checksum matches, so the Upgrade button is live.
bool writeImage(QTemporaryFile& file) {
    if (!file.open()) return false;
    QByteArray img(0x6E000, '\0');
    auto* b = reinterpret_cast<unsigned char*>(img.data());
    auto put = [b](int at, quint32 v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
    };
    put(0x58004, 1024);
    put(0x5800C, coaxconsole::imageChecksum(b + 0x64000, 0x6E000 - 0x64000));
    put(0x58010, 100);
    file.write(img);
    file.close();
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: coaxconsole_screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // nothing modal: the shots show the window alone
    coaxconsole::MessageBox::setTestMode(true);
    coaxconsole::MainWindow window;
    window.show();
    settle(window);

    if (argc >= 4 && QByteArray(argv[2]) == "network") {
        window.selectNode(QStringLiteral("network"));
        if (argc >= 5) {
            window.findChild<QTabWidget*>(QStringLiteral("networkTabs"))->setCurrentIndex(1);
            QElapsedTimer shown;
            shown.start();
            while (shown.elapsed() < QByteArray(argv[4]).toLongLong() * 1000) settle(window);
        }
        settle(window);
        const QString path = out.filePath(QString::fromLocal8Bit(argv[3]) + QStringLiteral(".png"));
        const bool saved = window.grab().save(path);
        std::printf("%s\n", qPrintable(path));
        if (window.currentInterface() < 0) {
            std::fprintf(stderr, "coaxconsole_screenshots: no adapter answered\n");
            return 1;
        }
        return saved ? 0 : 1;
    }

    const struct {
        const char* node;
        const char* file;
    } pages[] = {
        {"deviceStatus", "device-status"},
        {"mocaRates", "moca-rates"},
        {"network", "network-16"},
        {"settings", "settings"},
        {"security", "security"},
        {"restoreDefaults", "admin"},
        {"firmwareUpgrade", "firmware-upgrade"},
    };
    QTemporaryFile image(QDir::tempPath() + QStringLiteral("/ECB_Dband_XXXXXX.bin"));
    int failures = 0;
    for (const auto& p : pages) {
        window.selectNode(QString::fromLatin1(p.node));
        if (QLatin1String(p.node) == QLatin1String("firmwareUpgrade") && writeImage(image)) {
            coaxconsole::FileDialog::setNextFileName(image.fileName());
            window.findChild<QPushButton*>(QStringLiteral("browseButton"))->click();
        }
        settle(window);
        const QString path = out.filePath(QString::fromLatin1(p.file) + QStringLiteral(".png"));
        if (!window.grab().save(path)) ++failures;
        std::printf("%s\n", qPrintable(path));
    }
    if (window.currentInterface() < 0) {
        std::fprintf(stderr, "coaxconsole_screenshots: no adapter answered\n");
        return 1;
    }
    // the same window in Traditional Chinese
    window.findChild<QComboBox*>(QStringLiteral("languageBox"))->setCurrentIndex(4);
    window.selectNode(QStringLiteral("mocaRates"));
    settle(window);
    const QString zh = out.filePath(QStringLiteral("moca-rates-zh_TW.png"));
    if (!window.grab().save(zh)) ++failures;
    std::printf("%s\n", qPrintable(zh));
    return failures ? 1 : 0;
}
