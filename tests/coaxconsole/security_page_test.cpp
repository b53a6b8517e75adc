// The Security page: privacy on and off, and its password.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "coax/enable_block.hpp"
#include "coax/mgmt_frame.hpp"

#include "console_rig.hpp"

namespace consoletest {

// An Ethernet frame of this many bytes holds a whole answer to DisableOp
// but not an enable block.
constexpr std::size_t kCutBelowEnableBlock = 100;

class SecurityPageTest : public ConsoleRig {
    Q_OBJECT

private slots:
    void cleanup() { tearDown(); }

    void security_data() {
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<TextId>("message");
        QTest::newRow("11 characters") << true << "12345678901"
                                       << "12345678901" << TextId::PasswordLength;
        QTest::newRow("12 characters") << true << "123456789012"
                                       << "123456789012" << TextId::SettingsAccepted;
        QTest::newRow("17 characters") << true << "abcdefghijklmnopq"
                                       << "abcdefghijklmnopq" << TextId::SettingsAccepted;
        QTest::newRow("entries differ") << true << "123456789012"
                                        << "123456789013" << TextId::PasswordsDiffer;
        // the adapter counts bytes: twelve characters may be too many of them
        const QString twelveUmlauts(12, QChar(0xe4));
        QTest::newRow("12 characters, 24 bytes") << true << twelveUmlauts << twelveUmlauts << TextId::PasswordLength;
        const QString seventeenBytes = QString(5, QChar(0xe4)) + QStringLiteral("1234567");
        QTest::newRow("12 characters, 17 bytes")
            << true << seventeenBytes << seventeenBytes << TextId::SettingsAccepted;
        QTest::newRow("privacy off") << false << ""
                                     << "" << TextId::SettingsAccepted;
    }
    void security() {
        QFETCH(bool, privacy);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(TextId, message);
        coaxsim::ScenarioOptions o;
        o.privacyPassword = std::string("initialsecret1");
        if (!attached(coaxsim::makeScenario(o))) return;
        QVERIFY(select("security"));
        auto* box1 = child<QLineEdit>("passwordEdit");
        QCOMPARE(box1->echoMode(), QLineEdit::Password);
        QCOMPARE(box1->text(), QStringLiteral("initialsecret1"));
        QVERIFY(child<QCheckBox>("privacyOnBox")->isChecked());
        child<QCheckBox>(privacy ? "privacyOnBox" : "privacyOffBox")->setChecked(true);
        QCOMPARE(box1->isEnabled(), privacy);
        if (privacy) {
            box1->setText(first);
            child<QLineEdit>("repeatEdit")->setText(second);
        }
        sim_->clearRequests();
        QVERIFY(clickAndSettle(child<QPushButton>("applyButton")));
        QCOMPARE(messages(), QStringList{text(message)});
        const auto got = ramBlock();
        if (message != TextId::SettingsAccepted) {
            QCOMPARE(sim_->requests().size(), std::size_t{0});
            QCOMPARE(got.password, std::string("initialsecret1"));
            return;
        }
        QCOMPARE(got.passwordEnabled, privacy ? 1u : 0u);
        if (privacy) QCOMPARE(QString::fromStdString(got.password), first);
    }

    // Against a network whose other nodes keep their privacy, a change to
    // another password leaves the adapter alone: the change's message, then
    // one that says how many nodes left. The old password brings them back,
    // and nothing more is said. Each change reads the network before it and
    // until it has formed again after it.
    void networkAfterTheChange_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("another password: nodes cut off") << "anothersecret1" << true;
        QTest::newRow("the network's password: nothing to say") << "initialsecret1" << false;
    }
    void networkAfterTheChange() {
        QFETCH(QString, password);
        QFETCH(bool, cutOff);
        coaxsim::ScenarioOptions o;
        o.privacyPassword = std::string("initialsecret1");
        o.closedNetwork = true;
        if (!attached(coaxsim::makeScenario(o))) return;
        QVERIFY(select("security"));
        child<QLineEdit>("passwordEdit")->setText(password);
        child<QLineEdit>("repeatEdit")->setText(password);
        sim_->clearRequests();
        QVERIFY(clickAndSettle(child<QPushButton>("applyButton")));
        QStringList said{text(TextId::SettingsAccepted)};
        if (cutOff) said << text(TextId::ChangeCutNodesOff).arg(2).arg(3).arg(1);
        QCOMPARE(messages(), said);
        QVERIFY(changeCycleWatched(sim_->requests()));
        QCOMPARE(form_->busyText(), QString());
        QVERIFY(child<QPushButton>("applyButton")->isEnabled());
    }

    void passwordMasking() {
        if (!attached()) return;
        QVERIFY(select("security"));
        auto* show = child<QCheckBox>("showPasswordBox");
        QVERIFY(!show->isChecked());
        show->setChecked(true);
        QCOMPARE(child<QLineEdit>("repeatEdit")->echoMode(), QLineEdit::Normal);
        show->setChecked(false);
        QCOMPARE(child<QLineEdit>("passwordEdit")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>("repeatEdit")->echoMode(), QLineEdit::Password);
        // masked with '*', one for each character
        for (const char* name : {"passwordEdit", "repeatEdit"}) {
            auto* edit = child<QLineEdit>(name);
            edit->setText(QStringLiteral("abc\u00e4"));
            QCOMPARE(edit->displayText(), QStringLiteral("****"));
        }
    }

    // The password the adapter has stored shows whole, every byte of it, and
    // an Apply without editing sends those bytes, or nothing when the
    // adapter could not take them back.
    void storedPasswordShownWhole_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<TextId>("message");
        QTest::newRow("18 bytes") << QByteArray("abcdefghijklmnopqr") << QStringLiteral("abcdefghijklmnopqr")
                                  << TextId::PasswordLength;
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray(
                   "secret\xff\xfe"
                   "123456")
            << QStringLiteral("secret\u00ff\u00fe123456") << TextId::SettingsAccepted;
        QTest::newRow("UTF-8 text") << QByteArray("p\xc3\xa4sswordgood1") << QStringLiteral("p\u00e4sswordgood1")
                                    << TextId::SettingsAccepted;
    }
    void storedPasswordShownWhole() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QFETCH(TextId, message);
        auto s = coaxsim::makeScenario();
        for (auto* block : {&s.enableBlock, &s.flashBlock}) {
            auto p = coaxsim::decodeEnableBlock(*block);
            p.passwordEnabled = 1;
            *block = coaxsim::encodeEnableBlock(p);
            // byte by byte: the field has room for 18 bytes without an end
            namespace eb = coax::enable_block;
            for (std::size_t i = 0; i < eb::PasswordSize; ++i)
                (*block)[eb::Password + i] =
                    i < static_cast<std::size_t>(stored.size()) ? static_cast<std::uint8_t>(stored[i]) : 0;
        }
        if (!attached(s)) return;
        QVERIFY(select("security"));
        QCOMPARE(child<QLineEdit>("passwordEdit")->text(), shown);
        QCOMPARE(child<QLineEdit>("repeatEdit")->text(), shown);
        sim_->clearRequests();
        QVERIFY(clickAndSettle(child<QPushButton>("applyButton")));
        QCOMPARE(messages(), QStringList{text(message)});
        if (message != TextId::SettingsAccepted) {
            QCOMPARE(sim_->requests().size(), std::size_t{0});
            return;
        }
        QCOMPARE(QByteArray::fromStdString(ramBlock().password), stored);
        QCOMPARE(ramBlock().passwordEnabled, 1u);
    }

    // A change whose load of the stored block fails after the network was
    // disabled says so, and sends nothing more.
    void flashReadFails_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("button");
        QTest::newRow("Security Apply") << "security"
                                        << "applyButton";
        QTest::newRow("Restore Defaults") << "restoreDefaults"
                                          << "restoreButton";
        QTest::newRow("Settings Apply") << "settings"
                                        << "applyButton";
    }
    void flashReadFails() {
        QFETCH(QString, node);
        QFETCH(QString, button);
        coaxsim::ScenarioOptions o;
        o.privacyPassword = std::string("initialsecret1");
        if (!attached(coaxsim::makeScenario(o))) return;
        QVERIFY(select(node));
        // Answers are cut short of a whole enable block; the shorter answer
        // to DisableOp still arrives whole.
        sim_->cutAnswersTo(kCutBelowEnableBlock);
        sim_->clearRequests();
        QVERIFY(clickAndSettle(child<QPushButton>(button.toLatin1().constData())));
        QCOMPARE(messages(), QStringList{text(TextId::SettingsFailed)});
        QCOMPARE(sim_->requestCount(coax::mgmt::DisableOp), std::uint64_t{1});
        QCOMPARE(sim_->requestCount(coax::mgmt::EnableOp), std::uint64_t{0});
        bool flashRead = false;
        for (const auto& r : sim_->requests()) flashRead = flashRead || r.opId == coax::mgmt::op::FlashEnableParams;
        QVERIFY(flashRead);
    }
};

}  // namespace consoletest

QObject* makeSecurityPageTest() { return new consoletest::SecurityPageTest; }

#include "security_page_test.moc"
