// Modal message boxes and the open-file dialog behind a seam: in test mode
// nothing modal is shown; every box is recorded and answered with the next
// queued answer (or its default), and the file dialog returns the next
// queued file name (or reports a cancel).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace coaxconsole {

class MessageBox {
public:
    enum Button { Ok = 0x1, Yes = 0x2, No = 0x4 };

    struct Shown {
        QString text;
        int buttons = Ok;
    };

    // A plain box with text only (no caption) and an OK button.
    static void information(QWidget* parent, const QString& text);
    // Yes / No; the default answer is No.
    static Button question(QWidget* parent, const QString& text);

    // Test mode for every dialog of the window, the file dialog included.
    static void setTestMode(bool on);
    static void setNextAnswer(Button answer);
    // Runs once while the next box is open, as the event loop of a real
    // modal box would run queued work before the user answers.
    static void setWhileOpen(std::function<void()> work);
    static QList<Shown> shown();
    static QStringList shownTexts();
    static void clearShown();

private:
    static Button ask(QWidget* parent, const QString& text, int buttons, Button fallback);
};

class FileDialog {
public:
    // Shows the open-file dialog; returns the chosen path, or an empty text
    // after a cancel.
    static QString getOpenFileName(QWidget* parent, const QString& filter, const QString& startFile);

    // Shows the save-file dialog starting with a suggested name; returns the
    // chosen path, or an empty text after a cancel.
    static QString getSaveFileName(QWidget* parent, const QString& filter, const QString& suggested);

    // Test mode: the next dialog (open or save) returns this name (empty: a cancel).
    static void setNextFileName(const QString& name);
    static int opened();
    static void resetRecord();
};

}  // namespace coaxconsole
