// The shell: text tables, start-up, the automatic attach, the capture right and the language switch.
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeWidget>

#include <vector>

#include "coax/mgmt_frame.hpp"
#include "console_rig.hpp"

namespace consoletest {

// The slots cover the text tables the console loads, start-up and the automatic attach, the
// capture-right message, and the language switch, each against the simulated adapter the rig
// provides.
class ShellTest : public ConsoleRig {
    Q_OBJECT

private slots:
    // tearDown runs after each row so the next one starts without a window or an attach.
    void cleanup() { tearDown(); }

    // There is one row for each entry in coaxconsole::kLanguages, named by its base name.
    void textTables_data() {
        QTest::addColumn<QString>("baseName");
        for (const auto& l : coaxconsole::kLanguages) QTest::newRow(l.baseName) << QString::fromLatin1(l.baseName);
    }
    void textTables() {
        QFETCH(QString, baseName);
        // every string id the pages use, and the close question
        const int ids[] = {1,  2,  3,  5,  6,  7,  8,  10, 11, 12, 14, 16, 17, 18, 19, 20, 27,  28,  33,  35,
                           38, 39, 42, 43, 45, 46, 48, 49, 51, 52, 53, 57, 60, 68, 69, 70, 72,  76,  77,  78,
                           79, 80, 82, 83, 84, 85, 86, 88, 89, 90, 93, 94, 96, 97, 98, 99, 100, 101, 102, 120};
        // The tables are read from the build's COAXCONSOLE_QM_DIR, so each shipped language is
        // checked.
        coaxconsole::TextLibrary table;
        QVERIFY(table.load(QStringLiteral(COAXCONSOLE_QM_DIR), baseName));
        // QVERIFY2 names the id whose text is empty, so a failing row shows which entry is at
        // fault.
        for (int id : ids) QVERIFY2(!table.text(id).isEmpty(), qPrintable(QStringLiteral("text %1").arg(id)));
        // Text 101 must keep its %1 placeholder, which callers fill with arg.
        QVERIFY(table.text(101).contains(QStringLiteral("%1")));
        // An id the table lacks gives an empty string rather than an error.
        QCOMPARE(table.text(9999), QString());
        // the same texts as Qt's own reader finds in our tables
        QTranslator qt;
        // QTranslator reads the same file under keys of the form text_<id> with no context. Across
        // ids -1 to 200 the two readers must agree, including agreeing on an empty result for
        // absent ids.
        QVERIFY(qt.load(QStringLiteral(COAXCONSOLE_QM_DIR "/") + baseName + QStringLiteral(".qm")));
        for (int id = -1; id <= 200; ++id)
            QCOMPARE(table.text(id), qt.translate(nullptr, ("text_" + QByteArray::number(id)).constData()));
        // A failed load leaves nothing behind: text(1), which the earlier load filled, is empty
        // afterwards.
        QVERIFY(!table.load(QStringLiteral(COAXCONSOLE_QM_DIR), QStringLiteral("multi_lan_xx")));
        QCOMPARE(table.text(1), QString());
    }

    // Damaged tables are refused whole, with the reason; what reads is
    // looked up by id.
    void textTableBytes_data() {
        // Why is the expected refusal reason, and empty means the table is accepted.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        // Pairs are sorted on both sides so the compare does not depend on the container's
        // iteration order.
        QTest::addColumn<QStringList>("texts");  // id=text, sorted
        const QByteArray two = qmMessage("text_1", QStringLiteral("Zustand")) +
                               qmMessage("text_101", QStringLiteral("Erst %1 ausf\u00fchren"));
        // The order follows the sort: "text_101=" comes before "text_1=" because '0' sorts below
        // '='.
        const QStringList twoTexts{QStringLiteral("text_101=Erst %1 ausf\u00fchren"), QStringLiteral("text_1=Zustand")};
        QTest::newRow("two messages") << qmTable(two) << QString() << twoTexts;
        QTest::newRow("no messages") << qmTable({}) << QString() << QStringList();
        // Of two translation forms only the first is kept, under the key text_12.
        QTest::newRow("plural: the first form")
            << qmTable(qmItem(0x03, utf16Be(QStringLiteral("%n Knoten"))) + qmItem(0x03, utf16Be(QStringLiteral("x"))) +
                       qmItem(0x06, "text_12") + '\x01')
            << QString() << QStringList{QStringLiteral("text_12=%n Knoten")};
        // A translation length of all ones is Qt's mark for an untranslated message, and such a
        // message gives no text.
        QTest::newRow("never translated")
            << qmTable(QByteArray("\x03\xff\xff\xff\xff", 5) + qmItem(0x06, "text_2") + '\x01') << QString()
            << QStringList();
        // Messages that carry a context or a comment are accepted but give no text.
        QTest::newRow("with a context or a comment") << qmTable(qmMessage("text_3", QStringLiteral("a"), "MainWindow") +
                                                                qmMessage("text_4", QStringLiteral("b"), {}, "x"))
                                                     << QString() << QStringList();
        // Qt's reader follows a dependency to the table itself until the stack runs out
        QTest::newRow("names itself as a dependency")
            << qmTable(two, qmItem('\x96', QByteArray("\0\0\0\x0a", 4) + utf16Be(QStringLiteral("table")))) << QString()
            << twoTexts;
        // Each damaged table from here on must be refused with its exact reason and give no texts.
        QTest::newRow("not a table") << QByteArray("text_1=Zustand") << "no text table header" << QStringList();
        // Chopping the last byte makes the block's declared length run past the end of the file.
        QTest::newRow("block longer than the table")
            << qmTable(two).chopped(1) << "block runs past the end of the table" << QStringList();
        // Chopping the message bytes removes their end item.
        QTest::newRow("message without its end")
            << qmTable(two.chopped(1)) << "message without its end" << QStringList();
        // This trailing translation item has only two of its four length bytes.
        QTest::newRow("length cut short")
            << qmTable(two + QByteArray("\x03\0\0", 3)) << "message item cut short" << QStringList();
        // Qt's reader takes this length on trust and reads far past the file
        QTest::newRow("translation longer than its block")
            << qmTable(QByteArray("\x03\x02\0\0\x10", 5) + two) << "message item runs past its block" << QStringList();
        // "abc" has three bytes, but a UTF-16 translation needs an even count.
        QTest::newRow("odd translation") << qmTable(qmItem(0x03, "abc") + qmItem(0x06, "text_1") + '\x01')
                                         << "translation of an odd length" << QStringList();
        // Item 0x02 is not accepted inside a message.
        QTest::newRow("unknown item") << qmTable(two + qmItem(0x02, "text_5") + '\x01') << "unknown item in a message"
                                      << QStringList();
    }
    // Why starts as "unset" to show that an accepted table clears it, and a table is returned
    // exactly when why ends up empty.
    void textTableBytes() {
        QFETCH(QByteArray, bytes);
        QString why = QStringLiteral("unset");
        const auto texts = coaxconsole::readTextTable(
            {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())}, &why);
        QTEST(why, "why");
        QCOMPARE(texts.has_value(), why.isEmpty());
        QStringList got;
        if (texts)
            for (auto it = texts->cbegin(); it != texts->cend(); ++it)
                got << QString::fromLatin1(it.key()) + u'=' + it.value();
        got.sort();
        QTEST(got, "texts");
    }

    // A table that does not read leaves no texts behind, the one before included.
    void textTableFiles() {
        // Each bad file is loaded after the good one, so every refusal must also wipe the texts
        // that were loaded before it.
        QTemporaryDir dir;
        auto write = [&dir](const char* name, const QByteArray& bytes) {
            QFile f(dir.filePath(QLatin1String(name)));
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        const QByteArray good = qmTable(qmMessage("text_1", QStringLiteral("Zustand")));
        QVERIFY(write("good.qm", good));
        QVERIFY(write("damaged.qm", good.chopped(1)));
        // a valid table padded past 1 MiB with a block nobody reads
        QVERIFY(write("big.qm", good + qmItem(0x2f, QByteArray(1 << 20, '\0'))));
        coaxconsole::TextLibrary table;
        for (const char* bad : {"damaged", "big"}) {
            QVERIFY(table.load(dir.path(), QStringLiteral("good")));
            QCOMPARE(table.text(1), QStringLiteral("Zustand"));
            QVERIFY(!table.load(dir.path(), QLatin1String(bad)));
            QVERIFY(!table.loaded());
            QCOMPARE(table.text(1), QString());
        }
    }

    // The first page is built once the interfaces are listed: its attach
    // finds an adapter that answers, and "no adapter answers" is shown only
    // when none does.
    void startUp_data() {
        QTest::addColumn<bool>("adapterAnswers");
        QTest::newRow("adapter answers") << true;
        QTest::newRow("no adapter answers") << false;
    }
    void startUp() {
        QFETCH(bool, adapterAnswers);
        // The third argument of rig decides whether the simulated adapter answers the search.
        if (!rig(coaxsim::makeScenario(), {}, adapterAnswers)) return;
        const QStringList names = form_->interfaceNames();
        QVERIFY(names.contains(QString::fromStdString(cable_->hostEnd())));
        // The interface list leaves out lo and any but includes the cable's host end.
        QVERIFY(!names.contains(QStringLiteral("lo")));
        QVERIFY(!names.contains(QStringLiteral("any")));
        QCOMPARE(form_->windowTitle(), QStringLiteral("Coax Console"));
        QCOMPARE(form_->size(), QSize(810, 560));
        QVERIFY(!child<QLabel>("logo")->pixmap().isNull());
        QCOMPARE(form_->selectedNodeName(), QStringLiteral("status"));
        if (!adapterAnswers) {
            QCOMPARE(messages(), QStringList{text(TextId::NoAdapter)});
            QVERIFY(!text(TextId::NoAdapter).isEmpty());
            // When no adapter answers, the band is Unreadable, no interface is chosen (-1), and
            // the firmware label shows only its prefix.
            QCOMPARE(form_->band(), BandState::Unreadable);
            QCOMPARE(form_->currentInterface(), -1);
            QVERIFY(labelText("firmwareLabel").endsWith(QStringLiteral(":     ")));
            return;
        }
        QCOMPARE(messages(), QStringList{text(TextId::AdapterFound)});
        QCOMPARE(form_->band(), BandState::D);
        QCOMPARE(form_->currentInterface(), names.indexOf(QString::fromStdString(cable_->hostEnd())));
        QVERIFY(mdif_IsAttached());
        // the search's version and parameter reads, the attach's parameter
        // read, then the status page's three reads
        std::vector<std::uint32_t> ops;
        for (const auto& r : sim_->requests()) ops.push_back(r.opId.value_or(0));
        // Six requests are expected, in this exact order.
        QCOMPARE(ops, (std::vector<std::uint32_t>{coax::mgmt::op::Version, coax::mgmt::op::EnableParams,
                                                  coax::mgmt::op::EnableParams, coax::mgmt::op::EnableParams,
                                                  coax::mgmt::op::MacControl, coax::mgmt::op::Version}));
        // With band D's default scenario the status page shows 1150000000Hz.
        QVERIFY(labelText("frequencyLabel").endsWith(QStringLiteral(": 1150000000Hz")));
    }

    void automaticAttach_data() {
        QTest::addColumn<bool>("idleCable");
        QTest::newRow("one cable") << false;
        QTest::newRow("a cable without an adapter beside it") << true;
    }
    void automaticAttach() {
        QFETCH(bool, idleCable);
        std::unique_ptr<coaxtest::VirtualCable> idle;
        // The idle cable is created only inside a private network namespace; elsewhere this row
        // runs with one cable.
        if (idleCable && coaxtest::inPrivateNetns()) {
            std::string why;
            idle = coaxtest::VirtualCable::create("ci", &why);
            QVERIFY2(idle, why.c_str());
        }
        if (!rig()) return;
        const QStringList names = form_->interfaceNames();
        if (idle) {
            QVERIFY(names.contains(QString::fromStdString(idle->hostEnd())));
            // With the idle cable present, four interface names are expected.
            QCOMPARE(names.size(), 4);
        }
        // every interface before the adapter's is tried and passed over
        QCOMPARE(messages(), QStringList{text(TextId::AdapterFound)});
        QCOMPARE(form_->currentInterface(), names.indexOf(QString::fromStdString(cable_->hostEnd())));
        QCOMPARE(form_->band(), BandState::D);
        QVERIFY(mdif_IsAttached());
        // attached: further selections do not search again
        MessageBox::clearShown();
        sim_->clearRequests();
        QVERIFY(select("admin"));
        QVERIFY(messages().isEmpty());
        // Exactly one request is sent, which shows the search did not run again.
        QCOMPARE(sim_->requests().size(), std::size_t{1});  // the Admin page's parameter read
        // The window is destroyed before mdif_Detach is called.
        form_.reset();
        mdif_Detach();
    }

    // An adapter on a channel of neither band is searched for again on every
    // selection, and found again, but "adapter found" is said once.
    void adapterFoundOnce() {
        // lof 30 is in neither band, so every page selection searches again.
        auto s = scenarioWith(coaxsim::Band::D, 30u);
        if (!rig(s)) return;
        QCOMPARE(messages(), QStringList{text(TextId::AdapterFound)});
        QCOMPARE(form_->band(), BandState::Unrecognised);
        for (const char* node : {"mocaRates", "settings", "deviceStatus", "security"}) {
            sim_->clearRequests();
            QVERIFY(select(node));
            // the search ran: its version request is the first request
            QVERIFY(!sim_->requests().empty());
            QCOMPARE(sim_->requests().front().opId, std::optional<std::uint32_t>(coax::mgmt::op::Version));
        }
        QCOMPARE(messages(), QStringList{text(TextId::AdapterFound)});
        QCOMPARE(form_->band(), BandState::Unrecognised);
        // one that stopped answering and is found again is news again
        sim_->withholdAll(true);
        QVERIFY(select("deviceStatus"));
        QCOMPARE(form_->band(), BandState::Unreadable);
        sim_->withholdAll(false);
        MessageBox::clearShown();
        QVERIFY(select("deviceStatus"));
        QCOMPARE(messages(), QStringList{text(TextId::AdapterFound)});
    }

    void captureRightMissing() {
        MainWindow::Options o;
        // Reporting that capture is not allowed makes the first message carry a setcap command for
        // this executable's path.
        o.mayCapture = [] { return false; };
        if (!rig(coaxsim::makeScenario(), o)) return;
        const QStringList shown = messages();
        // the right first; this test runs as root, so the adapter is found
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.at(0).contains(
            QStringLiteral("setcap cap_net_raw=eip '%1'").arg(QCoreApplication::applicationFilePath())));
        QCOMPARE(shown.at(1), text(TextId::AdapterFound));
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
        auto* languages = child<QComboBox>("languageBox");
        // Switching first to another language ((index + 1) modulo count, for example 4 becomes 0
        // with five entries) makes the second switch a real change.
        languages->setCurrentIndex((index + 1) % languages->count());
        QVERIFY(settle());
        languages->setCurrentIndex(index);
        QVERIFY(settle());
        auto* tree = child<QTreeWidget>("pageTree");
        QCOMPARE(tree->topLevelItem(0)->text(0), status);
        // The second child of the third top-level item is the firmware upgrade entry.
        QCOMPARE(tree->topLevelItem(2)->child(1)->text(0), upgrade);
        QCOMPARE(form_->selectedNodeName(), QStringLiteral("status"));
        QCOMPARE(form_->band(), BandState::D);  // the read succeeded: still attached, band kept
        QCOMPARE(child<QLabel>("pageTitle")->text(), text(TextId::TreeDeviceStatus));
        QVERIFY(labelText("modelLabel").endsWith(QStringLiteral("VALO 51")));
    }

    // An empty translations directory means no table loads, so texts are empty, yet attach and
    // reading the status page still work.
    void missingTextTable() {
        QTemporaryDir empty;
        MainWindow::Options o;
        o.translationsDir = empty.path();
        if (!rig(coaxsim::makeScenario(), o)) return;
        QVERIFY(!form_->textsLoaded());
        QCOMPARE(text(TextId::NoAdapter), QString());
        // With no table loaded, the tree item falls back to the plain label "MoCA".
        QCOMPARE(child<QTreeWidget>("pageTree")->topLevelItem(1)->text(0), QStringLiteral("MoCA"));
        QVERIFY(select("deviceStatus"));
        QCOMPARE(form_->band(), BandState::D);
        QVERIFY(labelText("frequencyLabel").endsWith(QStringLiteral(": 1150000000Hz")));
    }
};

}  // namespace consoletest

QObject* makeShellTest() { return new consoletest::ShellTest; }

#include "shell_test.moc"
