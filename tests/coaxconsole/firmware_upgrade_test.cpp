// The firmware upgrade page: the image check, downloads to the simulated boot ROM, and closing the window during one.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "boot_rom_runner.hpp"
#include "coaxsim/boot_rom_handover.hpp"
#include "coax/mgmt_frame.hpp"
#include "pages/firmware_upgrade_page.hpp"
#include "console_rig.hpp"

namespace consoletest {

class FirmwareUpgradeTest : public ConsoleRig {
    Q_OBJECT

    coaxconsole::FirmwareUpgradePage* upgradePage() { return form_->firmwareUpgradePage(); }

    // A good band-D image in file, chosen on the upgrade page.
    void chooseGoodImage(QTemporaryFile& file) {
        QVERIFY(file.open());
        file.write(firmwareImage(100));
        file.close();
        QVERIFY(select("firmwareUpgrade"));
        FileDialog::setNextFileName(file.fileName());
        QVERIFY(clickAndSettle(child<QPushButton>("browseButton")));
    }

    // Starts a download of a good band-D image from the shown window; no
    // boot ROM answers yet, so the loader waits for its Request.
    void startPendingUpgrade(QTemporaryFile& file) {
        chooseGoodImage(file);
        if (QTest::currentTestFailed()) return;
        form_->show();
        QTest::mouseClick(child<QPushButton>("upgradeButton"), Qt::LeftButton);
        QVERIFY(upgradePage()->upgradeRunning());
    }

private slots:
    void cleanup() { tearDown(); }

    void checksum_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("sum");
        QTest::newRow("40960 bytes of 0xff") << QByteArray(40960, '\xff') << 0xffff;
        QTest::newRow("carry folds back") << QByteArray::fromHex("ffff0100") << 0x0001;
        QTest::newRow("odd byte is a low byte") << QByteArray::fromHex("010203") << 0x0204;
        QTest::newRow("little-endian words") << QByteArray::fromHex("3412") << 0x1234;
    }
    void checksum() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, sum);
        QCOMPARE(coaxconsole::imageChecksum(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()),
                 sum);
    }

    // The page's pause lasts at least what it asks for, and leaves the

    void imageFile_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("flag");
        QTest::addColumn<quint32>("bandWord");
        QTest::addColumn<bool>("valid");
        const QByteArray bandD = firmwareImage(100);
        QTest::newRow("band D image, band D") << bandD << 0 << 100u << true;
        QTest::newRow("band E image, band E") << firmwareImage(101) << 1 << 101u << true;
        QTest::newRow("band D image, band E") << bandD << 1 << 100u << false;
        QTest::newRow("band E image, no band yet") << firmwareImage(101) << 9 << 101u << false;
        QTest::newRow("odd band word") << firmwareImage(102) << 0 << 102u << false;
        QTest::newRow("RF checksum wrong") << firmwareImage(100, false) << 0 << 100u << false;
        QTest::newRow("ends inside the RF block, whole image's sum") << bandD.left(0x68001) << 0 << 100u << false;
        // the band and the sum of what is there agree, but the loader would
        // refuse a cut image: so does the check
        QTest::newRow("ends inside the RF block, sum of what is there")
            << withRfSumOfWhatIsThere(bandD.left(0x68001)) << 0 << 100u << false;
        QTest::newRow("ends before the RF block, sum 0")
            << withRfSumOfWhatIsThere(bandD.left(0x60000)) << 0 << 100u << false;
        QTest::newRow("one byte short, sum of what is there")
            << withRfSumOfWhatIsThere(bandD.left(0x6DFFF)) << 0 << 100u << false;
        auto withILength = [&bandD](quint32 iLength) {
            QByteArray img = bandD;
            for (int k = 0; k < 4; ++k) img[0x58004 + k] = static_cast<char>(iLength >> (8 * k));
            return img;
        };
        QTest::newRow("I section runs into the words at 0x58000") << withILength(0x54001) << 0 << 100u << false;
        QTest::newRow("longest I section") << withILength(0x54000) << 0 << 100u << true;
        // the loader refuses a file longer than a whole image: so does the check
        QTest::newRow("longer than a whole image") << bandD + QByteArray(0x1000, '\x5a') << 0 << 100u << false;
        QTest::newRow("ends inside the band word") << bandD.left(0x58012) << 0 << 0u << false;
        QTest::newRow("ends at the band word") << bandD.left(0x58010) << 0 << 0u << false;
        QTest::newRow("1 KiB") << bandD.left(1024) << 0 << 0u << false;
        QTest::newRow("no file") << QByteArray() << 0 << 0u << false;
    }
    void imageFile() {
        QFETCH(QByteArray, image);
        QFETCH(int, flag);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.bin"));
        if (!image.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(image), image.size());
        }
        const coaxconsole::ImageCheck got = coaxconsole::checkFirmwareImage(path, flag);
        QTEST(got.bandWord, "bandWord");
        QTEST(got.valid, "valid");
        // both sums as read: nothing from a file that ends at the band word
        quint32 stored = 0;
        quint16 computed = 0;
        if (image.size() > 0x58010) {
            const auto* b = reinterpret_cast<const unsigned char*>(image.constData()) + 0x5800C;
            stored = b[0] | b[1] << 8 | b[2] << 16 | quint32{b[3]} << 24;
            QByteArray rf = image.mid(0x64000, 0xA000);
            rf.append(QByteArray(0xA000 - rf.size(), '\0'));
            computed = coaxconsole::imageChecksum(reinterpret_cast<const unsigned char*>(rf.constData()), rf.size());
        }
        QCOMPARE(got.storedChecksum, stored);
        QCOMPARE(got.computedChecksum, computed);
    }

    void imageCheck_data() {
        QTest::addColumn<quint32>("bandWord");
        QTest::addColumn<bool>("goodChecksum");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("band D image") << 100u << true << 0x6E000 << true;
        QTest::newRow("band E image on band D") << 101u << true << 0x6E000 << false;
        QTest::newRow("RF checksum wrong") << 100u << false << 0x6E000 << false;
        QTest::newRow("exactly 0x58010 bytes") << 100u << true << 0x58010 << false;
    }
    void imageCheck() {
        QFETCH(quint32, bandWord);
        QFETCH(bool, goodChecksum);
        QFETCH(int, size);
        QFETCH(bool, enabled);
        if (!attached()) return;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        QVERIFY(file.open());
        file.write(firmwareImage(bandWord, goodChecksum, size));
        file.close();
        QVERIFY(select("firmwareUpgrade"));
        QVERIFY(!child<QPushButton>("upgradeButton")->isEnabled());
        FileDialog::setNextFileName(file.fileName());
        QVERIFY(clickAndSettle(child<QPushButton>("browseButton")));
        QCOMPARE(child<QLabel>("pathLabel")->text(), file.fileName());
        QCOMPARE(child<QPushButton>("upgradeButton")->isEnabled(), enabled);
        QVERIFY(messages().isEmpty());
        // a cancel after a Clear puts the last choice back and checks it again
        QTest::mouseClick(child<QPushButton>("clearButton"), Qt::LeftButton);
        QCOMPARE(child<QLabel>("pathLabel")->text(), QStringLiteral("*.bin"));
        QVERIFY(!child<QPushButton>("upgradeButton")->isEnabled());
        QVERIFY(clickAndSettle(child<QPushButton>("browseButton")));
        QCOMPARE(child<QLabel>("pathLabel")->text(), file.fileName());
        QCOMPARE(child<QPushButton>("upgradeButton")->isEnabled(), enabled);
        QCOMPARE(FileDialog::opened(), 2);
    }

    void upgrade_data() {
        QTest::addColumn<bool>("checksumFailure");
        QTest::addColumn<int>("finalProgress");
        QTest::addColumn<TextId>("status");
        QTest::newRow("download passes") << false << 100 << TextId::UpgradePassed;
        QTest::newRow("boot ROM reports a checksum failure") << true << 0 << TextId::UpgradeFailed;
    }
    void upgrade() {
        QFETCH(bool, checksumFailure);
        QFETCH(int, finalProgress);
        QFETCH(TextId, status);
        if (!attached()) return;
        // On FwUpgrade the boot ROM takes over the adapter's end of the cable.
        coaxsim::bootrom::Config cfg;
        cfg.faults.reportChecksumFailure = checksumFailure;
        sim_->stop();
        sim_ = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), kDeviceNode, coaxsim::makeScenario());
        coaxsim::BootRomHandOver rom(*sim_, cable_->adapterEnd(), cfg);
        std::string why;
        QVERIFY2(sim_->start(&why), why.c_str());

        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        QVERIFY(file.open());
        const QByteArray image = firmwareImage(100);
        file.write(image);
        file.close();
        QVERIFY(select("firmwareUpgrade"));
        FileDialog::setNextFileName(file.fileName());
        QVERIFY(clickAndSettle(child<QPushButton>("browseButton")));
        auto* upgradeButton = child<QPushButton>("upgradeButton");
        QVERIFY(upgradeButton->isEnabled());

        auto* bar = child<QProgressBar>("progressBar");
        QList<int> seen;
        connect(bar, &QProgressBar::valueChanged, this, [&seen](int v) { seen << v; });
        QSignalSpy finished(upgradePage(), &coaxconsole::FirmwareUpgradePage::upgradeFinished);
        QTest::mouseClick(upgradeButton, Qt::LeftButton);
        QVERIFY(upgradePage()->upgradeRunning());
        QVERIFY(!upgradeButton->isEnabled());  // one download at a time
        upgradePage()->waitForUpgrade();
        QCOMPARE(finished.size(), 1);
        const auto outcome = rom.waitForAgent(std::chrono::seconds(5));
        sim_->stop();
        QVERIFY2(rom.lastError().empty(), rom.lastError().c_str());
        QCOMPARE(sim_->requestCount(coax::mgmt::FwUpgrade), std::uint64_t{1});

        QCOMPARE(bar->value(), finalProgress);
        QVERIFY(!bar->isTextVisible());  // the bar alone, no "100%" beside it
        QCOMPARE(child<QLabel>("statusLabel")->text(), text(status));
        QVERIFY(seen.contains(10));
        // 10 at the switch, then frames sent of the image's frames up to 96
        for (int v : seen) QVERIFY(v == 0 || v == 100 || (v >= 10 && v <= 96));
        QVERIFY(seen.contains(96));
        QVERIFY(outcome.has_value());
        if (!checksumFailure) {
            QVERIFY(seen.size() > 3);
            QVERIFY(outcome->checksumOk);
        }
        QVERIFY(upgradeButton->isEnabled());
    }

    void upgradeWithoutAdapter() {
        if (!attached()) return;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        chooseGoodImage(file);
        QVERIFY(child<QPushButton>("upgradeButton")->isEnabled());
        mdif_Detach();  // the switch to the boot ROM cannot be sent
        QTest::mouseClick(child<QPushButton>("upgradeButton"), Qt::LeftButton);
        upgradePage()->waitForUpgrade();
        QCOMPARE(child<QLabel>("statusLabel")->text(), text(TextId::UpgradeFailed));
        QCOMPARE(child<QProgressBar>("progressBar")->value(), 0);
        QCOMPARE(sim_->requestCount(coax::mgmt::FwUpgrade), std::uint64_t{0});
    }

    // The status line stands at x 223 when the page opens and at 222, in
    // line with the progress bar, once Upgrade is clicked.
    void statusLabelColumn() {
        if (!attached()) return;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        chooseGoodImage(file);
        auto windowX = [this](const char* name) { return child<QWidget>(name)->mapTo(form_.get(), QPoint()).x(); };
        QCOMPARE(windowX("statusLabel"), 223);
        mdif_Detach();  // the download fails at once
        QTest::mouseClick(child<QPushButton>("upgradeButton"), Qt::LeftButton);
        upgradePage()->waitForUpgrade();
        QCOMPARE(windowX("statusLabel"), 222);
        QCOMPARE(windowX("progressBar"), 222);
        QVERIFY(select("firmwareUpgrade"));
        QCOMPARE(windowX("statusLabel"), 223);
    }

    void closeDuringUpgrade() {
        if (!attached()) return;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        startPendingUpgrade(file);
        if (QTest::currentTestFailed()) return;
        // nothing on the page may hide the progress of the download
        QVERIFY(!child<QPushButton>("browseButton")->isEnabled());
        QVERIFY(!child<QPushButton>("clearButton")->isEnabled());
        MessageBox::clearShown();
        MessageBox::setNextAnswer(MessageBox::No);
        QVERIFY(!form_->close());
        QCOMPARE(messages(), QStringList{text(TextId::CloseWhileUpgrading)});
        QVERIFY(upgradePage()->upgradeRunning());
        // the boot ROM comes up late; the download ends and the window closes
        // without asking again
        coaxsim::bootrom::Runner rom(cable_->adapterEnd(), coaxsim::bootrom::Config{});
        std::string why;
        QVERIFY2(rom.start(&why), why.c_str());
        upgradePage()->waitForUpgrade();
        QCOMPARE(child<QLabel>("statusLabel")->text(), text(TextId::UpgradePassed));
        QVERIFY(child<QPushButton>("browseButton")->isEnabled());
        QVERIFY(child<QPushButton>("clearButton")->isEnabled());
        MessageBox::clearShown();
        QVERIFY(form_->close());
        QVERIFY(messages().isEmpty());
        rom.stop();
    }

    // The download ends while the close question is open (a real box runs
    // the event loop): the close then goes ahead with nothing left to stop.
    void downloadEndsWhileTheCloseQuestionIsOpen() {
        if (!attached()) return;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        startPendingUpgrade(file);
        if (QTest::currentTestFailed()) return;
        coaxsim::bootrom::Runner rom(cable_->adapterEnd(), coaxsim::bootrom::Config{});
        std::string why;
        QVERIFY2(rom.start(&why), why.c_str());
        MessageBox::clearShown();
        MessageBox::setWhileOpen([this] {
            QDeadlineTimer deadline(30000);
            while (upgradePage()->upgradeRunning() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        });
        MessageBox::setNextAnswer(MessageBox::Yes);
        QVERIFY(form_->close());
        QCOMPARE(messages(), QStringList{text(TextId::CloseWhileUpgrading)});
        QVERIFY(!upgradePage()->upgradeRunning());
        QCOMPARE(child<QLabel>("statusLabel")->text(), text(TextId::UpgradePassed));
        rom.stop();
    }

    // A confirmed close cancels a download that still waits for its boot
    // ROM: the run ends, its capture closed, and the window closes as any
    // other; nothing ends the process under it.
    void confirmedCloseEndsTheDownload() {
        if (!attached()) return;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        QVERIFY(file.open());
        file.write(firmwareImage(100));
        file.close();
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("COAXCONSOLE_CHILD_IMAGE"), file.fileName());
        child.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--close-child")});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(120000), "the program did not end");
        const QByteArray out = child.readAll();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(out.contains("close asked"), out.constData());
        QVERIFY2(out.contains("window closed"), out.constData());
        QCOMPARE(child.exitCode(), 3);  // the child's own return after the close
        // well before the minute the boot ROM would have had
        std::printf("[ END TIME ] confirmed close during the wait: %lld ms\n", static_cast<long long>(took.elapsed()));
        QVERIFY(took.elapsed() < 30000);
        QCOMPARE(sim_->requestCount(coax::mgmt::FwUpgrade), std::uint64_t{1});
    }
};

}  // namespace consoletest

QObject* makeFirmwareUpgradeTest() { return new consoletest::FirmwareUpgradeTest; }

#include "firmware_upgrade_test.moc"
