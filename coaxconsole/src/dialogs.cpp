#include "dialogs.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <deque>
#include <utility>

namespace coaxconsole {

namespace {

bool g_testMode = false;
std::deque<MessageBox::Button> g_answers;
std::function<void()> g_whileOpen;
QList<MessageBox::Shown> g_shown;
std::deque<QString> g_fileNames;
int g_fileDialogs = 0;

}  // namespace

void MessageBox::information(QWidget* parent, const QString& text) { ask(parent, text, Ok, Ok); }

MessageBox::Button MessageBox::question(QWidget* parent, const QString& text) {
    return ask(parent, text, Yes | No, No);
}

MessageBox::Button MessageBox::ask(QWidget* parent, const QString& text, int buttons, Button fallback) {
    if (g_testMode) {
        g_shown.append({text, buttons});
        if (auto work = std::exchange(g_whileOpen, nullptr)) work();
        if (g_answers.empty()) return fallback;
        const Button answer = g_answers.front();
        g_answers.pop_front();
        return (answer & buttons) ? answer : fallback;
    }
    QMessageBox box(parent);
    box.setText(text);
    if (buttons & Yes) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int r = box.exec();
    if (r == QMessageBox::Yes) return Yes;
    if (r == QMessageBox::No) return No;
    return (buttons & Yes) ? fallback : Ok;
}

void MessageBox::setTestMode(bool on) { g_testMode = on; }
void MessageBox::setNextAnswer(Button answer) { g_answers.push_back(answer); }
void MessageBox::setWhileOpen(std::function<void()> work) { g_whileOpen = std::move(work); }
QList<MessageBox::Shown> MessageBox::shown() { return g_shown; }

QStringList MessageBox::shownTexts() {
    QStringList texts;
    for (const auto& s : g_shown) texts << s.text;
    return texts;
}

void MessageBox::clearShown() {
    g_shown.clear();
    g_answers.clear();
    g_whileOpen = nullptr;
}

QString FileDialog::getOpenFileName(QWidget* parent, const QString& filter, const QString& startFile) {
    ++g_fileDialogs;
    if (g_testMode) {
        if (g_fileNames.empty()) return {};
        QString name = g_fileNames.front();
        g_fileNames.pop_front();
        return name;
    }
    const QFileInfo start(startFile);
    const QString dir = start.isAbsolute() ? start.absolutePath() : QString();
    return QFileDialog::getOpenFileName(parent, QString(), dir, filter);
}

QString FileDialog::getSaveFileName(QWidget* parent, const QString& filter, const QString& suggested) {
    ++g_fileDialogs;
    if (g_testMode) {
        if (g_fileNames.empty()) return {};
        QString name = g_fileNames.front();
        g_fileNames.pop_front();
        return name;
    }
    return QFileDialog::getSaveFileName(parent, QString(), suggested, filter);
}

void FileDialog::setNextFileName(const QString& name) { g_fileNames.push_back(name); }
int FileDialog::opened() { return g_fileDialogs; }

void FileDialog::resetRecord() {
    g_fileDialogs = 0;
    g_fileNames.clear();
}

}  // namespace coaxconsole
