// The window's adapter work on its worker: a selection made while the last
// one is still being read, the busy line and locked buttons while a read or
// a change runs, and a close that waits for the change under way.
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "coax/mgmt_frame.hpp"
#include "console_rig.hpp"
#include "pages/rates_page.hpp"

namespace consoletest {

namespace {

using namespace std::chrono_literals;

// What went out, request by request: the frame kind and the op_id.
using RequestSequence = std::vector<std::pair<std::uint16_t, std::optional<std::uint32_t>>>;

RequestSequence sequenceOf(const std::vector<coaxsim::ReceivedRequest>& requests) {
    RequestSequence seq;
    for (const auto& r : requests) seq.emplace_back(r.ctrl, r.opId);
    return seq;
}

}  // namespace

class WorkerTest : public ConsoleRig {
    Q_OBJECT

    // Whether a page shows a read of the adapter, on show or not: the
    // window starts with an empty channel list and a rates list of "--".
    bool showsARead(const QString& node) {
        if (node == QLatin1String("mocaRates")) {
            auto* list = form_->ratesPage()->findChild<QTableWidget*>(QStringLiteral("ratesList"));
            return list->isVisibleTo(form_->ratesPage()) && list->item(0, 0)->text() != QLatin1String("--");
        }
        return form_->findChild<QComboBox*>(QStringLiteral("channelBox"))->count() > 0;
    }

    RequestSequence alone(const QString& node) {
        sim_->clearRequests();
        if (!select(node)) return {};
        return sequenceOf(sim_->requests());
    }

private slots:
    void cleanup() { tearDown(); }

    // Page A is selected and, at once or once its read is on the wire, page
    // B: B's values are shown, A's are not, and the requests are B's read
    // after all of A's (a read under way is not cut) or after none of it.
    void selectionDuringRead_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("firstUnderWay");
        QTest::newRow("rates, then settings at once") << "mocaRates"
                                                      << "settings" << false;
        QTest::newRow("settings, then rates at once") << "settings"
                                                      << "mocaRates" << false;
        QTest::newRow("rates, then settings during the read") << "mocaRates"
                                                              << "settings" << true;
        QTest::newRow("settings, then rates during the read") << "settings"
                                                              << "mocaRates" << true;
    }
    void selectionDuringRead() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, firstUnderWay);
        if (!attached()) return;
        QVERIFY(!showsARead(first));
        QVERIFY(!showsARead(second));
        // every answer late enough that the second click comes during the first read
        sim_->setResponseDelay(60ms);
        sim_->clearRequests();
        QVERIFY(form_->selectNode(first));
        if (firstUnderWay) {
            QTRY_VERIFY_WITH_TIMEOUT(!sim_->requests().empty(), 10000);
            QVERIFY(!form_->idle());
        }
        QVERIFY(form_->selectNode(second));
        QCOMPARE(form_->selectedNodeName(), second);
        QCOMPARE(form_->busyText(), text(TextId::BusyReading));
        QVERIFY(settle());
        const RequestSequence raced = sequenceOf(sim_->requests());

        QCOMPARE(form_->busyText(), QString());
        QVERIFY(showsARead(second));
        QVERIFY(!showsARead(first));
        QVERIFY(messages().isEmpty());
        QCOMPARE(form_->band(), BandState::D);

        sim_->setResponseDelay(0ms);
        const RequestSequence firstAlone = alone(first);
        const RequestSequence secondAlone = alone(second);
        QVERIFY(!firstAlone.empty());
        QVERIFY(!secondAlone.empty());
        RequestSequence both = firstAlone;
        both.insert(both.end(), secondAlone.begin(), secondAlone.end());
        if (firstUnderWay) QVERIFY2(raced == both, "the read under way was cut, or the two were mixed");
        else QVERIFY2(raced == secondAlone || raced == both, "the requests of the two reads are mixed or cut");
    }

    // A close during a change cycle waits for its end, saying so in the
    // window; the whole cycle goes out, its message is shown, and then the
    // window closes.
    void closeDuringChange_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("button");
        QTest::newRow("Settings Apply") << "settings"
                                        << "applyButton";
        QTest::newRow("Security Apply") << "security"
                                        << "applyButton";
        QTest::newRow("Restore Defaults") << "restoreDefaults"
                                          << "restoreButton";
    }
    void closeDuringChange() {
        QFETCH(QString, node);
        QFETCH(QString, button);
        if (!attached()) return;
        QVERIFY(select(node));
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        auto* change = child<QPushButton>(button.toLatin1().constData());
        QVERIFY(change->isEnabled());
        sim_->setResponseDelay(80ms);
        sim_->clearRequests();
        QTest::mouseClick(change, Qt::LeftButton);
        // busy: said under the page, and no second change can be started
        QCOMPARE(form_->busyText(), text(TextId::BusyApplying));
        QVERIFY(!change->isEnabled());
        // the close comes once the adapter's network is disabled
        QTRY_VERIFY_WITH_TIMEOUT(sim_->requestCount(coax::mgmt::DisableOp) == 1, 10000);
        QCOMPARE(sim_->requestCount(coax::mgmt::EnableOp), std::uint64_t{0});
        QVERIFY(!form_->close());
        QVERIFY(form_->isVisible());
        QCOMPARE(form_->busyText(), text(TextId::FinishingChange));
        QVERIFY(messages().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(!form_->isVisible(), 30000);
        QCOMPARE(messages(), QStringList{text(TextId::SettingsAccepted)});
        QCOMPARE(sim_->requestCount(coax::mgmt::DisableOp), std::uint64_t{1});
        QCOMPARE(sim_->requestCount(coax::mgmt::EnableOp), std::uint64_t{1});
        const auto seen = sim_->requests();
        QCOMPARE(seen.back().ctrl, std::uint16_t(coax::mgmt::EnableOp));
        QVERIFY(form_->idle());
        QCOMPARE(form_->busyText(), QString());
    }

    // The page selected again during its change: the read goes out after
    // the whole cycle, and Apply stays off, the line still busy, from the
    // change's message until the read has been shown; the change's wait for
    // the network, queued with its message, keeps the line on the change.
    void readBehindChange() {
        if (!attached()) return;
        QVERIFY(select("settings"));
        auto* apply = child<QPushButton>("applyButton");
        // slow enough that the read after the change outlasts a poll of the check below
        sim_->setResponseDelay(200ms);
        sim_->clearRequests();
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(form_->selectNode(QStringLiteral("settings")));
        QTRY_VERIFY_WITH_TIMEOUT(!messages().isEmpty(), 30000);
        QCOMPARE(messages(), QStringList{text(TextId::SettingsAccepted)});
        QVERIFY(!apply->isEnabled());
        QCOMPARE(form_->busyText(), text(TextId::BusyApplying));
        QVERIFY(settle());
        QVERIFY(apply->isEnabled());
        QCOMPARE(form_->busyText(), QString());
        const auto seen = sim_->requests();
        const auto enable =
            std::find_if(seen.begin(), seen.end(), [](const auto& r) { return r.ctrl == coax::mgmt::EnableOp; });
        QVERIFY(enable != seen.end());
        QCOMPARE(seen.front().opId, std::optional<std::uint32_t>(coax::mgmt::op::MacControl));  // the network before
        QCOMPARE(seen[1].ctrl, std::uint16_t(coax::mgmt::DisableOp));
        QVERIFY(enable + 1 != seen.end());  // the read, after the cycle
        QCOMPARE(sim_->requestCount(coax::mgmt::DisableOp), std::uint64_t{1});
    }

    // A close with no change under way is not held up, also while a read runs.
    void closeDuringRead() {
        if (!attached()) return;
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        sim_->setResponseDelay(60ms);
        QVERIFY(form_->selectNode(QStringLiteral("mocaRates")));
        QVERIFY(!form_->idle());
        QVERIFY(form_->close());
        QVERIFY(!form_->isVisible());
        QVERIFY(settle());
    }
};

}  // namespace consoletest

QObject* makeWorkerTest() { return new consoletest::WorkerTest; }

#include "worker_test.moc"
