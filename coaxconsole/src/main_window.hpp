// Coax Console's main window: only the shell. The page tree on the left,
// the language switch below it, the list of interfaces and the automatic
// attach to the adapter, the page title and description, the logo; each
// page of the tree is a widget of its own under pages/. Everything here runs
// on the window thread.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

#include "pages/page.hpp"
#include "texts.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace coaxconsole {

class DeviceStatusPage;
class RatesPage;
class NetworkPage;
class SettingsPage;
class SecurityPage;
class RestoreDefaultsPage;
class FirmwareUpgradePage;

class MainWindow : public QWidget, public PageHost {
    Q_OBJECT
public:
    struct Options {
        // Where the multi_lan_*.qm text tables are; empty: beside the program,
        // then the installed share directory.
        QString translationsDir;
        // Whether this process may capture; empty: ask the kernel.
        std::function<bool()> mayCapture;
    };

    explicit MainWindow(Options options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // PageHost
    QString text(TextId id) const override { return texts_.text(static_cast<int>(id)); }
    void showMessage(TextId id) override;
    BandState band() const override { return band_; }
    void setBand(BandState band) override { band_ = band; }
    QString adapterInterface() const override { return interfaces_.value(currentInterface_); }

    bool textsLoaded() const { return texts_.loaded(); }
    // Index into interfaceNames() of the interface the adapter answered on; -1 before.
    int currentInterface() const { return currentInterface_; }
    const QStringList& interfaceNames() const { return interfaces_; }
    // Selects the tree node of that name as a user would; false if absent.
    bool selectNode(const QString& nodeName);
    QString selectedNodeName() const;

    DeviceStatusPage* deviceStatusPage() const { return deviceStatusPage_; }
    RatesPage* ratesPage() const { return ratesPage_; }
    NetworkPage* networkPage() const { return networkPage_; }
    FirmwareUpgradePage* firmwareUpgradePage() const { return upgradePage_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createShell();
    void createPages();
    void buildPageTree();
    void listInterfaces();
    void checkCaptureAccess();
    void switchLanguage();
    void nodeSelected();
    void attachAutomatically();
    void openPage(Page* page);
    Page* pageOfNode(const QString& nodeName) const;

    Options options_;
    QString translationsDir_;
    TextLibrary texts_;
    BandState band_ = BandState::NotAttached;
    QStringList interfaces_;  // capture names, in the capture library's order
    int currentInterface_ = -1;

    QTreeWidget* pageTree_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    QComboBox* interfaceBox_ = nullptr;  // hidden; names what the attach tries
    QPushButton* attachButton_ = nullptr;  // hidden
    QLabel* pageTitle_ = nullptr;
    QLabel* pageDescription_ = nullptr;
    QLabel* logo_ = nullptr;
    QStackedWidget* pageArea_ = nullptr;

    DeviceStatusPage* deviceStatusPage_ = nullptr;
    RatesPage* ratesPage_ = nullptr;
    NetworkPage* networkPage_ = nullptr;
    SettingsPage* settingsPage_ = nullptr;
    SecurityPage* securityPage_ = nullptr;
    RestoreDefaultsPage* restoreDefaultsPage_ = nullptr;
    FirmwareUpgradePage* upgradePage_ = nullptr;
};

}  // namespace coaxconsole
