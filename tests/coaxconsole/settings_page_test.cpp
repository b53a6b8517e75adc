// The Settings page: what it shows of the block, and what Apply sends.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "coax/mgmt_frame.hpp"
#include "console_rig.hpp"

namespace consoletest {

// The slots check what the Settings page shows for a given RAM enable block, what its Apply writes
// back, and how both Apply and Restore Defaults report a block the adapter refuses.
class SettingsPageTest : public ConsoleRig {
    Q_OBJECT

private slots:
    // The rig's tearDown runs after every row so that rows stay independent.
    void cleanup() { tearDown(); }

    // The channel column is the combo box text expected for the given lof and plan. An empty text
    // goes with an unrecognised band.
    void settingsPage_data() {
        QTest::addColumn<int>("band");
        QTest::addColumn<quint32>("lof");
        QTest::addColumn<quint32>("plan");
        QTest::addColumn<BandState>("state");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("scan");
        // With lof 46 and the whole band D plan, the page shows D1: 1150MHz and the scan box
        // checked.
        QTest::newRow("D1 whole band") << 0 << 46u << 0x01555540u << BandState::D << "D1: 1150MHz" << true;
        QTest::newRow("D10 alone") << 0 << 64u << 0x01000000u << BandState::D << "D10: 1600MHz" << false;
        QTest::newRow("E4 whole band") << 1 << 23u << 124u << BandState::E << "E4: 575MHz" << true;
        // lof 47 shows the same channel as lof 46, so an odd lof is taken down to the even value
        // below it before the channel is chosen.
        QTest::newRow("odd lof halves down") << 0 << 47u << 0x01555540u << BandState::D << "D1: 1150MHz" << true;
        // lof 30 fits neither band, so the page reports Unrecognised, leaves the channel box empty
        // and disables Apply.
        QTest::newRow("lof 30") << 0 << 30u << 0x01555540u << BandState::Unrecognised << "" << true;
    }
    // The RAM block is overwritten after attaching, so the page must read what the simulator now
    // holds rather than the scenario's first values.
    void settingsPage() {
        QFETCH(int, band);
        QFETCH(quint32, lof);
        QFETCH(quint32, plan);
        QFETCH(BandState, state);
        QFETCH(QString, channel);
        QFETCH(bool, scan);
        if (!attached(scenarioWith(band ? coaxsim::Band::E : coaxsim::Band::D))) return;
        sim_->updateScenario([&](coaxsim::Scenario& s) {
            auto p = coaxsim::decodeEnableBlock(s.enableBlock);
            p.lof = lof;
            p.plan = p.scanMask = plan;
            // Backoff 13 and mode 3 are written here; the checks below expect the backoff box to
            // show 6 and the not-preferred button to be checked.
            p.beaconBackoff = 13;
            p.mode = 3;
            s.enableBlock = coaxsim::encodeEnableBlock(p);
        });
        QVERIFY(select("settings"));
        QCOMPARE(form_->band(), state);
        auto* channels = child<QComboBox>("channelBox");
        QCOMPARE(channels->currentText(), channel);
        // Apply is usable only when the band is recognised.
        QCOMPARE(child<QPushButton>("applyButton")->isEnabled(), state != BandState::Unrecognised);
        // For an unrecognised band the band label keeps only its prefix, and the function stops
        // there.
        if (state == BandState::Unrecognised) {
            QCOMPARE(channels->count(), 0);
            QCOMPARE(labelText("bandLabel"), text(TextId::Band) + ":     ");
            return;
        }
        QCOMPARE(labelText("bandLabel"),
                 text(TextId::Band) + ":     " + text(state == BandState::D ? TextId::BandD : TextId::BandE));
        QCOMPARE(child<QCheckBox>("scanBox")->isChecked(), scan);
        QCOMPARE(child<QComboBox>("backoffBox")->currentText(), QStringLiteral("6"));
        QVERIFY(child<QCheckBox>("notPreferredBox")->isChecked());
        QVERIFY(!child<QCheckBox>("preferredBox")->isChecked());
        QVERIFY(messages().isEmpty());
    }

    // Channel and backoffItem are combo box indexes. In every row the written backoff is three
    // times the item, for example item 3 gives 9.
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
        // D3 alone means index 2 with scan off, which must write lof 50 and the single-channel
        // mask 0x400 to both plan and scanMask. Leaving preferNc false gives mode 3, and setting
        // it gives mode 4 as in the next row.
        QTest::newRow("D3 alone") << 0 << 2 << false << 0 << false << 50u << 0x400u << 0u << 0u << 0 << 3u;
        QTest::newRow("D1 whole band") << 0 << 0 << true << 3 << true << 46u << 0x01555540u << 1u << 0u << 9 << 4u;
        QTest::newRow("E2 alone") << 1 << 1 << false << 4 << false << 21u << 0x8u << 0u << 1u << 12 << 3u;
        QTest::newRow("E5 whole band") << 1 << 4 << true << 1 << true << 24u << 0x7cu << 0u << 1u << 3 << 4u;
    }
    // Only the inputs are fetched here; the expected columns are read later by QTEST from the
    // current row.
    void settingsApply() {
        QFETCH(int, band);
        QFETCH(int, channel);
        QFETCH(bool, scan);
        QFETCH(int, backoffItem);
        QFETCH(bool, preferNc);
        if (!attached(scenarioWith(band ? coaxsim::Band::E : coaxsim::Band::D))) return;
        QVERIFY(select("settings"));
        child<QComboBox>("channelBox")->setCurrentIndex(channel);
        child<QCheckBox>("scanBox")->setChecked(scan);
        child<QComboBox>("backoffBox")->setCurrentIndex(backoffItem);
        child<QCheckBox>(preferNc ? "preferredBox" : "notPreferredBox")->setChecked(true);
        // Clearing first means changeCycleWatched sees only the requests Apply made.
        sim_->clearRequests();
        QVERIFY(clickAndSettle(child<QPushButton>("applyButton")));
        QCOMPARE(messages(), QStringList{text(TextId::SettingsAccepted)});
        QVERIFY(child<QPushButton>("applyButton")->isEnabled());
        const auto got = ramBlock();
        QTEST(got.lof, "lof");
        QTEST(got.scanMask, "mask");
        // The same mask column checks both plan and scanMask, because Apply writes one value to
        // both.
        QTEST(got.plan, "mask");
        // offsetMask has an expected value only for band D.
        if (band == 0) QTEST(got.offsetMask, "offsetMask");
        else  // band E does not set it: the flash value stays
            QCOMPARE(got.offsetMask, coaxsim::decodeEnableBlock(sim_->flashBlock()).offsetMask);
        QTEST(got.constantPower, "constantPower");
        QTEST(int(got.beaconBackoff), "backoff");
        QTEST(got.mode, "mode");
        // the network read, then disable, flash read, enable, in that
        // order; then the network is read until it has formed again
        QVERIFY(changeCycleWatched(sim_->requests()));
    }

    // The adapter refuses the block: a band-D channel on a block whose flash
    // copy names band E.
    void refusedBlock_data() {
        // Both buttons that write a block must react to a refusal in the same way.
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("button");
        QTest::newRow("Settings Apply") << "settings"
                                        << "applyButton";
        QTest::newRow("Restore Defaults") << "restoreDefaults"
                                          << "restoreButton";
    }
    void refusedBlock() {
        QFETCH(QString, node);
        QFETCH(QString, button);
        // The RAM block is band D but the flash copy is made to name band E with lof 23, and the
        // adapter refuses a block with that mismatch.
        auto s = scenarioWith(coaxsim::Band::D);
        auto flash = coaxsim::decodeEnableBlock(s.flashBlock);
        flash.mocaBand = coaxsim::kMocaBandE;
        flash.lof = 23;
        s.flashBlock = coaxsim::encodeEnableBlock(flash);
        if (!attached(s)) return;
        // The block is read before the click so the check can prove the refused write changed
        // nothing.
        const auto before = ramBlock();
        QVERIFY(select(node));
        QVERIFY(clickAndSettle(child<QPushButton>(button.toLatin1().constData())));
        QCOMPARE(messages(), QStringList{text(TextId::SettingsFailed)});
        QCOMPARE(ramBlock().lof, before.lof);
        // Exactly one EnableOp is sent: the write was tried once and not repeated after the
        // refusal.
        QCOMPARE(sim_->requestCount(coax::mgmt::EnableOp), std::uint64_t{1});
    }
};

}  // namespace consoletest

// The test runner uses this factory to build the class; the caller takes the returned object.
QObject* makeSettingsPageTest() { return new consoletest::SettingsPageTest; }

#include "settings_page_test.moc"
