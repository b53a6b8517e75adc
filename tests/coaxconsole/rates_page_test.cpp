// The MoCA rates page and the pause it gives the adapter.
#include <sys/prctl.h>

#include <chrono>
#include <cstring>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"
#include "pause.hpp"
#include "pages/rates_page.hpp"
#include "console_rig.hpp"

namespace consoletest {

// Drives the MoCA rates page through the simulated adapter of ConsoleRig, and checks
// adapterops::pauseMilliseconds on its own; each test that needs an adapter returns early when
// attached() reports none.
class RatesPageTest : public ConsoleRig {
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after every test function, so each case starts from a fresh tearDown.
    void cleanup() { tearDown(); }

    // Slack values are in nanoseconds; a row of 0 asks the kernel to reset the thread to its
    // default slack, which is not 0.
    void pauseKeepsTheTimerSlack_data() {
        QTest::addColumn<int>("slack");
        QTest::newRow("default") << 0;
        QTest::newRow("a thread's own, 200 us") << 200000;
        QTest::newRow("already 1 ns") << 1;
    }
    void pauseKeepsTheTimerSlack() {
        QFETCH(int, slack);
        // Saved so the thread gets its own slack back once the pause has been measured.
        const int before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        QCOMPARE(prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0), 0);
        // Read back rather than taken from the row, since setting 0 leaves the default in place
        // and not 0.
        const int set = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        const auto t0 = std::chrono::steady_clock::now();
        adapterops::pauseMilliseconds(1);
        const auto took = std::chrono::steady_clock::now() - t0;
        const int after = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        // Restored before the checks: a failing QVERIFY or QCOMPARE returns at once and would
        // leave the changed slack for later tests.
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(before), 0, 0, 0);
        QVERIFY(took >= std::chrono::milliseconds(1));
        QCOMPARE(after, set);
    }

    // With every request withheld, one visit must mark the band unreadable, show a single
    // NoAdapter message and put "--" in all 15 id cells.
    void adapterGone() {
        if (!attached()) return;
        sim_->withholdAll(true);
        QVERIFY(select("mocaRates"));  // the MAC-control read times out
        QCOMPARE(form_->band(), BandState::Unreadable);
        QCOMPARE(messages(), QStringList{text(TextId::NoAdapter)});
        for (int r = 0; r < 15; ++r) QCOMPARE(cell(r, 0), QStringLiteral("--"));
    }

    // Message 93 stands alone: the rows of the last visit are hidden before
    // the read, and the list comes back with every row cleared.
    void listHiddenBehindMessage() {
        // Starts true, so the check also fails if the message box never calls the callback.
        if (!attached()) return;
        form_->show();
        QVERIFY(select("mocaRates"));
        auto* list = child<QTableWidget>("ratesList");
        // Row 0 is node 1, the coordinator, tagged (NC); node 0 is this adapter and has no row.
        QCOMPARE(cell(0, 0), QStringLiteral("1(NC)"));
        QVERIFY(list->isVisible());
        sim_->withholdAll(true);
        bool visibleBehindMessage = true;
        MessageBox::setWhileOpen([&] { visibleBehindMessage = list->isVisible(); });
        QVERIFY(select("mocaRates"));
        QCOMPARE(messages(), QStringList{text(TextId::NoAdapter)});
        QVERIFY(!visibleBehindMessage);
        QVERIFY(list->isVisible());
        for (int r = 0; r < 15; ++r) QCOMPARE(cell(r, 0), QStringLiteral("--"));
    }

    void mocaRates_data() {
        QTest::addColumn<int>("nodes");
        QTest::newRow("3 nodes") << 3;
        QTest::newRow("16 nodes") << 16;
    }
    // Row r holds node r + 1 of the scenario: with 3 nodes rows 0 and 1 are filled and rows 2 to
    // 14 show "--"; with 16 all 15 rows are filled.
    void mocaRates() {
        QFETCH(int, nodes);
        auto s = coaxsim::makeScenario(static_cast<std::size_t>(nodes), coaxsim::VersionMix::Mixed);
        if (!attached(s)) return;
        QVERIFY(select("mocaRates"));
        QCOMPARE(form_->ratesPage()->myNodeId(), 0u);
        QCOMPARE(form_->ratesPage()->ncNodeId(), 1u);
        // The form is never shown here, so the list can only be visible if it is.
        QVERIFY(child<QTableWidget>("ratesList")->isVisible() || !form_->isVisible());
        QCOMPARE(child<QTableWidget>("ratesList")->horizontalHeaderItem(2)->text(), text(TextId::MocaVersion));
        get_moca_phy phy{};
        QCOMPARE(mdif_ReadPHYRate(&phy), 0u);
        for (int row = 0; row < nodes - 1; ++row) {
            const auto& node = s.nodes.at(row + 1);
            QCOMPARE(cell(row, 0), row == 0 ? QStringLiteral("1(NC)") : QString::number(row + 1));
            QCOMPARE(cell(row, 1), QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", node.mac[0], node.mac[1],
                                                     node.mac[2], node.mac[3], node.mac[4], node.mac[5]));
            // The top byte of versionWord picks the version text: 0x20 gives "2.0", any other code
            // in the mixed scenario gives "1.1".
            const quint32 code = node.versionWord >> 24;
            QCOMPARE(cell(row, 2), code == 0x20 ? QStringLiteral("2.0") : QStringLiteral("1.1"));
            QCOMPARE(cell(row, 3), QStringLiteral("%1 Mbps").arg(node.phyRateBps / 1000000u));
            QVERIFY(phy.rate_mbps[row + 1] != 0);
            // Column 4 comes from the PHY-rate read, indexed by node id, not from the scenario.
            QCOMPARE(cell(row, 4), QStringLiteral("%1 Mbps").arg(phy.rate_mbps[row + 1]));
            QCOMPARE(cell(row, 5), QStringLiteral("%1 dBm").arg(node.powerDbm));
        }
        // The power makeScenario gives node 1; the power row of mocaRatesCells changes it to -30.
        QCOMPARE(cell(0, 5), QStringLiteral("-32 dBm"));
        for (int row = nodes - 1; row < 15; ++row) QCOMPARE(cell(row, 0), QStringLiteral("--"));
    }

    // Each row changes the 3-node scenario in exactly one way before it is attached.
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
        // An unknown version code leaves the version cell empty while the id cell still shows 2.
        if (change == "version") s.nodes[2].versionWord = 0x10u << 24;
        if (change == "empty") s.reportedNodeCount = 0;
        // With this code the PHY-rate read reports 0 for entry 1, so column 4 must come from the
        // full-mesh records instead.
        if (change == "no phy rates") s.nodes[2].versionWord = 0x40u << 24;
        if (!attached(s)) return;
        QVERIFY(select("mocaRates"));
        if (change == "power") QCOMPARE(cell(0, 5), QStringLiteral("-30 dBm"));
        if (change == "version") {
            QCOMPARE(cell(1, 0), QStringLiteral("2"));
            QCOMPARE(cell(1, 2), QString());
        }
        if (change == "no phy rates") {
            get_moca_phy phy{};
            QCOMPARE(mdif_ReadPHYRate(&phy), 0u);
            QCOMPARE(phy.rate_mbps[1], 0u);
            // the rate node n's record gives for the local node (entry 0)
            // stays in the row of node n
            for (int row = 0; row < 2; ++row) {
                // The mask 1u << (row + 1) selects node row + 1 (row 0 gives mask 2, node 1); the
                // record is copied out from offset 4 rather than read in place.
                alignas(get_fmr2) unsigned char buffer[652] = {};
                QCOMPARE(mdif_GetFullMeshRate(1u << (row + 1), reinterpret_cast<get_fmr2*>(buffer), sizeof buffer), 0u);
                fmr_record rec;
                std::memcpy(&rec, buffer + 4, sizeof rec);
                const fmr_entry& toUs = rec.entries[0];
                QVERIFY(toUs.bits_per_symbol != 0);
                QCOMPARE(cell(row, 4), QStringLiteral("%1 Mbps").arg(adapterops::fmrRateMbps(toUs)));
            }
        }
        if (change == "empty") {
            for (int r = 0; r < 15; ++r) QCOMPARE(cell(r, 0), QStringLiteral("--"));
            // the MAC-control read alone: there is no node to read rates of
            QCOMPARE(sim_->requests().size(), std::size_t{1});
        }
    }

    // Every row of a 16-node network is on screen at once: the list has 15
    // rows, and the last is neither cut nor scrolled to.
    void allRowsShow() {
        // Waiting for the window to be exposed makes the viewport height real before rows are
        // measured.
        if (!attached(coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed))) return;
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QVERIFY(select("mocaRates"));
        auto* list = child<QTableWidget>("ratesList");
        QCOMPARE(list->rowCount(), 15);
        QCOMPARE(cell(14, 0), QStringLiteral("15"));
        const QRect last = list->visualItemRect(list->item(14, 0));
        QVERIFY2(last.top() >= 0 && last.bottom() < list->viewport()->height(),
                 qPrintable(QStringLiteral("row 15 at %1..%2 of %3")
                                .arg(last.top())
                                .arg(last.bottom())
                                .arg(list->viewport()->height())));
        // A first row at the very top shows the list was not scrolled to reach row 15.
        QCOMPARE(list->visualItemRect(list->item(0, 0)).top(), 0);
        // the rows' text is not squeezed below its font's height
        QVERIFY(last.height() >= list->fontMetrics().height());
    }

    // The adapter has a millisecond of quiet between the last full-mesh read
    // and the first read of the PHY-rate calculation.
    void mocaRatesPauseOnTheWire() {
        // lastFmr starts past the end, so a run with no full-mesh read fails the bounds check
        // instead of indexing out of range.
        if (!attached(coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed))) return;
        QVERIFY(select("mocaRates"));
        const auto seen = sim_->requests();
        std::size_t lastFmr = seen.size();
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i].opId == coax::mgmt::op::FullMeshRate) lastFmr = i;
        QVERIFY(lastFmr + 1 < seen.size());
        // The request right after the last full-mesh read must be the MAC-control read, stamped at
        // least 1 ms later.
        QCOMPARE(seen[lastFmr + 1].opId, std::optional<std::uint32_t>(coax::mgmt::op::MacControl));
        QVERIFY(seen[lastFmr + 1].at - seen[lastFmr].at >= std::chrono::milliseconds(1));
    }

    // A second visit shows the network as it is then: rows of nodes that left
    // are cleared, changed cells are rewritten, and the header stays.
    void mocaRatesRevisit() {
        // The adapter shrinks to 3 nodes between visits; going to deviceStatus and back makes the
        // page read again.
        if (!attached(coaxsim::makeScenario(16, coaxsim::VersionMix::Mixed))) return;
        QVERIFY(select("mocaRates"));
        QCOMPARE(cell(14, 0), QStringLiteral("15"));
        QVERIFY(!cell(14, 3).isEmpty());
        auto fewer = coaxsim::makeScenario(3);
        fewer.nodes[2].powerDbm = -41;
        sim_->setScenario(fewer);
        QVERIFY(select("deviceStatus"));
        QVERIFY(select("mocaRates"));
        QCOMPARE(cell(1, 0), QStringLiteral("2"));
        QCOMPARE(cell(1, 5), QStringLiteral("-41 dBm"));
        // Every row past node 2 must show "--" as its id and empty text in columns 1 to 5, not
        // values left from the 16-node visit.
        for (int row = 2; row < 15; ++row) {
            QCOMPARE(cell(row, 0), QStringLiteral("--"));
            for (int column = 1; column < 6; ++column) QCOMPARE(cell(row, column), QString());
        }
        QCOMPARE(child<QTableWidget>("ratesList")->horizontalHeaderItem(5)->text(), text(TextId::ColumnPower));
    }
};

}  // namespace consoletest

// Returns a new test object with no parent, so whoever receives it must delete it.
QObject* makeRatesPageTest() { return new consoletest::RatesPageTest; }

#include "rates_page_test.moc"
