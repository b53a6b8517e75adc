// Pictures of every page of Coax Console for the documentation: the window
// attaches to whatever adapter answers on this machine's interfaces (the
// simulated one, in scripts/screenshots.sh), visits each page and saves it.
//   coaxconsole_screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryFile>
#include <QThread>
#include <QComboBox>

#include <cstdio>

#include "dialogs.hpp"
#include "form1.hpp"

namespace {

void settle() {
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
    put(0x5800C, Coaxdesk::Form1::checksum(b + 0x64000, 0x6E000 - 0x64000));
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
    Coaxdesk::MessageBox::setTestMode(true);
    Coaxdesk::Form1 form;
    form.show();
    settle();

    const struct {
        const char* node;
        const char* file;
    } pages[] = {
        {"NodDeviceStatus", "device-status"}, {"NodMoCARate", "moca-rates"}, {"NodSetting", "settings"},
        {"NodSecurity", "security"},          {"NodReset", "admin"},         {"NodFWup", "firmware-upgrade"},
    };
    QTemporaryFile image(QDir::tempPath() + QStringLiteral("/ECB_Dband_XXXXXX.bin"));
    int failures = 0;
    for (const auto& p : pages) {
        form.selectNode(QString::fromLatin1(p.node));
        if (QLatin1String(p.node) == QLatin1String("NodFWup") && writeImage(image)) {
            Coaxdesk::FileDialog::setNextFileName(image.fileName());
            form.findChild<QPushButton*>(QStringLiteral("btnBrwsBin"))->click();
        }
        settle();
        const QString path = out.filePath(QString::fromLatin1(p.file) + QStringLiteral(".png"));
        if (!form.grab().save(path)) ++failures;
        std::printf("%s\n", qPrintable(path));
    }
    if (form.currentNic() < 0) {
        std::fprintf(stderr, "coaxconsole_screenshots: no adapter answered\n");
        return 1;
    }
    // the same window in Traditional Chinese
    form.findChild<QComboBox*>(QStringLiteral("lan_sel_box"))->setCurrentIndex(4);
    form.selectNode(QStringLiteral("NodMoCARate"));
    settle();
    const QString zh = out.filePath(QStringLiteral("moca-rates-zh_TW.png"));
    if (!form.grab().save(zh)) ++failures;
    std::printf("%s\n", qPrintable(zh));
    return failures ? 1 : 0;
}
