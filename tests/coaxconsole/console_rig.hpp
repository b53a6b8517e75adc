// What the Coax Console tests share: raw firmware images and text tables
// built in the test, and a rig of a virtual cable, the simulated adapter
// and a fresh window. Offscreen; every message box and file dialog goes
// through the seam and is recorded.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QLabel>
#include <QObject>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "band_state.hpp"
#include "coax/mgmt_frame.hpp"
#include "coaxsim/simulator.hpp"
#include "devlink/mdif.h"
#include "dialogs.hpp"
#include "image_check.hpp"
#include "main_window.hpp"
#include "text_ids.hpp"
#include "virtual_cable.hpp"

namespace consoletest {

using coaxconsole::BandState;
using coaxconsole::FileDialog;
using coaxconsole::MainWindow;
using coaxconsole::MessageBox;
using coaxconsole::TextId;

inline constexpr std::uint8_t kDeviceNode = 0xfc;

// A raw firmware image: header words of the loader's layout, the band word
// and an RF-data checksum that matches unless told otherwise.
inline QByteArray firmwareImage(quint32 bandWord, bool goodChecksum = true, int size = 0x6E000) {
    QByteArray img(size, '\0');
    auto* b = reinterpret_cast<unsigned char*>(img.data());
    for (int i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(i * 7 + i / 251);
    auto put = [b, size](int at, quint32 v) {
        if (at + 4 > size) return;
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
    };
    put(0x58000, 0xC000);
    put(0x58004, 1024);
    put(0x58008, 0xF00DCAFE);
    quint16 rf = 0;
    if (size >= 0x6E000) rf = coaxconsole::imageChecksum(b + 0x64000, 0x6E000 - 0x64000);
    put(0x5800C, goodChecksum ? rf : quint32(rf ^ 0x1234));
    put(0x58010, bandWord);
    return img;
}

// The image with its stored RF checksum set to the sum of the RF block as the
// check sees it: what the file holds, zeros past its end.
inline QByteArray withRfSumOfWhatIsThere(QByteArray img) {
    QByteArray rf = img.mid(0x64000, 0xA000);
    rf.append(QByteArray(0xA000 - rf.size(), '\0'));
    const quint16 sum = coaxconsole::imageChecksum(reinterpret_cast<const unsigned char*>(rf.constData()), rf.size());
    for (int k = 0; k < 4; ++k) img[0x5800C + k] = static_cast<char>(k < 2 ? sum >> (8 * k) : 0);
    return img;
}

// Compiled text tables put together item by item, laid out as lrelease does.
inline QByteArray qmItem(char tag, const QByteArray& body) {
    QByteArray b(1, tag);
    const auto n = static_cast<quint32>(body.size());
    for (int k = 3; k >= 0; --k) b.append(static_cast<char>(n >> (8 * k)));
    return b + body;
}
inline QByteArray utf16Be(const QString& text) {
    QByteArray b;
    for (QChar c : text) b.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode()));
    return b;
}
inline QByteArray qmMessage(const QByteArray& id, const QString& text, const QByteArray& context = {},
                            const QByteArray& comment = {}) {
    return qmItem(0x03, utf16Be(text)) + qmItem(0x08, comment) + qmItem(0x06, id) + qmItem(0x07, context) + '\x01';
}
inline QByteArray qmTable(const QByteArray& messages, const QByteArray& moreBlocks = {}) {
    return QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd") + qmItem('\xa7', "de") + moreBlocks +
           qmItem(0x69, messages);
}

inline coaxsim::Scenario scenarioWith(coaxsim::Band band, std::optional<quint32> lof = {},
                                      std::optional<quint32> plan = {}) {
    coaxsim::ScenarioOptions o;
    o.band = band;
    coaxsim::Scenario s = coaxsim::makeScenario(o);
    auto p = coaxsim::decodeEnableBlock(s.enableBlock);
    if (lof) p.lof = *lof;
    if (plan) p.plan = p.scanMask = *plan;
    s.enableBlock = coaxsim::encodeEnableBlock(p);
    return s;
}

// The requests of a change whose effect on the network is watched: one
// network read (MAC control), then the cycle from Disable to Enable, then
// only network reads until the network has formed again.
inline bool changeCycleWatched(const std::vector<coaxsim::ReceivedRequest>& seen) {
    const auto isNetworkRead = [](const coaxsim::ReceivedRequest& r) {
        return r.opId == std::optional<std::uint32_t>(coax::mgmt::op::MacControl);
    };
    if (seen.size() < 4 || !isNetworkRead(seen[0]) || seen[1].ctrl != coax::mgmt::DisableOp) return false;
    const auto enable = std::find_if(seen.begin() + 2, seen.end(),
                                     [](const coaxsim::ReceivedRequest& r) { return r.ctrl == coax::mgmt::EnableOp; });
    return enable != seen.end() && std::all_of(enable + 1, seen.end(), isNetworkRead);
}

// Cable, simulator and window for one test function; each test class
// derives from it and calls tearDown() from its cleanup().
class ConsoleRig : public QObject {
    Q_OBJECT
protected:
    std::unique_ptr<coaxtest::VirtualCable> cable_;
    std::unique_ptr<coaxsim::Simulator> sim_;
    std::unique_ptr<MainWindow> form_;

    // Cable, simulator and a fresh window; false (after QFAIL/QSKIP) when no
    // cable can be had.
    bool rig(const coaxsim::Scenario& scenario = coaxsim::makeScenario(), MainWindow::Options options = {},
             bool adapterAnswers = true) {
        std::string why;
        if (!coaxtest::inPrivateNetns()) why = coaxtest::netnsProblem();
        else cable_ = coaxtest::VirtualCable::create("cc", &why);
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
        const char* dir = std::getenv("COAX_TEST_CAPTURES");
        cable_->record(QStringLiteral("%1/%2.%3.pcap")
                           .arg(QString::fromLocal8Bit(dir && *dir ? dir : "."),
                                QString::fromLatin1(metaObject()->className()),
                                QString::fromLatin1(QTest::currentTestFunction()))
                           .toStdString());
        sim_ = std::make_unique<coaxsim::Simulator>(cable_->adapterEnd(), kDeviceNode, scenario);
        if (!sim_->start(&why)) {
            QTest::qFail(("simulator: " + why).c_str(), __FILE__, __LINE__);
            return false;
        }
        sim_->withholdAll(!adapterAnswers);
        if (!beforeWindow()) return false;
        if (options.translationsDir.isEmpty()) options.translationsDir = QStringLiteral(COAXCONSOLE_QM_DIR);
        MessageBox::clearShown();
        FileDialog::resetRecord();
        form_ = std::make_unique<MainWindow>(options);
        if (!settle()) {
            QTest::qFail("the window's start-up reads did not end", __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    // Runs once the simulator answers and before the window (and with it
    // its worker thread) is made: what a test changes here about the
    // process, the window's threads inherit. false (after QFAIL/QSKIP)
    // ends the rig.
    virtual bool beforeWindow() { return true; }

    // The window's reads and changes run on its worker: serves the window
    // thread until every one asked for has been shown; false when they have
    // not within the time.
    bool settle(int timeoutMs = 60000) { return form_->waitUntilIdle(timeoutMs); }
    // A selection as a click makes it, shown to its end; false for a name
    // the tree lacks or a read that did not end.
    bool select(const QString& node) { return form_->selectNode(node) && settle(); }
    bool select(const char* node) { return select(QLatin1String(node)); }
    // A click on a control of the page, and what it started shown to its end.
    bool clickAndSettle(QWidget* control) {
        QTest::mouseClick(control, Qt::LeftButton);
        return settle();
    }

    // A window attached at start-up, its messages and requests cleared.
    bool attached(const coaxsim::Scenario& scenario = coaxsim::makeScenario()) {
        if (!rig(scenario)) return false;
        if (!select("deviceStatus")) {
            QTest::qFail("the first selection did not end", __FILE__, __LINE__);
            return false;
        }
        if (form_->currentInterface() < 0) {
            QTest::qFail("no attach", __FILE__, __LINE__);
            return false;
        }
        MessageBox::clearShown();
        sim_->clearRequests();
        return true;
    }

    void tearDown() {
        form_.reset();
        mdif_Detach();
        if (sim_) sim_->stop();
        sim_.reset();
        if (cable_) cable_->stopRecording(QTest::currentTestFailed());
        cable_.reset();
        MessageBox::clearShown();
        FileDialog::resetRecord();
    }

    // A control of the page on show, else of the shell.
    template <class W>
    W* child(const char* name) {
        const auto* area = form_->findChild<QStackedWidget*>(QStringLiteral("pageArea"));
        if (QWidget* page = area ? area->currentWidget() : nullptr)
            if (W* w = page->findChild<W*>(QLatin1String(name))) return w;
        return form_->findChild<W*>(QLatin1String(name));
    }
    QString labelText(const char* name) { return child<QLabel>(name)->text(); }
    QString cell(int row, int column) { return child<QTableWidget>("ratesList")->item(row, column)->text(); }
    QString text(TextId id) const { return form_->text(id); }
    coaxsim::EnableParams ramBlock() { return coaxsim::decodeEnableBlock(sim_->enableBlock()); }
    QStringList messages() { return MessageBox::shownTexts(); }
};

}  // namespace consoletest

namespace coaxconsole {
// How QCOMPARE names a band state that differs.
inline char* toString(BandState state) {
    static const char* const names[] = {"NotAttached", "D", "E", "Unrecognised", "Unreadable"};
    return qstrdup(names[static_cast<int>(state)]);
}
}  // namespace coaxconsole

Q_DECLARE_METATYPE(coaxconsole::BandState)
Q_DECLARE_METATYPE(coaxconsole::TextId)
