// Coax Console against the simulated adapter: start-up, attach, the status,
// settings and upgrade pages, the language switch. Offscreen; every message
// box and file dialog goes through the seam and is recorded.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTranslator>
#include <QTreeWidget>

#include <sys/prctl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "coax/mgmt_frame.hpp"
#include "coaxsim/simulator.hpp"
#include "boot_rom_runner.hpp"
#include "devlink/mdif.h"
#include "dialogs.hpp"
#include "form1.hpp"
#include "image_check.hpp"
#include "pause.hpp"
#include "virtual_cable.hpp"

using Coaxdesk::FileDialog;
using Coaxdesk::Form1;
using Coaxdesk::MessageBox;

namespace {

// Node id given to every simulator the fixture builds, including the one that `upgrade` builds to
// replace the first, so all of them answer as the same device on the cable.
constexpr std::uint8_t kDeviceNode = 0xfc;

// A raw firmware image: header words of the loader's layout, the band word
// and an RF-data checksum that matches unless told otherwise.
QByteArray firmwareImage(quint32 bandWord, bool goodChecksum = true, int size = 0x6E000) {
    // Starts all zero; the default size of 0x6E000 bytes is exactly where the RF block ends, so a
    // default image holds the whole block from 0x64000 and nothing past it.
    QByteArray img(size, '\0');
    auto* b = reinterpret_cast<unsigned char*>(img.data());
    // Fills every byte with a varying pattern, so the RF sum depends on the content and a changed
    // or cut block gives a different sum.
    for (int i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(i * 7 + i / 251);
    // Stores a 32-bit word little-endian at the given offset, and does nothing when the four bytes
    // would pass the end. A short image, such as the 0x58010-byte one in `imageCheck`, simply
    // lacks the later words.
    auto put = [b, size](int at, quint32 v) {
        if (at + 4 > size) return;
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
    };
    put(0x58000, 0xC000);
    put(0x58004, 1024);
    put(0x58008, 0xF00DCAFE);
    quint16 rf = 0;
    // Sums the 0xA000 = 40960 bytes from 0x64000 to 0x6E000. An image shorter than that keeps the
    // sum at 0 instead of reading past its buffer.
    if (size >= 0x6E000) rf = Form1::checksum(b + 0x64000, 0x6E000 - 0x64000);
    // XOR with 0x1234 always changes the 16-bit sum, so a bad image is sure to mismatch. The high
    // two bytes of the stored word are zero in both cases.
    put(0x5800C, goodChecksum ? rf : quint32(rf ^ 0x1234));
    // The band word: 100 is the band-D image and 101 the band-E image, as the row names in
    // `imageFile_data` and `imageCheck_data` use them.
    put(0x58010, bandWord);
    return img;
}

// The image with its stored RF checksum set to the sum of the RF block as the
// check sees it: what the file holds, zeros past its end.
QByteArray withRfSumOfWhatIsThere(QByteArray img) {
    // `mid` returns only what the file holds from 0x64000, and nothing when the file ends before
    // it. Padding with zeros to 0xA000 makes the sum cover the whole block as the check reads it.
    QByteArray rf = img.mid(0x64000, 0xA000);
    rf.append(QByteArray(0xA000 - rf.size(), '\0'));
    // Example: for `bandD.left(0x60000)` the block is all padding, so the sum is 0, as the row
    // "ends before the RF block, sum 0" expects.
    const quint16 sum = Form1::checksum(reinterpret_cast<const unsigned char*>(rf.constData()), rf.size());
    // Writes the 16-bit sum as the low two bytes of the little-endian word at 0x5800C and zeros
    // the upper two. Indexing assumes the image reaches past 0x5800F, which every caller's cut
    // length does.
    for (int k = 0; k < 4; ++k) img[0x5800C + k] = static_cast<char>(k < 2 ? sum >> (8 * k) : 0);
    return img;
}

// Compiled text tables put together item by item, laid out as lrelease does.
QByteArray qmItem(char tag, const QByteArray& body) {
    // An item is a tag byte, a 32-bit big-endian length and the body. For example, `qmItem(0x06,
    // "text_1")` gives 06 00 00 00 06 followed by the six id bytes.
    QByteArray b(1, tag);
    const auto n = static_cast<quint32>(body.size());
    for (int k = 3; k >= 0; --k) b.append(static_cast<char>(n >> (8 * k)));
    return b + body;
}
// Each character becomes its high byte and then its low byte, so 'Z' gives 00 5A. An odd byte
// count therefore cannot come from this helper; the "odd translation" row writes its body by hand.
QByteArray utf16Be(const QString& text) {
    QByteArray b;
    for (QChar c : text) b.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode()));
    return b;
}
// A message as its items: translation, comment, source id and context, in that order. The trailing
// 0x01 ends the message, and dropping it gives "message without its end". Empty context and
// comment items are still written, with length 0.
QByteArray qmMessage(const QByteArray& id, const QString& text, const QByteArray& context = {},
                     const QByteArray& comment = {}) {
    return qmItem(0x03, utf16Be(text)) + qmItem(0x08, comment) + qmItem(0x06, id) + qmItem(0x07, context) + '\x01';
}
// The fixed 16-byte header, a block tagged 0xa7 with the bytes "de", any extra blocks and then the
// block of messages tagged 0x69. A byte string without this header is refused with "no text table
// header".
QByteArray qmTable(const QByteArray& messages, const QByteArray& moreBlocks = {}) {
    return QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd") + qmItem('\xa7', "de") + moreBlocks +
           qmItem(0x69, messages);
}

// Builds the standard scenario for a band and, only for the optionals that are given, rewrites the
// enable block. A plan sets `plan` and `scanMask` to the same value, which matches how the
// settings rows expect both to read back alike.
coaxsim::Scenario scenarioWith(coaxsim::Band band, std::optional<quint32> lof = {}, std::optional<quint32> plan = {}) {
    coaxsim::ScenarioOptions o;
    o.band = band;
    // Options left at their defaults except the band, so node list, firmware word and link state
    // come from `makeScenario`.
    coaxsim::Scenario s = coaxsim::makeScenario(o);
    auto p = coaxsim::decodeEnableBlock(s.enableBlock);
    if (lof) p.lof = *lof;
    if (plan) p.plan = p.scanMask = *plan;
    s.enableBlock = coaxsim::encodeEnableBlock(p);
    return s;
}

}  // namespace

// Each test function gets its own cable, simulator and window from `rig`, and `cleanup` takes them
// down after every function. Windows and links therefore never carry over from one test to the
// next; the pure-piece tests never call `rig` and leave all three empty.
class TestCoaxConsole : public QObject {
    Q_OBJECT

private:
    // One end is given to the simulator as the adapter's side, and the window finds the other end
    // among its interfaces.
    std::unique_ptr<coaxtest::VirtualCable> cable_;
    // Records every request it receives, which lets tests count what the window sent;
    // `clearRequests` resets the record before the part being checked.
    std::unique_ptr<coaxsim::Simulator> sim_;
    // Destroyed first in `cleanup`, before the link is detached and the simulator stops.
    std::unique_ptr<Form1> form_;

    // Cable, simulator and a fresh window; false (after QFAIL/QSKIP) when no
    // cable can be had.
    bool rig(const coaxsim::Scenario& scenario = coaxsim::makeScenario(), Form1::Options options = {}) {
        // Receives the reason from whichever step fails, so the skip or fail message says why.
        std::string why;
        // A cable is only made inside the private network namespace that `main` enters; outside
        // it, only the namespace problem is reported and `cable_` stays empty.
        if (!coaxtest::inPrivateNetns())
            why = coaxtest::netnsProblem();
        else
            cable_ = coaxtest::VirtualCable::create("cc", &why);
        // When no cable can be had, the test is skipped on a developer machine but fails when CI
        // is exactly "true", so a CI run cannot pass by skipping.
        if (!cable_) {
            const char* ci = std::getenv("CI");
            if (ci && QByteArray(ci) == "true") {
                QTest::qFail(("no virtual cable: " + why).c_str(), __FILE__, __LINE__);
                return false;
            }
            QTest::qSkip(("no virtual cable: " + why + " (run as root to include this test)").c_str(), __FILE__,
                         __LINE__);
            return false;
        }
        // Each test function records its own capture file, named by the function, in
        // COAX_TEST_CAPTURES or else the working directory; an empty variable counts as unset.
        const char* dir = std::getenv("COAX_TEST_CAPTURES");
        cable_->record(QStringLiteral("%1/TestCoaxConsole.%2.pcap")
                           .arg(QString::fromLocal8Bit(dir && *dir ? dir : "."), QString::fromLatin1(QTest::currentTestFunction()))
                           .toStdString());
        // The simulator is started before the window exists, because the window may already send
        // requests while it is being built.
        sim_ = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), kDeviceNode, scenario);
        if (!sim_->start(&why)) {
            QTest::qFail(("simulator: " + why).c_str(), __FILE__, __LINE__);
            return false;
        }
        // Options that name no directory get the built tables. `missingTextTable` passes an empty
        // directory to run without texts.
        if (options.translationsDir.isEmpty()) options.translationsDir = QStringLiteral(COAXCONSOLE_QM_DIR);
        // The records are cleared before the window is built, so the message the window shows
        // while starting up is the first one recorded, as `startUp` expects.
        MessageBox::clearShown();
        FileDialog::resetRecord();
        form_ = std::make_unique<Form1>(options);
        return true;
    }

    // Start-up, then the first selection attaches.
    bool attached(const coaxsim::Scenario& scenario = coaxsim::makeScenario()) {
        // Any failure inside `rig` has already been reported as a fail or a skip, so the caller
        // only returns.
        if (!rig(scenario)) return false;
        // The first page that needs the adapter starts the search over the interfaces. A negative
        // `currentNic` afterwards means that no interface answered.
        form_->selectNode(QStringLiteral("NodDeviceStatus"));
        if (form_->currentNic() < 0) {
            QTest::qFail("no attach", __FILE__, __LINE__);
            return false;
        }
        // Drops the messages and requests of the search, so each test body sees only what its own
        // steps cause.
        MessageBox::clearShown();
        sim_->clearRequests();
        return true;
    }

    // Looks a widget up by object name anywhere under the window; the names are those the window
    // gives its widgets.
    template <class W>
    W* child(const char* name) {
        return form_->findChild<W*>(QLatin1String(name));
    }
    // Status labels are named "label1", "label2" and so on, so `label(7)` reads "label7", the
    // channel-frequency line on the device status page.
    QString label(int n) { return child<QLabel>(QStringLiteral("label%1").arg(n).toLatin1().constData())->text(); }
    // The rate table has 15 rows, and a row with no node shows "--" in column 0.
    QString cell(int row, int column) { return child<QTableWidget>("listView2")->item(row, column)->text(); }
    // The enable block as the simulator holds it now, decoded; this is the adapter's working copy,
    // unlike `flashBlock`.
    coaxsim::EnableParams ramBlock() { return coaxsim::decodeEnableBlock(sim_->enableBlock()); }
    QStringList messages() { return MessageBox::shownTexts(); }

    // A good band-D image in file, chosen on the upgrade page.
    void chooseGoodImage(QTemporaryFile& file) {
        // QVERIFY in a void helper only returns from the helper, so callers must check
        // `currentTestFailed` themselves, as `startPendingUpgrade` does.
        QVERIFY(file.open());
        // Band word 100 with a matching RF sum, which is the image `imageCheck` accepts on a
        // band-D adapter.
        file.write(firmwareImage(100));
        file.close();
        form_->selectNode(QStringLiteral("NodFWup"));
        // The next file dialog returns this name, so the Browse click below picks the file without
        // a real dialog.
        FileDialog::setNextFileName(file.fileName());
        QTest::mouseClick(child<QPushButton>("btnBrwsBin"), Qt::LeftButton);
    }

    // Starts a download of a good band-D image from the shown window; no
    // boot ROM answers yet, so the loader waits for its Request.
    void startPendingUpgrade(QTemporaryFile& file) {
        // Returns at once when the helper failed, so the test does not click Upgrade without a
        // chosen image.
        chooseGoodImage(file);
        if (QTest::currentTestFailed()) return;
        // The window is shown before the download starts.
        form_->show();
        QTest::mouseClick(child<QPushButton>("btnFwUpgrade"), Qt::LeftButton);
        // Still running right after the click, so the download goes on after the click returns.
        // Callers end it with `waitForUpgrade`, or leave it waiting for a boot ROM.
        QVERIFY(form_->upgradeRunning());
    }

private slots:
    // Runs after every test function. The window goes first, then the default link is detached, so
    // that the next `rig` starts unattached, which `startUp` checks with `mdif_IsAttached`.
    void cleanup() {
        form_.reset();
        mdif_Detach();
        if (sim_) sim_->stop();
        sim_.reset();
        // The recording is told whether the test failed before the cable is dropped.
        if (cable_) cable_->stopRecording(QTest::currentTestFailed());
        cable_.reset();
        // Records are cleared again because `closeChild` and later tests share the static seam
        // state.
        MessageBox::clearShown();
        FileDialog::resetRecord();
    }

    // ---- pure pieces ----------------------------------------------------------

    void checksum_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("sum");
        // 20480 words of 0xffff: each carry folds back into a sum of 0xffff, so the result stays
        // 0xffff.
        QTest::newRow("40960 bytes of 0xff") << QByteArray(40960, '\xff') << 0xffff;
        // Words 0xffff and 0x0001 make 0x10000; folding the carry back gives 0x0001.
        QTest::newRow("carry folds back") << QByteArray::fromHex("ffff0100") << 0x0001;
        // Word 0x0201 plus the trailing byte 0x03 as a low byte gives 0x0204.
        QTest::newRow("odd byte is a low byte") << QByteArray::fromHex("010203") << 0x0204;
        // The bytes 34 12 read as one little-endian word, 0x1234.
        QTest::newRow("little-endian words") << QByteArray::fromHex("3412") << 0x1234;
    }
    void checksum() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, sum);
        QCOMPARE(Form1::checksum(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()), sum);
    }

    // The page's pause lasts at least what it asks for, and leaves the
    // thread's own timer slack as it found it, whatever that was.
    void pauseKeepsTheTimerSlack_data() {
        QTest::addColumn<int>("slack");
        // On Linux, setting a slack of 0 resets the thread to its default slack, so the value
        // actually in force is read back into `set` rather than assumed.
        QTest::newRow("default") << 0;
        QTest::newRow("a thread's own, 200 us") << 200000;
        QTest::newRow("already 1 ns") << 1;
    }
    void pauseKeepsTheTimerSlack() {
        QFETCH(int, slack);
        // The thread's slack before the test, put back afterwards so that later tests run with it.
        const int before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        QCOMPARE(prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0), 0);
        const int set = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        const auto t0 = std::chrono::steady_clock::now();
        // The pause is 1 ms, the same pause that `mocaRatesPauseOnTheWire` looks for on the wire.
        Coaxdesk::pauseMilliseconds(1);
        const auto took = std::chrono::steady_clock::now() - t0;
        const int after = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        // The slack is restored before any check, so a failed check cannot leave the thread
        // changed.
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(before), 0, 0, 0);
        QVERIFY(took >= std::chrono::milliseconds(1));
        // The pause may change the slack while it runs, but it must leave the value that was set,
        // whether that was the default, 200 us or 1 ns.
        QCOMPARE(after, set);
    }

    // The image check on its own, for both bands and files cut anywhere. A
    // null image stands for a file that is not there.
    void imageFile_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("flag");
        QTest::addColumn<quint32>("bandWord");
        QTest::addColumn<bool>("valid");
        // One band-D image is cut and patched for most rows below, so every row differs from it in
        // one respect only.
        const QByteArray bandD = firmwareImage(100);
        QTest::newRow("band D image, band D") << bandD << 0 << 100u << true;
        QTest::newRow("band E image, band E") << firmwareImage(101) << 1 << 101u << true;
        // A flag of 1 asks for band E, so a band-D word is refused; the word itself is still
        // reported.
        QTest::newRow("band D image, band E") << bandD << 1 << 100u << false;
        // A flag of 9 is the start-up value of `bandFlag`, before any adapter has given a band; no
        // image is valid then.
        QTest::newRow("band E image, no band yet") << firmwareImage(101) << 9 << 101u << false;
        QTest::newRow("odd band word") << firmwareImage(102) << 0 << 102u << false;
        QTest::newRow("RF checksum wrong") << firmwareImage(100, false) << 0 << 100u << false;
        // Cut one byte past 0x68000, with the stored sum still that of the whole image, so the sum
        // no longer matches.
        QTest::newRow("ends inside the RF block, whole image's sum") << bandD.left(0x68001) << 0 << 100u << false;
        // the band and the sum of what is there agree, but the loader would
        // refuse a cut image: so does the check
        QTest::newRow("ends inside the RF block, sum of what is there")
            << withRfSumOfWhatIsThere(bandD.left(0x68001)) << 0 << 100u << false;
        QTest::newRow("ends before the RF block, sum 0") << withRfSumOfWhatIsThere(bandD.left(0x60000)) << 0 << 100u
                                                         << false;
        // 0x6DFFF is one byte short of the full 0x6E000; even that is refused.
        QTest::newRow("one byte short, sum of what is there") << withRfSumOfWhatIsThere(bandD.left(0x6DFFF)) << 0
                                                               << 100u << false;
        // Rewrites only the 32-bit little-endian length at 0x58004 of the good image; everything
        // else stays valid.
        auto withILength = [&bandD](quint32 iLength) {
            QByteArray img = bandD;
            for (int k = 0; k < 4; ++k) img[0x58004 + k] = static_cast<char>(iLength >> (8 * k));
            return img;
        };
        // 0x54001 is refused while 0x54000 is accepted, so 0x54000 is the largest length the check
        // takes.
        QTest::newRow("I section runs into the words at 0x58000") << withILength(0x54001) << 0 << 100u << false;
        QTest::newRow("longest I section") << withILength(0x54000) << 0 << 100u << true;
        // Extra bytes past the image's end do not make it invalid.
        QTest::newRow("longer than a whole image") << bandD + QByteArray(0x1000, '\x5a') << 0 << 100u << true;
        // Files that end at or inside the band word give a band word of 0.
        QTest::newRow("ends inside the band word") << bandD.left(0x58012) << 0 << 0u << false;
        QTest::newRow("ends at the band word") << bandD.left(0x58010) << 0 << 0u << false;
        QTest::newRow("1 KiB") << bandD.left(1024) << 0 << 0u << false;
        // A null array writes no file at all, unlike the empty cut rows, which `imageFile` tells
        // apart with `isNull`.
        QTest::newRow("no file") << QByteArray() << 0 << 0u << false;
    }
    void imageFile() {
        QFETCH(QByteArray, image);
        QFETCH(int, flag);
        // The directory and its file are removed when the function ends, whatever the outcome.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.bin"));
        // Only a null image leaves the path missing; an empty but non-null array would still
        // create an empty file.
        if (!image.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(image), image.size());
        }
        // The same check the upgrade page runs; it is given a path and a band flag and needs no
        // window.
        const Coaxdesk::ImageCheck got = Coaxdesk::checkFirmwareImage(path, flag);
        QTEST(got.bandWord, "bandWord");
        QTEST(got.valid, "valid");
        // both sums as read: nothing from a file that ends at the band word
        quint32 stored = 0;
        quint16 computed = 0;
        // The expected sums are taken only when the file reaches past 0x58010; shorter files must
        // report both as zero.
        if (image.size() > 0x58010) {
            const auto* b = reinterpret_cast<const unsigned char*>(image.constData()) + 0x5800C;
            // The stored word is read little-endian from 0x5800C.
            stored = b[0] | b[1] << 8 | b[2] << 16 | quint32{b[3]} << 24;
            // The computed sum covers the RF block with zeros past the file's end, as
            // `withRfSumOfWhatIsThere` builds it.
            QByteArray rf = image.mid(0x64000, 0xA000);
            rf.append(QByteArray(0xA000 - rf.size(), '\0'));
            computed = Form1::checksum(reinterpret_cast<const unsigned char*>(rf.constData()), rf.size());
        }
        QCOMPARE(got.storedChecksum, stored);
        QCOMPARE(got.computedChecksum, computed);
    }

    void firmwareVersion_data() {
        QTest::addColumn<quint32>("word");
        QTest::addColumn<QString>("text");
        // A word with the top bit set gives the "v" form with "(Beta)".
        QTest::newRow("beta 1.2") << quint32(0x80010002) << QStringLiteral("v2.1.2 (Beta)");
        QTest::newRow("series 3.4") << quint32(0x40030004) << QStringLiteral("G2.3.4");
        // Zero still gives "v2.0.0", the text the "link down" row of `deviceStatus` expects for a
        // firmware word of 0.
        QTest::newRow("zero") << quint32(0) << QStringLiteral("v2.0.0");
    }
    void firmwareVersion() {
        QFETCH(quint32, word);
        QFETCH(QString, text);
        QCOMPARE(Form1::firmwareVersionText(word), text);
    }

    // ---- shell ------------------------------------------------------------------
    void textTables_data() {
        QTest::addColumn<QString>("baseName");
        // One row for each table in the language list, so a new language is covered without
        // editing this test.
        for (const auto& l : Coaxdesk::kLanguages) QTest::newRow(l.baseName) << QString::fromLatin1(l.baseName);
    }
    void textTables() {
        QFETCH(QString, baseName);
        // every string id the pages use, and the close question
        const int ids[] = {1,  2,  3,  5,  6,  7,  8,  10, 11, 12, 14, 16, 17, 18, 19, 20, 27, 28, 33, 35,
                           38, 39, 42, 43, 45, 46, 48, 49, 51, 52, 53, 57, 60, 68, 69, 70, 72, 76, 77, 78,
                           79, 80, 82, 83, 84, 85, 86, 88, 89, 90, 93, 94, 96, 97, 98, 99, 100, 101, 102, 120};
        // A library made outside any window, loaded directly from the built tables directory.
        Coaxdesk::TextLibrary table;
        QVERIFY(table.load(QStringLiteral(COAXCONSOLE_QM_DIR), baseName));
        for (int id : ids) QVERIFY2(!table.text(id).isEmpty(), qPrintable(QStringLiteral("text %1").arg(id)));
        // Text 101 carries a %1 that the window fills with the grant command, as
        // `captureRightMissing` shows.
        QVERIFY(table.text(101).contains(QStringLiteral("%1")));
        // An id with no entry gives an empty string.
        QCOMPARE(table.text(9999), QString());
        // the same texts as Qt's own reader finds in our tables
        QTranslator qt;
        // Qt's own reader of the same file serves as the reference for every id below.
        QVERIFY(qt.load(QStringLiteral(COAXCONSOLE_QM_DIR "/") + baseName + QStringLiteral(".qm")));
        // Ids from -1 to 200 are compared, so ids without entries, which Qt also returns empty for
        // a null context, are checked to match as well.
        for (int id = -1; id <= 200; ++id)
            QCOMPARE(table.text(id), qt.translate(nullptr, ("text_" + QByteArray::number(id)).constData()));
        // A table that cannot be found makes `load` fail.
        QVERIFY(!table.load(QStringLiteral(COAXCONSOLE_QM_DIR), QStringLiteral("multi_lan_xx")));
        // The failed load also drops the texts loaded before it.
        QCOMPARE(table.text(1), QString());
    }

    // Damaged tables are refused whole, with the reason; what reads is
    // looked up by id.
    void textTableBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QStringList>("texts");  // id=text, sorted
        // Two messages whose ids sort in an order worth checking: "text_101=" sorts before
        // "text_1=", because '0' is below '='.
        const QByteArray two = qmMessage("text_1", QStringLiteral("Zustand")) +
                               qmMessage("text_101", QStringLiteral("Erst %1 ausf\u00fchren"));
        const QStringList twoTexts{QStringLiteral("text_101=Erst %1 ausf\u00fchren"), QStringLiteral("text_1=Zustand")};
        QTest::newRow("two messages") << qmTable(two) << QString() << twoTexts;
        QTest::newRow("no messages") << qmTable({}) << QString() << QStringList();
        // Two translation items in one message; only the first is kept.
        QTest::newRow("plural: the first form")
            << qmTable(qmItem(0x03, utf16Be(QStringLiteral("%n Knoten"))) + qmItem(0x03, utf16Be(QStringLiteral("x"))) +
                       qmItem(0x06, "text_12") + '\x01')
            << QString() << QStringList{QStringLiteral("text_12=%n Knoten")};
        // A translation length of 0xffffffff marks a message without a translation; it is read but
        // gives no entry.
        QTest::newRow("never translated")
            << qmTable(QByteArray("\x03\xff\xff\xff\xff", 5) + qmItem(0x06, "text_2") + '\x01') << QString()
            << QStringList();
        // Messages carrying a context or a comment are read but give no entry, so lookups by bare
        // id find nothing for them.
        QTest::newRow("with a context or a comment")
            << qmTable(qmMessage("text_3", QStringLiteral("a"), "Form1") + qmMessage("text_4", QStringLiteral("b"), {}, "x"))
            << QString() << QStringList();
        // Qt's reader follows a dependency to the table itself until the stack runs out
        QTest::newRow("names itself as a dependency")
            << qmTable(two, qmItem('\x96', QByteArray("\0\0\0\x0a", 4) + utf16Be(QStringLiteral("table")))) << QString()
            << twoTexts;
        QTest::newRow("not a table") << QByteArray("text_1=Zustand") << "no text table header" << QStringList();
        // One byte short of the messages block's stated length.
        QTest::newRow("block longer than the table") << qmTable(two).chopped(1) << "block runs past the end of the table"
                                                     << QStringList();
        QTest::newRow("message without its end") << qmTable(two.chopped(1)) << "message without its end" << QStringList();
        // Only three of the four length bytes of an item follow its tag.
        QTest::newRow("length cut short") << qmTable(two + QByteArray("\x03\0\0", 3)) << "message item cut short"
                                          << QStringList();
        // Qt's reader takes this length on trust and reads far past the file
        QTest::newRow("translation longer than its block")
            << qmTable(QByteArray("\x03\x02\0\0\x10", 5) + two) << "message item runs past its block" << QStringList();
        // A translation body must be whole UTF-16 units; 3 bytes are not.
        QTest::newRow("odd translation") << qmTable(qmItem(0x03, "abc") + qmItem(0x06, "text_1") + '\x01')
                                         << "translation of an odd length" << QStringList();
        // Tag 0x02 is not one of the items this reader takes, so the whole table is refused.
        QTest::newRow("unknown item") << qmTable(two + qmItem(0x02, "text_5") + '\x01') << "unknown item in a message"
                                      << QStringList();
    }
    void textTableBytes() {
        QFETCH(QByteArray, bytes);
        // Starts as a non-empty marker, so the checks prove that `readTextTable` writes the reason
        // and clears it on success.
        QString why = QStringLiteral("unset");
        const auto texts = Coaxdesk::readTextTable(
            {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())}, &why);
        QTEST(why, "why");
        // A result is present exactly when the reason is empty.
        QCOMPARE(texts.has_value(), why.isEmpty());
        QStringList got;
        if (texts)
            for (auto it = texts->cbegin(); it != texts->cend(); ++it)
                got << QString::fromLatin1(it.key()) + u'=' + it.value();
        // The keys are sorted as "id=text" strings, the same way the expected lists are sorted.
        got.sort();
        QTEST(got, "texts");
    }

    // A table that does not read leaves no texts behind, the one before included.
    void textTableFiles() {
        QTemporaryDir dir;
        // Writes a file and is true only when all its bytes were written.
        auto write = [&dir](const char* name, const QByteArray& bytes) {
            QFile f(dir.filePath(QLatin1String(name)));
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        const QByteArray good = qmTable(qmMessage("text_1", QStringLiteral("Zustand")));
        QVERIFY(write("good.qm", good));
        // The good table cut by one byte, so the messages block runs past the end.
        QVERIFY(write("damaged.qm", good.chopped(1)));
        // a valid table padded past 1 MiB with a block nobody reads
        QVERIFY(write("big.qm", good + qmItem(0x2f, QByteArray(1 << 20, '\0'))));
        Coaxdesk::TextLibrary table;
        // Each bad file is loaded straight after the good one, so the check shows that a failure
        // clears texts that had loaded.
        for (const char* bad : {"damaged", "big"}) {
            QVERIFY(table.load(dir.path(), QStringLiteral("good")));
            QCOMPARE(table.text(1), QStringLiteral("Zustand"));
            QVERIFY(!table.load(dir.path(), QLatin1String(bad)));
            QVERIFY(!table.loaded());
            QCOMPARE(table.text(1), QString());
        }
    }


    void startUp() {
        if (!rig()) return;
        // 9 until an adapter gives a band.
        QCOMPARE(form_->bandFlag(), 9);
        // Exactly one message at start-up, text 93; the next check makes sure that text is not
        // empty.
        QCOMPARE(messages(), QStringList{form_->text(93)});
        QVERIFY(!form_->text(93).isEmpty());
        QVERIFY(!mdif_IsAttached());
        // Building the window sends nothing; the search only starts with the first page that needs
        // the adapter.
        QCOMPARE(sim_->requests().size(), std::size_t{0});
        const QStringList names = form_->interfaceNames();
        QVERIFY(names.contains(QString::fromStdString(cable_->hostEnd())));
        // The loopback interface and the capture-library "any" pseudo-interface are left out of
        // the list.
        QVERIFY(!names.contains(QStringLiteral("lo")));
        QVERIFY(!names.contains(QStringLiteral("any")));
        // Everything listed counts, so the count and the names agree.
        QCOMPARE(form_->totalNic(), names.size());
        QCOMPARE(form_->windowTitle(), QStringLiteral("Coax Console"));
        QCOMPARE(form_->size(), QSize(810, 560));
        QVERIFY(!child<QLabel>("pictureBox1")->pixmap().isNull());
        // The window opens on the Status node, not on a page that reads the adapter.
        QCOMPARE(form_->selectedNodeName(), QStringLiteral("NodStatus"));
    }

    void automaticAttach_data() {
        QTest::addColumn<bool>("idleCable");
        QTest::newRow("one cable") << false;
        QTest::newRow("a cable without an adapter beside it") << true;
    }
    void automaticAttach() {
        QFETCH(bool, idleCable);
        // The second cable is made only inside the private namespace and is dropped when the
        // function ends.
        std::unique_ptr<coaxtest::VirtualCable> idle;
        if (idleCable && coaxtest::inPrivateNetns()) {
            std::string why;
            idle = coaxtest::VirtualCable::create("ci", &why);
            QVERIFY2(idle, why.c_str());
        }
        if (!rig()) return;
        const QStringList names = form_->interfaceNames();
        if (idle) {
            QVERIFY(names.contains(QString::fromStdString(idle->hostEnd())));
            // The list then holds four names, the host end of the idle cable among them.
            QCOMPARE(names.size(), 4);
        }
        MessageBox::clearShown();
        QVERIFY(form_->selectNode(QStringLiteral("NodDeviceStatus")));
        // every interface before the adapter's is tried and passed over
        QCOMPARE(messages(), QStringList{form_->text(94)});
        // The attached interface is the host end of the simulator's cable.
        QCOMPARE(form_->currentNic(), names.indexOf(QString::fromStdString(cable_->hostEnd())));
        QCOMPARE(form_->bandFlag(), 0);
        QVERIFY(mdif_IsAttached());
        // attached: further selections do not search again
        MessageBox::clearShown();
        sim_->clearRequests();
        // Once attached, a page that reads the adapter sends only its own request, and no search.
        form_->selectNode(QStringLiteral("NodAdmin"));
        QVERIFY(messages().isEmpty());
        QCOMPARE(sim_->requests().size(), std::size_t{1});  // the Admin page's parameter read
        form_.reset();
        // The window is destroyed before the detach, in the same order `cleanup` uses.
        mdif_Detach();
    }

    void captureRightMissing() {
        Form1::Options o;
        // Makes the window believe the process may not capture, whatever rights it really has.
        o.mayCapture = [] { return false; };
        if (!rig(coaxsim::makeScenario(), o)) return;
        const QStringList shown = messages();
        QCOMPARE(shown.size(), 2);  // 93 from the first status page, then 101
        // The second message carries the setcap command with the program's own path filled into
        // %1.
        QVERIFY(shown.at(1).contains(QStringLiteral("setcap cap_net_raw,cap_net_admin=eip '%1'").arg(QCoreApplication::applicationFilePath())));
    }

    void languageSwitch_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("upgrade");
        QTest::newRow("English") << 0 << QStringLiteral("Status") << QStringLiteral("Firmware Upgrade");
        QTest::newRow("Dansk") << 1 << QStringLiteral("Status") << QStringLiteral("Firmwareopdatering");
        QTest::newRow("Deutsch") << 2 << QStringLiteral("Status") << QStringLiteral("Firmware-Update");
        QTest::newRow("Français") << 3 << QStringLiteral("État") << QStringLiteral("Mise à jour du firmware");
        QTest::newRow("Chinese") << 4 << QStringLiteral("狀態") << QStringLiteral("韌體更新");
    }
    void languageSwitch() {
        QFETCH(int, index);
        QFETCH(QString, status);
        QFETCH(QString, upgrade);
        if (!attached()) return;
        auto* languages = child<QComboBox>("lan_sel_box");
        // Selects a different language first. A combo box only signals a change of index, so
        // setting the wanted index alone would do nothing when it is already current.
        languages->setCurrentIndex((index + 1) % languages->count());
        languages->setCurrentIndex(index);
        auto* tree = child<QTreeWidget>("cfgstatusview");
        // The tree's top-level item 0 and the second child of item 2 are re-labelled in the new
        // language.
        QCOMPARE(tree->topLevelItem(0)->text(0), status);
        QCOMPARE(tree->topLevelItem(2)->child(1)->text(0), upgrade);
        // A switch takes the window back to the Status node.
        QCOMPARE(form_->selectedNodeName(), QStringLiteral("NodStatus"));
        QCOMPARE(form_->bandFlag(), 0);  // the read succeeded: still attached, band kept
        // The page's topic carries text 2 of the new table.
        QCOMPARE(child<QLabel>("topic")->text(), form_->text(2));
        QVERIFY(label(1).endsWith(QStringLiteral("VALO 51")));
    }

    void missingTextTable() {
        QTemporaryDir empty;
        Form1::Options o;
        // An empty directory, so no table can be found.
        o.translationsDir = empty.path();
        if (!rig(coaxsim::makeScenario(), o)) return;
        QVERIFY(!form_->textsLoaded());
        QCOMPARE(form_->text(93), QString());
        // Without texts, the tree still shows the fixed name "MoCA".
        QCOMPARE(child<QTreeWidget>("cfgstatusview")->topLevelItem(1)->text(0), QStringLiteral("MoCA"));
        form_->selectNode(QStringLiteral("NodDeviceStatus"));
        QCOMPARE(form_->bandFlag(), 0);
        // The default scenario's lof of 46 gives 46 × 25 MHz = 1150000000 Hz, so the page still
        // reads and attaches without any texts.
        QVERIFY(label(7).endsWith(QStringLiteral(": 1150000000Hz")));
    }

    // ---- status pages -------------------------------------------------------------

    void deviceStatus_data() {
        QTest::addColumn<int>("band");  // 0 D, 1 E
        QTest::addColumn<quint32>("lof");
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<quint32>("fw");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("flag");
        // lof 46 gives 46 × 25000000 = 1150000000 Hz on band D.
        QTest::newRow("band D") << 0 << 46u << true << 0x40030004u << "VALO 51" << "1150000000Hz" << "Up" << "G2.3.4" << 0;
        // lof 23 gives 575000000 Hz; band E sets the band flag to 1.
        QTest::newRow("band E") << 1 << 23u << true << 0x80010002u << "VALO 50" << "575000000Hz" << "Up" << "v2.1.2 (Beta)" << 1;
        QTest::newRow("link down") << 0 << 46u << false << 0u << "VALO 51" << "1150000000Hz" << "Down" << "v2.0.0" << 0;
    }
    void deviceStatus() {
        QFETCH(int, band);
        QFETCH(quint32, lof);
        QFETCH(bool, linkUp);
        QFETCH(quint32, fw);
        QFETCH(QString, model);
        QFETCH(QString, frequency);
        QFETCH(QString, link);
        QFETCH(QString, version);
        QFETCH(int, flag);
        // Only the band and the lof are set; `plan` keeps the scenario's value.
        auto s = scenarioWith(band ? coaxsim::Band::E : coaxsim::Band::D, lof);
        s.linkUp = linkUp;
        s.fwVersion = fw;
        if (!attached(s)) return;
        // `attached` already showed the status page, so this step leaves it and comes back to read
        // it again with the scenario in place.
        form_->selectNode(QStringLiteral("NodMoCARate"));
        form_->selectNode(QStringLiteral("NodDeviceStatus"));
        QCOMPARE(form_->bandFlag(), flag);
        QCOMPARE(label(1), form_->text(12) + ":     " + model);
        QCOMPARE(label(2), form_->text(14) + ": " + version);
        QCOMPARE(label(3), form_->text(88) + ":  0.2.2.0");
        QCOMPARE(label(4), form_->text(16) + ": 2.0");
        // The MAC is compared with what the simulator holds in its enable block, printed as six
        // lower-case hex pairs.
        const auto mac = ramBlock().mac;
        QCOMPARE(label(5), form_->text(17) + ": " +
                               QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]));
        QCOMPARE(label(6), form_->text(18) + ": " + link);
        QCOMPARE(label(7), form_->text(19) + ": " + frequency);
        QVERIFY(messages().isEmpty());
    }

    void deviceStatusLofOutOfBand() {
        if (!attached()) return;
        // Changes the enable block after the attach, so the next read sees a lof of 30, which fits
        // neither band.
        sim_->updateScenario([](coaxsim::Scenario& s) {
            auto p = coaxsim::decodeEnableBlock(s.enableBlock);
            p.lof = 30;
            s.enableBlock = coaxsim::encodeEnableBlock(p);
        });
        form_->selectNode(QStringLiteral("NodMoCARate"));
        form_->selectNode(QStringLiteral("NodDeviceStatus"));
        // A lof outside both bands sets the band flag back to 9.
        QCOMPARE(form_->bandFlag(), 9);
        QCOMPARE(label(1), form_->text(12) + ":     ");
        // The frequency is shown even so: 30 × 25 MHz = 750000000 Hz.
        QCOMPARE(label(7), form_->text(19) + ": 750000000Hz");
    }

    void adapterGone() {
        if (!attached()) return;
        // The simulator stops answering anything, so the next read runs into its timeout.
        sim_->withholdAll(true);
        form_->selectNode(QStringLiteral("NodMoCARate"));  // the MAC-control read times out
        QCOMPARE(form_->bandFlag(), 9);
        // The failed read shows text 93 once, the same text as at start-up.
        QCOMPARE(messages(), QStringList{form_->text(93)});
        // Every one of the 15 rows is cleared to "--".
        for (int r = 0; r < 15; ++r) QCOMPARE(cell(r, 0), QStringLiteral("--"));
    }

    void mocaRates_data() {
        QTest::addColumn<int>("nodes");
        QTest::newRow("3 nodes") << 3;
        QTest::newRow("16 nodes") << 16;
    }
    void mocaRates() {
        QFETCH(int, nodes);
        // Mixed versions, so the version column shows both "2.0" and "1.1".
        auto s = coaxsim::makeScenario(static_cast<std::size_t>(nodes), coaxsim::VersionMix::Mixed);
        if (!attached(s)) return;
        form_->selectNode(QStringLiteral("NodMoCARate"));
        QCOMPARE(form_->myNodeId(), 0);
        QCOMPARE(form_->ncNodeId(), 1);
        // The table's visibility is only checked when the window itself is shown; the offscreen
        // window here may not be.
        QVERIFY(child<QTableWidget>("listView2")->isVisible() || !form_->isVisible());
        QCOMPARE(child<QTableWidget>("listView2")->horizontalHeaderItem(2)->text(), form_->text(16));
        get_moca_phy phy{};
        // The test reads the PHY rates over the same attached link, to compare them with the page.
        QCOMPARE(mdif_ReadPHYRate(&phy), 0u);
        // Row r holds node r + 1: the local node 0 has no row, so 16 nodes fill all 15 rows.
        for (int row = 0; row < nodes - 1; ++row) {
            const auto& node = s.nodes.at(row + 1);
            // Node 1 is the network controller and its row is marked "1(NC)".
            QCOMPARE(cell(row, 0), row == 0 ? QStringLiteral("1(NC)") : QString::number(row + 1));
            QCOMPARE(cell(row, 1), QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", node.mac[0], node.mac[1], node.mac[2],
                                                     node.mac[3], node.mac[4], node.mac[5]));
            // The version code is the top byte of the version word: 0x20 shows "2.0", and the
            // other code in the mixed scenario shows "1.1".
            const quint32 code = node.versionWord >> 24;
            QCOMPARE(cell(row, 2), code == 0x20 ? QStringLiteral("2.0") : QStringLiteral("1.1"));
            // The PHY rate is given in bit/s and shown in whole Mbps.
            QCOMPARE(cell(row, 3), QStringLiteral("%1 Mbps").arg(node.phyRateBps / 1000000u));
            QVERIFY(phy.rate_mbps[row + 1] != 0);
            QCOMPARE(cell(row, 4), QStringLiteral("%1 Mbps").arg(phy.rate_mbps[row + 1]));
            QCOMPARE(cell(row, 5), QStringLiteral("%1 dBm").arg(node.powerDbm));
        }
        // -32 dBm is the default scenario's power for node 1.
        QCOMPARE(cell(0, 5), QStringLiteral("-32 dBm"));
        // Rows past the last node, up to row 14, are "--".
        for (int row = nodes - 1; row < 15; ++row) QCOMPARE(cell(row, 0), QStringLiteral("--"));
    }

    void mocaRatesCells_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("power -30 dBm") << "power";
        QTest::newRow("version code 0x10") << "version";
        QTest::newRow("no nodes") << "empty";
        QTest::newRow("no PHY rates (a version no profile list has)") << "no phy rates";
    }
    void mocaRatesCells() {
        QFETCH(QString, change);
        auto s = coaxsim::makeScenario(3);
        if (change == "power") s.nodes[1].powerDbm = -30;
        // Version code 0x10 is neither of the two codes that are shown, and leaves the version
        // cell empty.
        if (change == "version") s.nodes[2].versionWord = 0x10u << 24;
        // The adapter reports no nodes, although the scenario still holds three.
        if (change == "empty") s.reportedNodeCount = 0;
        // A version code of 0x40, which the row name says no profile list has.
        if (change == "no phy rates") s.nodes[2].versionWord = 0x40u << 24;
        if (!attached(s)) return;
        form_->selectNode(QStringLiteral("NodMoCARate"));
        if (change == "power") QCOMPARE(cell(0, 5), QStringLiteral("-30 dBm"));
        if (change == "version") {
            QCOMPARE(cell(1, 0), QStringLiteral("2"));
            QCOMPARE(cell(1, 2), QString());
        }
        if (change == "no phy rates") {
            get_moca_phy phy{};
            QCOMPARE(mdif_ReadPHYRate(&phy), 0u);
            // Node 1's PHY rate reads as 0 then, so the page must take the rate from elsewhere.
            QCOMPARE(phy.rate_mbps[1], 0u);
            // the rate node n's record gives for the local node (entry 0)
            // stays in the row of node n
            for (int row = 0; row < 2; ++row) {
                // Room for one full-mesh answer, aligned for the result type; the record starts 4
                // bytes in.
                alignas(get_fmr2) unsigned char buffer[652] = {};
                // The mask bit `1u << (row + 1)` selects node row + 1, the node of that row.
                QCOMPARE(mdif_GetFullMeshRate(1u << (row + 1), reinterpret_cast<get_fmr2*>(buffer), sizeof buffer), 0u);
                fmr_record rec;
                // Copied out of the byte buffer instead of read in place.
                std::memcpy(&rec, buffer + 4, sizeof rec);
                const fmr_entry& toUs = rec.entries[0];
                QVERIFY(toUs.bits_per_symbol != 0);
                // The rate is computed from bits per symbol, cyclic-prefix length and the MoCA 2
                // flag of the entry for the local node.
                QCOMPARE(cell(row, 4), QStringLiteral("%1 Mbps").arg(Coaxdesk::Form1::fmrRate(
                                           toUs.bits_per_symbol, toUs.cp_len, toUs.moca2)));
            }
        }
        if (change == "empty") {
            for (int r = 0; r < 15; ++r) QCOMPARE(cell(r, 0), QStringLiteral("--"));
            // the MAC-control read and the one full-mesh read of every display
            QCOMPARE(sim_->requests().size(), std::size_t{2});
        }
    }

    // The adapter has a millisecond of quiet between the last full-mesh read
    // and the first read of the PHY-rate calculation.
    void mocaRatesPauseOnTheWire() {
        // 16 nodes, so the display reads many full-mesh records before it computes the PHY rates.
        if (!attached(coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed))) return;
        form_->selectNode(QStringLiteral("NodMoCARate"));
        const auto seen = sim_->requests();
        // Starts past the end, so when no full-mesh read is found the following QVERIFY fails
        // instead of indexing.
        std::size_t lastFmr = seen.size();
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i].opId == coax::mgmt::op::FullMeshRate) lastFmr = i;
        // At least one request must follow the last full-mesh read.
        QVERIFY(lastFmr + 1 < seen.size());
        // The request after the last full-mesh read is the MAC-control read that starts the
        // PHY-rate calculation.
        QCOMPARE(seen[lastFmr + 1].opId, std::optional<std::uint32_t>(coax::mgmt::op::MacControl));
        // The pause is measured from the simulator's receive times of the two requests.
        QVERIFY(seen[lastFmr + 1].at - seen[lastFmr].at >= std::chrono::milliseconds(1));
    }

    // A second visit shows the network as it is then: rows of nodes that left
    // are cleared, changed cells are rewritten, and the header stays.
    void mocaRatesRevisit() {
        if (!attached(coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed))) return;
        form_->selectNode(QStringLiteral("NodMoCARate"));
        // Node 15 sits in the last row, row 14.
        QCOMPARE(cell(14, 0), QStringLiteral("15"));
        QVERIFY(!cell(14, 3).isEmpty());
        auto fewer = coaxsim::makeScenario(3);
        fewer.nodes[2].powerDbm = -41;
        // The scenario is replaced as a whole: three nodes, with node 2 at -41 dBm.
        sim_->setScenario(fewer);
        // Leaving the page and coming back makes the rate page read again.
        form_->selectNode(QStringLiteral("NodDeviceStatus"));
        form_->selectNode(QStringLiteral("NodMoCARate"));
        QCOMPARE(cell(1, 0), QStringLiteral("2"));
        QCOMPARE(cell(1, 5), QStringLiteral("-41 dBm"));
        for (int row = 2; row < 15; ++row) {
            QCOMPARE(cell(row, 0), QStringLiteral("--"));
            // Cells of rows whose nodes have left are emptied, not only marked "--".
            for (int column = 1; column < 6; ++column) QCOMPARE(cell(row, column), QString());
        }
        // The header of column 5 keeps text 86 after the rewrite.
        QCOMPARE(child<QTableWidget>("listView2")->horizontalHeaderItem(5)->text(), form_->text(86));
    }

    // ---- settings pages ---------------------------------------------------------------

    void settingsPage_data() {
        QTest::addColumn<int>("band");
        QTest::addColumn<quint32>("lof");
        QTest::addColumn<quint32>("plan");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("scan");
        QTest::newRow("D1 whole band") << 0 << 46u << 0x01555540u << 0 << "D1: 1150MHz" << true;
        QTest::newRow("D10 alone") << 0 << 64u << 0x01000000u << 0 << "D10: 1600MHz" << false;
        QTest::newRow("E4 whole band") << 1 << 23u << 124u << 1 << "E4: 575MHz" << true;
        // lof 47 shows as D1 at 1150 MHz, the same as 46.
        QTest::newRow("odd lof halves down") << 0 << 47u << 0x01555540u << 0 << "D1: 1150MHz" << true;
        // lof 30 fits no band: flag 9 and no channel selected.
        QTest::newRow("lof 30") << 0 << 30u << 0x01555540u << 9 << "" << true;
    }
    void settingsPage() {
        QFETCH(int, band);
        QFETCH(quint32, lof);
        QFETCH(quint32, plan);
        QFETCH(int, flag);
        QFETCH(QString, channel);
        QFETCH(bool, scan);
        if (!attached(scenarioWith(band ? coaxsim::Band::E : coaxsim::Band::D))) return;
        // Written after the attach, so the page reads these values when it opens.
        sim_->updateScenario([&](coaxsim::Scenario& s) {
            auto p = coaxsim::decodeEnableBlock(s.enableBlock);
            p.lof = lof;
            p.plan = p.scanMask = plan;
            // A stored backoff of 13 is what the page shows as "6" below.
            p.beaconBackoff = 13;
            // Mode 3 shows with checkBox2 ticked and checkBox1 clear; `settingsApply` writes mode
            // 4 when checkBox1 is chosen.
            p.mode = 3;
            s.enableBlock = coaxsim::encodeEnableBlock(p);
        });
        form_->selectNode(QStringLiteral("NodSetting"));
        QCOMPARE(form_->bandFlag(), flag);
        auto* channels = child<QComboBox>("comboBox1");
        QCOMPARE(channels->currentText(), channel);
        // Apply is disabled when the band is unknown.
        QCOMPARE(child<QPushButton>("button4")->isEnabled(), flag != 9);
        if (flag == 9) {
            // No band gives no channel list.
            QCOMPARE(channels->count(), 0);
            QCOMPARE(label(1), form_->text(35) + ":     ");
            return;
        }
        QCOMPARE(label(1), form_->text(35) + ":     " + form_->text(flag == 0 ? 42 : 43));
        QCOMPARE(child<QCheckBox>("checkBox3")->isChecked(), scan);
        QCOMPARE(child<QComboBox>("comboBox3")->currentText(), QStringLiteral("6"));
        QVERIFY(child<QCheckBox>("checkBox2")->isChecked());
        QVERIFY(!child<QCheckBox>("checkBox1")->isChecked());
        QVERIFY(messages().isEmpty());
    }

    void settingsApply_data() {
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("scan");
        QTest::addColumn<int>("backoffItem");
        QTest::addColumn<bool>("preferNc");
        QTest::addColumn<quint32>("lof");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<quint32>("offsetMask");
        QTest::addColumn<quint32>("constantPower");
        QTest::addColumn<int>("backoff");
        QTest::addColumn<quint32>("mode");
        // Index 2 of the band-D list gives lof 50 and the single-channel mask 0x400.
        QTest::newRow("D3 alone") << 0 << 2 << false << 0 << false << 50u << 0x400u << 0u << 0u << 0 << 3u;
        // The backoff item becomes three times its index: item 3 gives 9, item 4 gives 12 and item
        // 1 gives 3.
        QTest::newRow("D1 whole band") << 0 << 0 << true << 3 << true << 46u << 0x01555540u << 1u << 0u << 9 << 4u;
        QTest::newRow("E2 alone") << 1 << 1 << false << 4 << false << 21u << 0x8u << 0u << 1u << 12 << 3u;
        QTest::newRow("E5 whole band") << 1 << 4 << true << 1 << true << 24u << 0x7cu << 0u << 1u << 3 << 4u;
    }
    void settingsApply() {
        QFETCH(int, band);
        QFETCH(int, channel);
        QFETCH(bool, scan);
        QFETCH(int, backoffItem);
        QFETCH(bool, preferNc);
        if (!attached(scenarioWith(band ? coaxsim::Band::E : coaxsim::Band::D))) return;
        form_->selectNode(QStringLiteral("NodSetting"));
        child<QComboBox>("comboBox1")->setCurrentIndex(channel);
        child<QCheckBox>("checkBox3")->setChecked(scan);
        child<QComboBox>("comboBox3")->setCurrentIndex(backoffItem);
        // checkBox1 ends in mode 4 and checkBox2 in mode 3, as the rows expect.
        child<QCheckBox>(preferNc ? "checkBox1" : "checkBox2")->setChecked(true);
        sim_->clearRequests();
        QTest::mouseClick(child<QPushButton>("button4"), Qt::LeftButton);
        // Text 89 is shown once for an accepted block.
        QCOMPARE(messages(), QStringList{form_->text(89)});
        QVERIFY(child<QPushButton>("button4")->isEnabled());
        const auto got = ramBlock();
        QTEST(got.lof, "lof");
        QTEST(got.scanMask, "mask");
        QTEST(got.plan, "mask");
        // Only band D writes the offset mask.
        if (band == 0)
            QTEST(got.offsetMask, "offsetMask");
        else  // band E does not set it: the flash value stays
            QCOMPARE(got.offsetMask, coaxsim::decodeEnableBlock(sim_->flashBlock()).offsetMask);
        QTEST(got.constantPower, "constantPower");
        QTEST(int(got.beaconBackoff), "backoff");
        QTEST(got.mode, "mode");
        // disable, flash read, enable, in that order
        const auto seen = sim_->requests();
        QVERIFY(seen.size() >= 3);
        // The first request is the disable and the last is the enable; the flash read lies between
        // them.
        QCOMPARE(seen.front().ctrl, std::uint16_t(coax::mgmt::DisableOp));
        QCOMPARE(seen.back().ctrl, std::uint16_t(coax::mgmt::EnableOp));
    }

    // The adapter refuses the block: a band-D channel on a block whose flash
    // copy names band E.
    void refusedBlock_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("button");
        QTest::newRow("Settings Apply") << "NodSetting" << "button4";
        QTest::newRow("Restore Defaults") << "NodReset" << "button3";
    }
    void refusedBlock() {
        QFETCH(QString, node);
        QFETCH(QString, button);
        auto s = scenarioWith(coaxsim::Band::D);
        // Only the flash copy is made band E, with lof 23, while the working copy stays band D.
        auto flash = coaxsim::decodeEnableBlock(s.flashBlock);
        flash.mocaBand = coaxsim::kMocaBandE;
        flash.lof = 23;
        s.flashBlock = coaxsim::encodeEnableBlock(flash);
        if (!attached(s)) return;
        const auto before = ramBlock();
        form_->selectNode(node);
        QTest::mouseClick(child<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
        // Text 90 is shown when the adapter refuses the block.
        QCOMPARE(messages(), QStringList{form_->text(90)});
        // The refused block leaves the working lof as it was before.
        QCOMPARE(ramBlock().lof, before.lof);
        // The enable is sent exactly once even when it is refused.
        QCOMPARE(sim_->requestCount(coax::mgmt::EnableOp), std::uint64_t{1});
    }

    void security_data() {
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("message");
        // 11 characters is too short: text 49, and nothing is sent.
        QTest::newRow("11 characters") << true << "12345678901" << "12345678901" << 49;
        QTest::newRow("12 characters") << true << "123456789012" << "123456789012" << 89;
        // 17 characters is still accepted.
        QTest::newRow("17 characters") << true << "abcdefghijklmnopq" << "abcdefghijklmnopq" << 89;
        // Two entries that differ give text 72.
        QTest::newRow("entries differ") << true << "123456789012" << "123456789013" << 72;
        // the adapter counts bytes: twelve characters may be too many of them
        const QString twelveUmlauts(12, QChar(0xe4));
        QTest::newRow("12 characters, 24 bytes") << true << twelveUmlauts << twelveUmlauts << 49;
        // Five 'ä' and seven digits are 10 + 7 = 17 bytes, which is accepted.
        const QString seventeenBytes = QString(5, QChar(0xe4)) + QStringLiteral("1234567");
        QTest::newRow("12 characters, 17 bytes") << true << seventeenBytes << seventeenBytes << 89;
        // With privacy off the entries are not read at all.
        QTest::newRow("privacy off") << false << "" << "" << 89;
    }
    void security() {
        QFETCH(bool, privacy);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, message);
        coaxsim::ScenarioOptions o;
        o.privacyPassword = std::string("initialsecret1");
        if (!attached(coaxsim::makeScenario(o))) return;
        form_->selectNode(QStringLiteral("NodSecurity"));
        auto* box1 = child<QLineEdit>("textBox1");
        // The box holds the current password, masked.
        QCOMPARE(box1->echoMode(), QLineEdit::Password);
        QCOMPARE(box1->text(), QStringLiteral("initialsecret1"));
        QVERIFY(child<QCheckBox>("checkBox1")->isChecked());
        child<QCheckBox>(privacy ? "checkBox1" : "checkBox2")->setChecked(true);
        // Turning privacy off disables the first entry box.
        QCOMPARE(box1->isEnabled(), privacy);
        if (privacy) {
            box1->setText(first);
            child<QLineEdit>("textBox2")->setText(second);
        }
        sim_->clearRequests();
        QTest::mouseClick(child<QPushButton>("button4"), Qt::LeftButton);
        QCOMPARE(messages(), QStringList{form_->text(message)});
        const auto got = ramBlock();
        // A refused entry sends no request at all, and the stored password stays unchanged.
        if (message != 89) {
            QCOMPARE(sim_->requests().size(), std::size_t{0});
            QCOMPARE(got.password, std::string("initialsecret1"));
            return;
        }
        QCOMPARE(got.passwordEnabled, privacy ? 1u : 0u);
        // The password reads back as it was typed, UTF-8 included.
        if (privacy) QCOMPARE(QString::fromStdString(got.password), first);
    }

    void passwordMasking() {
        if (!attached()) return;
        form_->selectNode(QStringLiteral("NodSecurity"));
        auto* show = child<QCheckBox>("checkBox4");
        QVERIFY(!show->isChecked());
        // The show checkbox unmasks the second box; clearing it masks both boxes again.
        show->setChecked(true);
        QCOMPARE(child<QLineEdit>("textBox2")->echoMode(), QLineEdit::Normal);
        show->setChecked(false);
        QCOMPARE(child<QLineEdit>("textBox1")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>("textBox2")->echoMode(), QLineEdit::Password);
    }

    void restoreDefaults_data() {
        QTest::addColumn<int>("band");
        QTest::addColumn<QString>("password");  // setting; empty: the built-in default
        QTest::addColumn<quint32>("lof");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<int>("flag");
        QTest::newRow("band D") << 0 << "" << 46u << 0x01555540u << 0;
        QTest::newRow("band E") << 1 << "" << 23u << 0x7cu << 1;
        QTest::newRow("band D, password from the settings") << 0 << "97531864297531864" << 46u << 0x01555540u << 0;
    }
    void restoreDefaults() {
        QFETCH(int, band);
        QFETCH(QString, password);
        QFETCH(quint32, lof);
        QFETCH(quint32, mask);
        QFETCH(int, flag);
        // Goes to the temporary config home that `main` sets, under the test's organisation and
        // application names.
        QSettings settings;
        if (password.isEmpty())
            settings.remove(QLatin1String(Form1::defaultPasswordSettingKey()));
        else
            settings.setValue(QLatin1String(Form1::defaultPasswordSettingKey()), password);
        // Written to disk before the window is built, in case the window reads the setting through
        // its own object.
        settings.sync();
        coaxsim::ScenarioOptions o;
        o.band = band ? coaxsim::Band::E : coaxsim::Band::D;
        o.privacyPassword = std::string("initialsecret1");
        if (!attached(coaxsim::makeScenario(o))) {
            // The key is removed on the early return too, so a skipped run leaves nothing behind.
            settings.remove(QLatin1String(Form1::defaultPasswordSettingKey()));
            return;
        }
        // a channel alone, so the reset has something to restore
        sim_->updateScenario([&](coaxsim::Scenario& s) {
            auto p = coaxsim::decodeEnableBlock(s.flashBlock);
            p.plan = p.scanMask = band ? 0x10u : 0x400u;
            p.lof = band ? 22 : 50;
            p.beaconBackoff = 6;
            s.flashBlock = coaxsim::encodeEnableBlock(p);
        });
        form_->selectNode(QStringLiteral("NodReset"));
        QVERIFY(child<QPushButton>("button3")->isEnabled());
        QTest::mouseClick(child<QPushButton>("button3"), Qt::LeftButton);
        // Removed straight after the click, before any check can fail and return.
        settings.remove(QLatin1String(Form1::defaultPasswordSettingKey()));
        QCOMPARE(messages(), QStringList{form_->text(89)});
        QCOMPARE(form_->bandFlag(), flag);
        const auto got = ramBlock();
        QCOMPARE(got.lof, lof);
        QCOMPARE(got.plan, mask);
        QCOMPARE(got.scanMask, mask);
        // A restore writes backoff 0, mode 3 and privacy off, whatever the flash held.
        QCOMPARE(int(got.beaconBackoff), 0);
        QCOMPARE(got.mode, 3u);
        QCOMPARE(got.passwordEnabled, 0u);
        // Without a setting, the built-in 17-character default password is written.
        QCOMPARE(QString::fromStdString(got.password), password.isEmpty() ? QStringLiteral("24681357924681357") : password);
        // Band E sets constant power and band D sets the offset mask.
        if (band) QCOMPARE(got.constantPower, 1u);
        else QCOMPARE(got.offsetMask, 1u);
    }

    // ---- firmware upgrade -------------------------------------------------------------

    void imageCheck_data() {
        QTest::addColumn<quint32>("bandWord");
        QTest::addColumn<bool>("goodChecksum");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("band D image") << 100u << true << 0x6E000 << true;
        // A band-E image is refused on a band-D adapter.
        QTest::newRow("band E image on band D") << 101u << true << 0x6E000 << false;
        QTest::newRow("RF checksum wrong") << 100u << false << 0x6E000 << false;
        // A file of exactly 0x58010 bytes ends at the band word and is refused.
        QTest::newRow("exactly 0x58010 bytes") << 100u << true << 0x58010 << false;
    }
    void imageCheck() {
        QFETCH(quint32, bandWord);
        QFETCH(bool, goodChecksum);
        QFETCH(int, size);
        QFETCH(bool, enabled);
        if (!attached()) return;
        // The XXXXXX is replaced with a unique name and the file is removed at the end of the
        // scope.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        QVERIFY(file.open());
        file.write(firmwareImage(bandWord, goodChecksum, size));
        file.close();
        form_->selectNode(QStringLiteral("NodFWup"));
        // Upgrade stays disabled until an image has been chosen and checked.
        QVERIFY(!child<QPushButton>("btnFwUpgrade")->isEnabled());
        FileDialog::setNextFileName(file.fileName());
        QTest::mouseClick(child<QPushButton>("btnBrwsBin"), Qt::LeftButton);
        QCOMPARE(child<QLabel>("lblFwPathName")->text(), file.fileName());
        QCOMPARE(child<QPushButton>("btnFwUpgrade")->isEnabled(), enabled);
        QVERIFY(messages().isEmpty());
        // a cancel after a Clear puts the last choice back and checks it again
        QTest::mouseClick(child<QPushButton>("btnClrFileBin"), Qt::LeftButton);
        QCOMPARE(child<QLabel>("lblFwPathName")->text(), QStringLiteral("*.bin"));
        QVERIFY(!child<QPushButton>("btnFwUpgrade")->isEnabled());
        // No name is queued for this dialog, so it acts as a cancel and the last choice comes back
        // and is checked again.
        QTest::mouseClick(child<QPushButton>("btnBrwsBin"), Qt::LeftButton);
        QCOMPARE(child<QLabel>("lblFwPathName")->text(), file.fileName());
        QCOMPARE(child<QPushButton>("btnFwUpgrade")->isEnabled(), enabled);
        // Two dialogs in all: the choice and the cancel.
        QCOMPARE(FileDialog::opened(), 2);
    }

    void upgrade_data() {
        QTest::addColumn<bool>("checksumFailure");
        QTest::addColumn<int>("finalProgress");
        QTest::addColumn<int>("text");
        // A passing download ends at 100 with text 98.
        QTest::newRow("download passes") << false << 100 << 98;
        // A checksum failure reported by the boot ROM ends at 0 with text 99.
        QTest::newRow("boot ROM reports a checksum failure") << true << 0 << 99;
    }
    void upgrade() {
        QFETCH(bool, checksumFailure);
        QFETCH(int, finalProgress);
        QFETCH(int, text);
        if (!attached()) return;
        // On FwUpgrade the boot ROM takes over the adapter's end of the cable.
        coaxsim::bootrom::Config cfg;
        cfg.faults.reportChecksumFailure = checksumFailure;
        // The ROM is built on the adapter's end now but started only when the switch arrives.
        coaxsim::bootrom::Runner rom(cable_->adapterEnd(), cfg);
        sim_->stop();
        // A fresh simulator, so the firmware-upgrade hook is in place before it starts; the attach
        // made earlier keeps working with the new one.
        sim_ = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), kDeviceNode, coaxsim::makeScenario());
        std::string romError;
        // The ROM starts on the FwUpgrade request, and any start error is kept for the check
        // below.
        sim_->onFirmwareUpgrade([&] { rom.start(&romError); });
        std::string why;
        QVERIFY2(sim_->start(&why), why.c_str());

        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        QVERIFY(file.open());
        const QByteArray image = firmwareImage(100);
        file.write(image);
        file.close();
        form_->selectNode(QStringLiteral("NodFWup"));
        FileDialog::setNextFileName(file.fileName());
        QTest::mouseClick(child<QPushButton>("btnBrwsBin"), Qt::LeftButton);
        auto* upgradeButton = child<QPushButton>("btnFwUpgrade");
        QVERIFY(upgradeButton->isEnabled());

        auto* bar = child<QProgressBar>("progressBar1");
        QList<int> seen;
        // Every progress value the bar takes is recorded.
        connect(bar, &QProgressBar::valueChanged, this, [&seen](int v) { seen << v; });
        QSignalSpy finished(form_.get(), &Form1::upgradeFinished);
        QTest::mouseClick(upgradeButton, Qt::LeftButton);
        QVERIFY(form_->upgradeRunning());
        QVERIFY(!upgradeButton->isEnabled());  // one download at a time
        // Returns once the download has ended, so the checks below see the final state.
        form_->waitForUpgrade();
        QCOMPARE(finished.size(), 1);
        QVERIFY2(romError.empty(), romError.c_str());
        // Exactly one switch to the boot ROM is sent.
        QCOMPARE(sim_->requestCount(coax::mgmt::FwUpgrade), std::uint64_t{1});

        QCOMPARE(bar->value(), finalProgress);
        QCOMPARE(child<QLabel>("lblErrMsg")->text(), form_->text(text));
        QVERIFY(seen.contains(10));
        // Progress stays within 10 to 85 while the download runs; only 0 and 100 lie outside that
        // range.
        for (int v : seen) QVERIFY(v == 0 || v == 100 || (v >= 10 && v <= 85));
        // Waits up to 5 s for the ROM's own view of the download.
        const auto outcome = rom.waitOutcome(std::chrono::seconds(5));
        QVERIFY(outcome.has_value());
        if (!checksumFailure) {
            // A download that passes moves the bar through more than three values.
            QVERIFY(seen.size() > 3);
            QVERIFY(outcome->checksumOk);
        }
        // Upgrade is enabled again once the download has ended.
        QVERIFY(upgradeButton->isEnabled());
        rom.stop();
    }

    void upgradeWithoutAdapter() {
        if (!attached()) return;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        chooseGoodImage(file);
        QVERIFY(child<QPushButton>("btnFwUpgrade")->isEnabled());
        // The link is dropped after the image was accepted, so the switch to the boot ROM cannot
        // be sent.
        mdif_Detach();  // the switch to the boot ROM cannot be sent
        QTest::mouseClick(child<QPushButton>("btnFwUpgrade"), Qt::LeftButton);
        form_->waitForUpgrade();
        // The failure shows text 99 and leaves the bar at 0.
        QCOMPARE(child<QLabel>("lblErrMsg")->text(), form_->text(99));
        QCOMPARE(child<QProgressBar>("progressBar1")->value(), 0);
        // The simulator never saw an FwUpgrade request.
        QCOMPARE(sim_->requestCount(coax::mgmt::FwUpgrade), std::uint64_t{0});
    }

    void closeDuringUpgrade() {
        if (!attached()) return;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        startPendingUpgrade(file);
        if (QTest::currentTestFailed()) return;
        // nothing on the page may hide the progress of the download
        QVERIFY(!child<QPushButton>("btnBrwsBin")->isEnabled());
        QVERIFY(!child<QPushButton>("btnClrFileBin")->isEnabled());
        MessageBox::clearShown();
        // The recorded box answers No to the close question.
        MessageBox::setNextAnswer(MessageBox::No);
        // A close answered No is refused and the download goes on.
        QVERIFY(!form_->close());
        QCOMPARE(messages(), QStringList{form_->text(120)});
        QVERIFY(form_->upgradeRunning());
        // the boot ROM comes up late; the download ends and the window closes
        // without asking again
        coaxsim::bootrom::Runner rom(cable_->adapterEnd(), coaxsim::bootrom::Config{});
        std::string why;
        QVERIFY2(rom.start(&why), why.c_str());
        form_->waitForUpgrade();
        QCOMPARE(child<QLabel>("lblErrMsg")->text(), form_->text(98));
        QVERIFY(child<QPushButton>("btnBrwsBin")->isEnabled());
        QVERIFY(child<QPushButton>("btnClrFileBin")->isEnabled());
        MessageBox::clearShown();
        // A close after the download has ended asks nothing.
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
        // Runs while the recorded box is "open": events are pumped for up to 30 s until the
        // download ends, much as a real modal box would pump them.
        MessageBox::setWhileOpen([this] {
            QDeadlineTimer deadline(30000);
            while (form_->upgradeRunning() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        });
        MessageBox::setNextAnswer(MessageBox::Yes);
        // The close goes ahead although a download was running when it was asked.
        QVERIFY(form_->close());
        QCOMPARE(messages(), QStringList{form_->text(120)});
        // The download had ended on its own, with success text 98.
        QVERIFY(!form_->upgradeRunning());
        QCOMPARE(child<QLabel>("lblErrMsg")->text(), form_->text(98));
        rom.stop();
    }

    // A confirmed close ends a loader that still waits for its boot ROM: the
    // loader's interrupt path closes its capture and ends the program.
    void confirmedCloseEndsTheDownload() {
        if (!attached()) return;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/imageXXXXXX.bin"));
        QVERIFY(file.open());
        file.write(firmwareImage(100));
        file.close();
        // The same test program, run again as the child below.
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The image path reaches the child through its environment.
        env.insert(QStringLiteral("COAXCONSOLE_CHILD_IMAGE"), file.fileName());
        // The loader ends the process from its thread with the window still
        // alive: what is allocated then is not a leak.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        // For the same reason the thread sanitizer sees the window thread's
        // objects torn down under it; its reports keep the exit status.
        env.insert(QStringLiteral("TSAN_OPTIONS"),
                   env.value(QStringLiteral("TSAN_OPTIONS")) + QStringLiteral(":exitcode=0"));
        child.setProcessEnvironment(env);
        // The child takes the `--close-child` branch of `main` before entering a namespace, so it
        // shares the parent's namespace and cable.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--close-child")});
        QVERIFY(child.waitForStarted());
        // The child has up to 120 s to end.
        QVERIFY2(child.waitForFinished(120000), "the program did not end");
        const QByteArray out = child.readAll();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // The child reached the close and then never returned from it, so the program ended inside
        // the close.
        QVERIFY2(out.contains("close asked"), out.constData());
        QVERIFY2(!out.contains("window closed"), out.constData());
        // Exit code 0 from the loader's path, not the 2 or 3 that the child returns itself.
        QCOMPARE(child.exitCode(), 0);
        // The child's switch to the boot ROM reached the parent's simulator, exactly once.
        QCOMPARE(sim_->requestCount(coax::mgmt::FwUpgrade), std::uint64_t{1});
    }
};

// The child of confirmedCloseEndsTheDownload, in the parent's namespace and on
// its cable: attach, start a download no boot ROM answers, close and confirm.
int closeChild(int argc, char** argv) {
    // The child builds its own application object; the parent's setup in `main` is not run for it.
    QApplication app(argc, argv);
    MessageBox::setTestMode(true);
    Form1::Options o;
    o.translationsDir = QStringLiteral(COAXCONSOLE_QM_DIR);
    Form1 form(o);
    // Selecting the upgrade page attaches through the cable of the parent's namespace.
    form.selectNode(QStringLiteral("NodFWup"));
    FileDialog::setNextFileName(qEnvironmentVariable("COAXCONSOLE_CHILD_IMAGE"));
    // The button is clicked through the meta-object, with no mouse event needed.
    QMetaObject::invokeMethod(form.findChild<QPushButton*>(QStringLiteral("btnBrwsBin")), "click");
    auto* upgrade = form.findChild<QPushButton*>(QStringLiteral("btnFwUpgrade"));
    // Exit code 2 for a refused image, which the parent sees as a failure.
    if (!upgrade->isEnabled()) {
        std::printf("image refused\n");
        return 2;
    }
    upgrade->click();
    // Queued before the close, so that the close question is answered Yes.
    MessageBox::setNextAnswer(MessageBox::Yes);
    std::printf("close asked\n");
    // Flushed before the close, so the line is already in the pipe however the process then ends.
    std::fflush(stdout);
    form.close();
    std::printf("window closed\n");
    // Exit code 3 only when the close returned, which the parent treats as a failure.
    return 3;
}

int main(int argc, char** argv) {
    // Checked before the namespace is entered, so the child stays in the one it inherited.
    if (argc > 1 && QByteArray(argv[1]) == "--close-child") return closeChild(argc, argv);
    // Every test runs in a private network namespace when one can be entered; `rig` checks it with
    // `inPrivateNetns`.
    coaxtest::enterPrivateNetns();
    // Offscreen unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    // Set before the application object exists, so QSettings writes go to the temporary directory
    // and not to the user's configuration.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    // Names the QSettings location that `restoreDefaults` writes to.
    QApplication::setOrganizationName(QStringLiteral("coaxtools-test"));
    QApplication::setApplicationName(QStringLiteral("coaxconsole-test"));
    // Message boxes record their texts instead of showing them, and answer from the queued answer.
    MessageBox::setTestMode(true);
    TestCoaxConsole tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "coaxconsole_test.moc"
