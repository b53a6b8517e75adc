/*
 * Turns link privacy on or off and sets its password. open sets the captions and reads the
 * settings block on the worker; showSettings checks the matching privacy box and fills both fields
 * from the stored password, kept both as raw bytes and as shown text. apply requires the two
 * fields to match and the password to be 12 to 17 characters and bytes, sends the stored bytes
 * unchanged when the field was not edited, and runs the change as a network-watching one. The
 * password fields are usable only while privacy on is checked.
 */
#include "pages/security_page.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>

#include <cstring>
#include <memory>

#include "adapterops.hpp"

namespace coaxconsole {

namespace {

// What a person may type; the adapter takes 12 to 17 bytes.
constexpr int kMaxTyped = 17;
// Bounds for the byte count sent, also used on the count of typed characters.
constexpr qsizetype kMinBytes = 12;
constexpr qsizetype kMaxBytes = 17;

}  // namespace

SecurityPage::SecurityPage(PageHost& host, QWidget* parent)
    : Page(host, parent),
      privacyCaption_(makeLine(0, "privacyCaption")),
      passwordCaption_(makeLine(1, "passwordCaption")),
      lengthHint_(makeLine(2, "lengthHint")),
      repeatCaption_(makeLine(3, "repeatCaption")),
      sameHint_(makeLine(4, "sameHint")) {
    privacyOnBox_ = new QCheckBox(this);
    privacyOnBox_->setObjectName(QStringLiteral("privacyOnBox"));
    privacyOffBox_ = new QCheckBox(this);
    privacyOffBox_->setObjectName(QStringLiteral("privacyOffBox"));
    showPasswordBox_ = new QCheckBox(this);
    showPasswordBox_->setObjectName(QStringLiteral("showPasswordBox"));
    for (QCheckBox* c : {privacyOnBox_, privacyOffBox_, showPasswordBox_}) {
        c->setFont(consoleFont(12));
        c->resize(120, 26);
    }
    place(privacyOnBox_, 460, 126);
    place(privacyOffBox_, 590, 126);
    place(showPasswordBox_, 680, 168);

    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName(QStringLiteral("passwordEdit"));
    setGeometryInWindow(passwordEdit_, 460, 165, 210, 28);
    repeatEdit_ = new QLineEdit(this);
    repeatEdit_->setObjectName(QStringLiteral("repeatEdit"));
    setGeometryInWindow(repeatEdit_, 460, 245, 210, 28);
    for (QLineEdit* e : {passwordEdit_, repeatEdit_}) {
        e->setFont(consoleFont(12));
        // A limit of characters, not bytes, so apply checks the bytes again.
        e->setMaxLength(kMaxTyped);
        // masked with '*', not the style's dot
        e->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    // Both fields start masked.
    showPasswords(false);

    applyButton_ = new QPushButton(this);
    applyButton_->setObjectName(QStringLiteral("applyButton"));
    applyButton_->setFont(consoleFont(12));
    setGeometryInWindow(applyButton_, 460, 400, 120, 32);

    // Until the first read, privacy shows off and both fields are disabled.
    privacyOffBox_->setChecked(true);
    passwordEdit_->setEnabled(false);
    repeatEdit_->setEnabled(false);
    pairCheckBoxes(privacyOnBox_, privacyOffBox_);
    // Only the on box is followed: pairing keeps the off box its opposite.
    connect(privacyOnBox_, &QCheckBox::toggled, this, [this](bool on) {
        passwordEdit_->setEnabled(on);
        repeatEdit_->setEnabled(on);
    });
    connect(showPasswordBox_, &QCheckBox::toggled, this, &SecurityPage::showPasswords);
    lockWhileBusy({applyButton_});
    connect(applyButton_, &QPushButton::clicked, this, &SecurityPage::apply);
}

void SecurityPage::showPasswords(bool clear) {
    for (QLineEdit* e : {passwordEdit_, repeatEdit_}) e->setEchoMode(clear ? QLineEdit::Normal : QLineEdit::Password);
}

QString SecurityPage::shownPassword(const QByteArray& stored) {
    // Stateless, so each decode stands alone and hasError reports any bad sequence in it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(stored);
    // A lone byte 0xE9 is not UTF-8 and shows as é, one character per byte.
    return utf8.hasError() ? QString::fromLatin1(stored) : text;
}

void SecurityPage::open() {
    const TextId captions[] = {TextId::Privacy, TextId::Password, TextId::PasswordLengthHint, TextId::RepeatPassword,
                               TextId::SamePasswordHint};
    QLabel* lines[] = {privacyCaption_, passwordCaption_, lengthHint_, repeatCaption_, sameHint_};
    // Five captions and five lines, paired by index.
    for (int i = 0; i < 5; ++i) {
        lines[i]->setText(text(captions[i]));
        lines[i]->adjustSize();
    }
    privacyOnBox_->setText(text(TextId::Enabled));
    privacyOffBox_->setText(text(TextId::Disabled));
    applyButton_->setText(text(TextId::Apply));

    struct Reading {
        enable_operation_request block{};
        bool read = false;
        BandState band = BandState::NotAttached;  // after the read
    };
    auto reading = std::make_shared<Reading>();
    readAdapter(
        [this, reading] {
            reading->read = adapterops::readSettings(reading->block) == 0;
            if (!reading->read) host_.setBand(BandState::Unreadable);
            reading->band = host_.band();
        },
        [this, reading] { showSettings(reading->block, reading->read, reading->band); });
}

void SecurityPage::showSettings(const enable_operation_request& block, bool read, BandState band) {
    if (read) {
        (block.password_enabled == 1 ? privacyOnBox_ : privacyOffBox_)->setChecked(true);
        storedPassword_ =
            QByteArray(block.password, static_cast<qsizetype>(strnlen(block.password, sizeof block.password)));
        shownStored_ = shownPassword(storedPassword_);
        for (QLineEdit* e : {passwordEdit_, repeatEdit_}) {
            // a stored password longer than one may type still shows whole
            e->setMaxLength(std::max<int>(kMaxTyped, static_cast<int>(shownStored_.size())));
            e->setText(shownStored_);
        }
    } else {
        host_.showMessage(TextId::NoAdapter);
    }
    // The button follows the band even after a failed read.
    applyButton_->setEnabled(bandKnown(band));
}

void SecurityPage::apply() {
    QByteArray password;
    if (privacyOnBox_->isChecked()) {
        // Matching is checked before length, so differing fields never reach the length message.
        if (passwordEdit_->text() != repeatEdit_->text()) {
            host_.showMessage(TextId::PasswordsDiffer);
            return;
        }
        const QString typed = passwordEdit_->text();
        // An empty stored password never counts as untouched, so an empty field still meets the
        // length check.
        const bool untouched = !storedPassword_.isEmpty() && typed == shownStored_;
        password = untouched ? storedPassword_ : typed.toUtf8();
        // The adapter counts bytes, and as many characters can be more of
        // them; what was typed must also be 12 to 17 characters.
        const bool typedFits = untouched || (typed.size() >= kMinBytes && typed.size() <= kMaxBytes);
        // An untouched password skips the character count, but its bytes must still be 12 to 17.
        if (!typedFits || password.size() < kMinBytes || password.size() > kMaxBytes) {
            host_.showMessage(TextId::PasswordLength);
            return;
        }
    }
    auto accepted = std::make_shared<bool>(false);
    changeWatchingNetwork(
        [on = privacyOnBox_->isChecked(), bytes = password.toStdString(), accepted] {
            *accepted = adapterops::applyPrivacy(on, bytes, nullptr, adapterops::AfterChange::EnableOnly).accepted();
            return *accepted;
        },
        [this, accepted] {
            host_.showMessage(*accepted ? TextId::SettingsAccepted : TextId::SettingsFailed);
            if (!busy()) applyButton_->setEnabled(true);  // a read still out sets it when it ends
        });
}

}  // namespace coaxconsole
