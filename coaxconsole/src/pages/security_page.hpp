// Security: link privacy on or off, and its password, typed twice.
#pragma once

#include <QByteArray>

#include "devlink/mdif.h"
#include "pages/page.hpp"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace coaxconsole {

class SecurityPage : public Page {
    Q_OBJECT
public:
    SecurityPage(PageHost& host, QWidget* parent);
    TextId title() const override { return TextId::SecurityTitle; }
    TextId description() const override { return TextId::SecurityDescription; }
    void open() override;

    // The characters shown for the bytes of a stored password: its text when
    // they are UTF-8, else one character per byte, so that every byte shows.
    static QString shownPassword(const QByteArray& stored);

private:
    void showSettings(const enable_operation_request& block, bool read, BandState band);
    void apply();
    void showPasswords(bool clear);

    QLabel* privacyCaption_;
    QLabel* passwordCaption_;
    QLabel* lengthHint_;
    QLabel* repeatCaption_;
    QLabel* sameHint_;
    QCheckBox* privacyOnBox_;
    QCheckBox* privacyOffBox_;
    QCheckBox* showPasswordBox_;
    QLineEdit* passwordEdit_;
    QLineEdit* repeatEdit_;
    QPushButton* applyButton_;
    // The adapter's password as read when the page opened, and as shown: an
    // Apply with the text untouched sends these bytes, not a conversion of
    // what is shown.
    QByteArray storedPassword_;
    QString shownStored_;
};

}  // namespace coaxconsole
