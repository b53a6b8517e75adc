// The window in a process that may not capture, as for a member of the
// group coax on an installed system: CAP_NET_RAW leaves the effective set
// before the window and its worker thread are made, and every frame goes
// through a copy of the built capture helper that holds the capability the
// packages give it. The search, the status read and a Settings change
// through it; without a usable helper, the hint that names the missing right.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "adapter_worker.hpp"
#include "capture_access.hpp"
#include "capture_right.hpp"
#include "coax/status_text.hpp"
#include "console_rig.hpp"
#include "helper_children.hpp"
#include "unprivileged.hpp"

namespace consoletest {

namespace {

using coaxtest::helperChildren;

// The errno of an attempt to open a packet socket on the calling thread; 0
// when it opened.
int packetSocketRefusal() {
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    const int cause = errno;
    if (fd < 0) return cause;
    ::close(fd);
    return 0;
}

// CAP_NET_RAW out of this thread's effective set for the object's life, and
// the helper the libraries start named by COAX_CAPTURE_HELPER.
class WithoutCaptureRight {
public:
    explicit WithoutCaptureRight(const std::string& helper) {
        if (const char* was = std::getenv("COAX_CAPTURE_HELPER")) helperBefore_ = was;
        setenv("COAX_CAPTURE_HELPER", helper.c_str(), 1);
        dropped_ = coaxtest::setRawCapture(false);
    }
    ~WithoutCaptureRight() {
        coaxtest::setRawCapture(true);
        if (helperBefore_) setenv("COAX_CAPTURE_HELPER", helperBefore_->c_str(), 1);
        else unsetenv("COAX_CAPTURE_HELPER");
    }
    WithoutCaptureRight(const WithoutCaptureRight&) = delete;
    WithoutCaptureRight& operator=(const WithoutCaptureRight&) = delete;
    bool dropped() const { return dropped_; }

private:
    std::optional<std::string> helperBefore_;
    bool dropped_ = false;
};

}  // namespace

// What the helper copy is made for a case.
enum class HelperKind { Usable, Missing, NotExecutable };

}  // namespace consoletest

Q_DECLARE_METATYPE(consoletest::HelperKind)

namespace consoletest {

class CaptureHelperTest : public ConsoleRig {
    Q_OBJECT

    std::unique_ptr<coaxtest::PrivilegedHelper> helper_;
    std::unique_ptr<WithoutCaptureRight> withoutRight_;
    HelperKind kind_ = HelperKind::Usable;

    // After the simulator has started on its own capture: the helper copy,
    // then the right given up, checked on this thread.
    bool beforeWindow() override {
        helper_ = std::make_unique<coaxtest::PrivilegedHelper>(CAPTURE_HELPER);
        if (helper_->path().empty()) {
            QTest::qFail(("helper copy: " + helper_->why()).c_str(), __FILE__, __LINE__);
            return false;
        }
        std::string path = helper_->path();
        if (kind_ == HelperKind::Missing) path += ".absent";
        if (kind_ == HelperKind::NotExecutable && ::chmod(path.c_str(), 0644) != 0) {
            QTest::qFail("cannot take the helper copy's execute bits away", __FILE__, __LINE__);
            return false;
        }
        withoutRight_ = std::make_unique<WithoutCaptureRight>(path);
        if (!withoutRight_->dropped()) {
            QTest::qFail("CAP_NET_RAW could not be taken out of the effective set", __FILE__, __LINE__);
            return false;
        }
        if (const int refusal = packetSocketRefusal(); refusal != EPERM) {
            QTest::qFail(refusal == 0 ? "this thread may still open a packet socket"
                                      : "a packet socket failed, but not for want of the right",
                         __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    // Whether the window's worker thread, which sends every request, may
    // open a packet socket: EPERM expected, as on the window thread.
    int workerRefusal() {
        auto refusal = std::make_shared<int>(-1);
        form_->worker().run(
            coaxconsole::AdapterWorker::Kind::Read, [refusal] { *refusal = packetSocketRefusal(); }, form_.get(),
            [] {});
        return settle() ? *refusal : -1;
    }

    // The window attached through the helper: the worker could not capture
    // itself, a helper child runs, the search's requests reached the
    // simulator, and the window said it found the adapter.
    bool attachedThroughHelper(const coaxsim::Scenario& scenario) {
        kind_ = HelperKind::Usable;
        if (!rig(scenario)) return false;
        if (!select("deviceStatus")) {
            QTest::qFail("the first selection did not end", __FILE__, __LINE__);
            return false;
        }
        if (form_->currentInterface() < 0) {
            QTest::qFail("no attach through the helper", __FILE__, __LINE__);
            return false;
        }
        if (workerRefusal() != EPERM) {
            QTest::qFail("the window's worker may open a packet socket of its own", __FILE__, __LINE__);
            return false;
        }
        if (helperChildren().empty()) {
            QTest::qFail("attached, yet no capture helper runs as a child of this process", __FILE__, __LINE__);
            return false;
        }
        if (sim_->requests().empty()) {
            QTest::qFail("no request reached the adapter", __FILE__, __LINE__);
            return false;
        }
        // found and told so; a usable helper is a right to capture, so no hint
        if (messages() != QStringList{text(TextId::AdapterFound)}) {
            QTest::qFail(qPrintable("messages at attach: " + messages().join(QLatin1Char('|'))), __FILE__, __LINE__);
            return false;
        }
        MessageBox::clearShown();
        return true;
    }

    // The window gone and the default link detached, every helper ends (a
    // bounded wait: a helper is reaped when its link closes).
    bool helpersEndWithTheWindow() {
        form_.reset();
        mdif_Detach();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!helperChildren().empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return helperChildren().empty();
    }

private slots:
    void cleanup() {
        tearDown();
        withoutRight_.reset();
        helper_.reset();
    }

    // The search finds the adapter through the helper and the status page
    // shows what the simulator holds.
    void deviceStatusThroughHelper_data() {
        QTest::addColumn<int>("band");  // 0 D, 1 E
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<quint32>("fw");
        QTest::addColumn<quint32>("ownVersionCode");
        QTest::addColumn<QString>("model");  // the console's name for the band
        QTest::newRow("band D, MoCA 2.0") << 0 << true << 0x40030004u << 0x20u << "VALO 51";
        QTest::newRow("band E, beta, MoCA 1.1") << 1 << true << 0x80010002u << 0x11u << "VALO 50";
        QTest::newRow("band D, link down") << 0 << false << 0x400a0003u << 0x20u << "VALO 51";
    }
    void deviceStatusThroughHelper() {
        QFETCH(int, band);
        QFETCH(bool, linkUp);
        QFETCH(quint32, fw);
        QFETCH(quint32, ownVersionCode);
        QFETCH(QString, model);
        auto s = scenarioWith(band ? coaxsim::Band::E : coaxsim::Band::D);
        s.linkUp = linkUp;
        s.fwVersion = fw;
        s.nodes.at(s.myNodeId).versionWord = ownVersionCode << 24;
        if (!attachedThroughHelper(s)) return;
        // a fresh read of the page, its requests counted
        sim_->clearRequests();
        QVERIFY(select("mocaRates"));
        QVERIFY(select("deviceStatus"));
        QVERIFY(!sim_->requests().empty());
        QVERIFY(!helperChildren().empty());

        const coaxsim::Scenario held = sim_->scenario();
        const auto block = ramBlock();
        const auto own = held.nodes.at(held.myNodeId).versionWord >> 24;
        QCOMPARE(labelText("modelLabel"), text(TextId::Model) + ":     " + model);
        QCOMPARE(labelText("firmwareLabel"), text(TextId::FirmwareVersion) + ": " +
                                                 QString::fromStdString(coax::firmwareVersionText(held.fwVersion)));
        QCOMPARE(labelText("mocaVersionLabel"),
                 text(TextId::MocaVersion) + QStringLiteral(": %1.%2").arg(own >> 4).arg(own & 0xf));
        QCOMPARE(labelText("macLabel"),
                 text(TextId::MacAddress) + ": " +
                     QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", block.mac[0], block.mac[1], block.mac[2],
                                       block.mac[3], block.mac[4], block.mac[5]));
        QCOMPARE(labelText("linkLabel"),
                 text(TextId::LinkStatus) + ": " + (held.linkUp ? QStringLiteral("Up") : QStringLiteral("Down")));
        QCOMPARE(labelText("frequencyLabel"),
                 text(TextId::ChannelFrequency) + ": " + QString::number(quint64{block.lof} * 25000000u) + "Hz");
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join(QLatin1Char('|'))));
        QVERIFY(helpersEndWithTheWindow());
    }

    // Apply through the helper: the adapter takes the block, and the page,
    // read again, shows the new channel.
    void settingsApplyThroughHelper_data() {
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("scan");
        QTest::addColumn<int>("backoffItem");
        QTest::addColumn<quint32>("lof");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<int>("backoff");
        QTest::newRow("D3 alone") << 0 << 2 << false << 0 << 50u << 0x400u << 0;
        QTest::newRow("E5 whole band") << 1 << 4 << true << 1 << 24u << 0x7cu << 3;
    }
    void settingsApplyThroughHelper() {
        QFETCH(int, band);
        QFETCH(int, channel);
        QFETCH(bool, scan);
        QFETCH(int, backoffItem);
        if (!attachedThroughHelper(scenarioWith(band ? coaxsim::Band::E : coaxsim::Band::D))) return;
        QVERIFY(select("settings"));
        auto* channels = child<QComboBox>("channelBox");
        QVERIFY(channel < channels->count());
        const QString chosen = channels->itemText(channel);
        channels->setCurrentIndex(channel);
        child<QCheckBox>("scanBox")->setChecked(scan);
        child<QComboBox>("backoffBox")->setCurrentIndex(backoffItem);
        sim_->clearRequests();
        QVERIFY(clickAndSettle(child<QPushButton>("applyButton")));
        QCOMPARE(messages(), QStringList{text(TextId::SettingsAccepted)});
        QVERIFY(changeCycleWatched(sim_->requests()));
        const auto got = ramBlock();
        QTEST(got.lof, "lof");
        QTEST(got.scanMask, "mask");
        QTEST(got.plan, "mask");
        QTEST(int(got.beaconBackoff), "backoff");
        QVERIFY(!helperChildren().empty());

        // away and back: the page reads the adapter again, through the helper
        QVERIFY(select("deviceStatus"));
        QVERIFY(select("settings"));
        QCOMPARE(child<QComboBox>("channelBox")->currentText(), chosen);
        QCOMPARE(child<QCheckBox>("scanBox")->isChecked(), scan);
        QVERIFY(helpersEndWithTheWindow());
    }

    // Neither the right nor a helper that can be run: the window names the
    // missing right with its grant command, attaches nothing, sends nothing
    // and starts no helper; its reads end instead of waiting on a link.
    void noHelperNoRight_data() {
        QTest::addColumn<HelperKind>("kind");
        QTest::newRow("no such file") << HelperKind::Missing;
        QTest::newRow("not executable") << HelperKind::NotExecutable;
    }
    void noHelperNoRight() {
        QFETCH(HelperKind, kind);
        kind_ = kind;
        if (!rig()) return;
        QVERIFY(form_->textsLoaded());
        const QString hint = text(TextId::CaptureRightMissing);
        QVERIFY(!hint.isEmpty());
        const QString named = hint.arg(coaxconsole::captureGrantCommand(QCoreApplication::applicationFilePath()));
        QVERIFY(select("deviceStatus"));
        QVERIFY(select("settings"));
        // the hint once, first; each read after it ends saying that no
        // adapter answers
        const QStringList shown = messages();
        QCOMPARE(shown.value(0), named);
        QVERIFY(shown.size() > 1);
        for (const QString& later : shown.mid(1)) QCOMPARE(later, text(TextId::NoAdapter));
        QCOMPARE(form_->currentInterface(), -1);
        QVERIFY(helperChildren().empty());
        QVERIFY(sim_->requests().empty());
        QCOMPARE(workerRefusal(), EPERM);
    }
};

}  // namespace consoletest

QObject* makeCaptureHelperTest() { return new consoletest::CaptureHelperTest; }

#include "capture_helper_test.moc"
