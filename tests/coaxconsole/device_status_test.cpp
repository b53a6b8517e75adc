// The device status page.
#include "coax/status_text.hpp"
#include "console_rig.hpp"

namespace consoletest {

// Checks the device status page against simulator scenarios, plus the firmware word's text on its
// own.
class DeviceStatusTest : public ConsoleRig {
    Q_OBJECT

private slots:
    // Each test function and data row gets its own cable, simulator and window, torn down here.
    void cleanup() { tearDown(); }

    // Each row pairs a firmware word with the exact text firmwareVersionText must give; a zero
    // word still yields "v2.0.0".
    void firmwareVersion_data() {
        QTest::addColumn<quint32>("word");
        QTest::addColumn<QString>("text");
        QTest::newRow("beta 1.2") << quint32(0x80010002) << QStringLiteral("v2.1.2 (Beta)");
        QTest::newRow("series 3.4") << quint32(0x40030004) << QStringLiteral("G2.3.4");
        QTest::newRow("zero") << quint32(0) << QStringLiteral("v2.0.0");
    }
    void firmwareVersion() {
        QFETCH(quint32, word);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(coax::firmwareVersionText(word)), text);
    }

    // In every row the expected frequency is lof times 25000000Hz: 46 gives 1150000000Hz, 23 gives
    // 575000000Hz.
    void deviceStatus_data() {
        QTest::addColumn<int>("band");  // 0 D, 1 E
        QTest::addColumn<quint32>("lof");
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<quint32>("fw");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("version");
        QTest::addColumn<BandState>("state");
        // the adapter's own MoCA version, from its entry of the node table
        QTest::addColumn<quint32>("ownVersionCode");
        QTest::addColumn<QString>("mocaVersion");
        QTest::newRow("band D") << 0 << 46u << true << 0x40030004u << "VALO 51"
                                << "1150000000Hz"
                                << "Up"
                                << "G2.3.4" << BandState::D << 0x20u << "2.0";
        QTest::newRow("band E, MoCA 1.1") << 1 << 23u << true << 0x80010002u << "VALO 50"
                                          << "575000000Hz"
                                          << "Up"
                                          << "v2.1.2 (Beta)" << BandState::E << 0x11u << "1.1";
        QTest::newRow("link down, MoCA 1.0") << 0 << 46u << false << 0u << "VALO 51"
                                             << "1150000000Hz"
                                             << "Down"
                                             << "v2.0.0" << BandState::D << 0x00u << "1.0";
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
        QFETCH(BandState, state);
        QFETCH(quint32, ownVersionCode);
        QFETCH(QString, mocaVersion);
        // Band 0 picks D and any other value E; lof overrides the scenario's enable block through
        // scenarioWith.
        auto s = scenarioWith(band ? coaxsim::Band::E : coaxsim::Band::D, lof);
        s.linkUp = linkUp;
        s.fwVersion = fw;
        // The own node's version code sits in the top byte of its version word: 0x11 becomes
        // 0x11000000, shown as "1.1"; at() throws if myNodeId has no entry.
        s.nodes.at(s.myNodeId).versionWord = ownVersionCode << 24;
        // attached() has already reported QFAIL or QSKIP when it returns false.
        if (!attached(s)) return;
        // Going to another page and back shows the status page through a fresh selection made
        // after attached() cleared messages and requests.
        QVERIFY(select("mocaRates"));
        QVERIFY(select("deviceStatus"));
        QCOMPARE(form_->band(), state);
        // Each label has its own padding after the colon, so the expected strings must match it
        // exactly.
        QCOMPARE(labelText("modelLabel"), text(TextId::Model) + ":     " + model);
        QCOMPARE(labelText("firmwareLabel"), text(TextId::FirmwareVersion) + ": " + version);
        QCOMPARE(labelText("consoleVersionLabel"), text(TextId::ConsoleVersion) + ":  0.2.2.0");
        QCOMPARE(labelText("mocaVersionLabel"), text(TextId::MocaVersion) + ": " + mocaVersion);
        // The expected MAC is read back from the simulator's enable block and printed as lowercase
        // colon-separated hex.
        const auto mac = ramBlock().mac;
        QCOMPARE(labelText("macLabel"), text(TextId::MacAddress) + ": " +
                                            QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                                                              mac[3], mac[4], mac[5]));
        QCOMPARE(labelText("linkLabel"), text(TextId::LinkStatus) + ": " + link);
        QCOMPARE(labelText("frequencyLabel"), text(TextId::ChannelFrequency) + ": " + frequency);
        QVERIFY(messages().isEmpty());
    }

    // An lof of 30 matches neither band, so the band is Unrecognised and the model stays empty,
    // while the frequency is still shown as 30 times 25000000Hz.
    void deviceStatusLofOutOfBand() {
        if (!attached()) return;
        // The change is made after attach, so only the reads from the next selections see it.
        sim_->updateScenario([](coaxsim::Scenario& s) {
            auto p = coaxsim::decodeEnableBlock(s.enableBlock);
            p.lof = 30;
            s.enableBlock = coaxsim::encodeEnableBlock(p);
        });
        QVERIFY(select("mocaRates"));
        QVERIFY(select("deviceStatus"));
        QCOMPARE(form_->band(), BandState::Unrecognised);
        QCOMPARE(labelText("modelLabel"), text(TextId::Model) + ":     ");
        QCOMPARE(labelText("frequencyLabel"), text(TextId::ChannelFrequency) + ": 750000000Hz");
    }
};

}  // namespace consoletest

// main() owns the returned object.
QObject* makeDeviceStatusTest() { return new consoletest::DeviceStatusTest; }

#include "device_status_test.moc"
