// The Restore Defaults page.
#include <QPushButton>
#include <QSettings>

#include "adapterops.hpp"
#include "coax/mgmt_frame.hpp"
#include "pages/restore_defaults_page.hpp"
#include "console_rig.hpp"

namespace consoletest {

using coaxconsole::RestoreDefaultsPage;

// Each slot attaches the console to a simulated adapter with the ConsoleRig helpers, drives the
// Restore Defaults page, and then checks the messages shown and the RAM enable block the simulator
// ends up holding.
class RestoreDefaultsTest : public ConsoleRig {
    Q_OBJECT

private slots:
    // QtTest calls cleanup after every row of every test function, so the rig's tearDown runs
    // between rows.
    void cleanup() { tearDown(); }

    // Band 0 is D and 1 is E. The lof and mask columns are the values the restore must write, and
    // state is the band form_ must report afterwards.
    void restoreDefaults_data() {
        QTest::addColumn<int>("band");
        QTest::addColumn<QString>("password");  // setting; empty: the built-in default
        QTest::addColumn<quint32>("lof");
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<BandState>("state");
        // the adapter runs on one channel as well as having it stored: the
        // band is its channel's, whatever plan it has
        QTest::addColumn<bool>("runsOnOneChannel");
        // For example, a band D restore must leave lof 46, with plan and scanMask both 0x01555540,
        // whatever single channel was set before.
        QTest::newRow("band D") << 0 << "" << 46u << 0x01555540u << BandState::D << false;
        QTest::newRow("band E") << 1 << "" << 23u << 0x7cu << BandState::E << false;
        QTest::newRow("band D, password from the settings")
            << 0 << "97531864297531864" << 46u << 0x01555540u << BandState::D << false;
        QTest::newRow("band E, on E3 alone") << 1 << "" << 23u << 0x7cu << BandState::E << true;
        QTest::newRow("band D, on D3 alone") << 0 << "" << 46u << 0x01555540u << BandState::D << true;
    }
    // The row writes or removes the password setting, attaches with a different password, and
    // narrows the stored block to one channel. It then clicks Restore and checks every field the
    // restore writes.
    void restoreDefaults() {
        QFETCH(int, band);
        QFETCH(QString, password);
        QFETCH(quint32, lof);
        QFETCH(quint32, mask);
        QFETCH(BandState, state);
        QFETCH(bool, runsOnOneChannel);
        QSettings settings;
        // Removing the key makes the page fall back to adapterops::kDefaultPrivacyPassword, which
        // is what the password compare near the end expects for an empty column.
        if (password.isEmpty()) settings.remove(QLatin1String(RestoreDefaultsPage::kPasswordSettingKey));
        else settings.setValue(QLatin1String(RestoreDefaultsPage::kPasswordSettingKey), password);
        // sync flushes the setting before the page reads it during the click.
        settings.sync();
        coaxsim::ScenarioOptions o;
        o.band = band ? coaxsim::Band::E : coaxsim::Band::D;
        // The adapter starts with a password other than both expected results, so the final
        // compare proves the restore replaced it.
        o.privacyPassword = std::string("initialsecret1");
        // A row that cannot attach ends early, but it still removes the setting first so the next
        // row does not inherit this row's password.
        if (!attached(coaxsim::makeScenario(o))) {
            settings.remove(QLatin1String(RestoreDefaultsPage::kPasswordSettingKey));
            return;
        }
        // a channel alone, so the reset has something to restore
        sim_->updateScenario([&](coaxsim::Scenario& s) {
            // The flash block is always narrowed, but the RAM block only when runsOnOneChannel is
            // set. For band E both get plan and scanMask 0x10, lof 22 and backoff 6, and the
            // restore must replace all of these with lof 23, mask 0x7c and backoff 0.
            for (auto* block : {&s.flashBlock, &s.enableBlock}) {
                if (block == &s.enableBlock && !runsOnOneChannel) continue;
                auto p = coaxsim::decodeEnableBlock(*block);
                p.plan = p.scanMask = band ? 0x10u : 0x400u;
                p.lof = band ? 22 : 50;
                p.beaconBackoff = 6;
                *block = coaxsim::encodeEnableBlock(p);
            }
        });
        // The button must be enabled even for a single-channel setup before the click can mean
        // anything.
        QVERIFY(select("restoreDefaults"));
        QVERIFY(child<QPushButton>("restoreButton")->isEnabled());
        QVERIFY(clickAndSettle(child<QPushButton>("restoreButton")));
        // The setting is removed right after the click and before any QCOMPARE, because a failing
        // compare returns from the slot and would otherwise leave the password for later rows.
        settings.remove(QLatin1String(RestoreDefaultsPage::kPasswordSettingKey));
        // Exactly one message is expected, with no extra question or error.
        QCOMPARE(messages(), QStringList{text(TextId::SettingsAccepted)});
        QCOMPARE(form_->band(), state);
        const auto got = ramBlock();
        QCOMPARE(got.lof, lof);
        QCOMPARE(got.plan, mask);
        QCOMPARE(got.scanMask, mask);
        // The restored block always has backoff 0, mode 3 and privacy off, whatever the band.
        QCOMPARE(int(got.beaconBackoff), 0);
        QCOMPARE(got.mode, 3u);
        QCOMPARE(got.passwordEnabled, 0u);
        QCOMPARE(QString::fromStdString(got.password),
                 password.isEmpty() ? QString::fromLatin1(adapterops::kDefaultPrivacyPassword) : password);
        // Each band has its own field set to 1: constantPower for E and offsetMask for D.
        if (band) QCOMPARE(got.constantPower, 1u);
        else QCOMPARE(got.offsetMask, 1u);
    }

    // A channel in neither band: the user is told which band's defaults are
    // about to be written, and No writes nothing.
    void neitherBandAsksFirst_data() {
        QTest::addColumn<quint32>("plan");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<TextId>("question");
        QTest::addColumn<quint32>("lofAfter");
        QTest::newRow("band-E plan, yes") << 0x7cu << true << TextId::RestoreBandEDefaults << 23u;
        QTest::newRow("band-E plan, no") << 0x7cu << false << TextId::RestoreBandEDefaults << 30u;
        QTest::newRow("band-D plan, yes") << 0x01555540u << true << TextId::RestoreBandDDefaults << 46u;
        QTest::newRow("band-D plan, no") << 0x01555540u << false << TextId::RestoreBandDDefaults << 30u;
    }
    void neitherBandAsksFirst() {
        QFETCH(quint32, plan);
        QFETCH(bool, yes);
        QFETCH(TextId, question);
        QFETCH(quint32, lofAfter);
        // an adapter built for the band its plan names, set to 750 MHz
        const auto hardware = question == TextId::RestoreBandEDefaults ? coaxsim::Band::E : coaxsim::Band::D;
        if (!attached(scenarioWith(hardware, 30u, plan))) return;
        QVERIFY(select("restoreDefaults"));
        QVERIFY(child<QPushButton>("restoreButton")->isEnabled());
        MessageBox::clearShown();
        MessageBox::setNextAnswer(yes ? MessageBox::Yes : MessageBox::No);
        QVERIFY(clickAndSettle(child<QPushButton>("restoreButton")));
        const auto shown = MessageBox::shown();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown[0].text, text(question));
        QCOMPARE(shown[0].buttons, MessageBox::Yes | MessageBox::No);
        QCOMPARE(messages().mid(1), yes ? QStringList{text(TextId::SettingsAccepted)} : QStringList{});
        QCOMPARE(ramBlock().lof, lofAfter);
        if (!yes) QCOMPARE(sim_->requestCount(coax::mgmt::DisableOp), std::uint64_t{0});
    }
};

}  // namespace consoletest

QObject* makeRestoreDefaultsTest() { return new consoletest::RestoreDefaultsTest; }

#include "restore_defaults_test.moc"
