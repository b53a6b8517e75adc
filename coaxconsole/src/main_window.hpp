// Coax Console's main window: only the shell. The page tree on the left,
// the language switch below it, the list of interfaces and the automatic
// attach to the adapter, the page title and description, the logo; each
// page of the tree is a widget of its own under pages/. The widgets are the
// window thread's; the adapter is reached only from the AdapterWorker's
// thread (the search and attach here, each page's reads and changes), and
// the window shows what comes back. The band and the interface the adapter
// answered on are atomics: the worker sets them, both threads read them.
#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/page.hpp"
#include "texts.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace coaxconsole {

class AdapterWorker;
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
    // Lets a change under way end (the adapter's network is never left
    // disabled), stops a download, and joins the worker.
    ~MainWindow() override;

    // PageHost
    QString text(TextId id) const override { return texts_.text(static_cast<int>(id)); }
    void showMessage(TextId id) override;
    BandState band() const override { return band_; }
    void setBand(BandState band) override { band_ = band; }
    QString adapterInterface() const override { return interfaces_.value(currentInterface_); }
    void showText(const QString& text) override;
    bool closing() const override { return closeAfterChange_.load(); }
    AdapterWorker& worker() override { return *worker_; }
    std::uint64_t selection() const override { return selection_; }
    void setPageBusy(const Page* page, TextId what) override;

    // Serves the window thread's events until every read and change asked
    // for so far has been shown; false when timeoutMs passed first.
    bool waitUntilIdle(int timeoutMs = 30000);
    bool idle() const;
    // The line under the page area: what the page on show is doing, or
    // that a close waits for a change to end; empty when hidden.
    QString busyText() const;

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
    // On the worker: the interfaces to search and the right to capture on
    // them; the window then names a missing right.
    void listInterfaces();
    void switchLanguage();
    void nodeSelected();
    // Queues a search and attach on the worker, for the selection now current.
    void queueAttach(bool detachFirst);
    // On the worker: whether the adapter was found where it was not before.
    bool attachAutomatically();
    void openPage(Page* page);
    void updateBusyLine();
    Page* pageOfNode(const QString& nodeName) const;

    Options options_;
    QString translationsDir_;
    TextLibrary texts_;
    std::atomic<BandState> band_{BandState::NotAttached};
    // capture names, in the capture library's order, as the window shows them
    QStringList interfaces_;
    std::vector<std::string> interfaceNames_;  // the same, as the search takes them: the worker's alone
    std::atomic<int> currentInterface_{-1};
    std::atomic<std::uint64_t> selection_{0};
    QHash<const Page*, TextId> busyPages_;
    std::atomic<bool> closeAfterChange_{false};  // a close waits for the change under way
    std::unique_ptr<AdapterWorker> worker_;

    QTreeWidget* pageTree_ = nullptr;
    QComboBox* languageBox_ = nullptr;
    QComboBox* interfaceBox_ = nullptr;  // hidden; names what the attach tries
    QPushButton* attachButton_ = nullptr;  // hidden
    QLabel* pageTitle_ = nullptr;
    QLabel* pageDescription_ = nullptr;
    QLabel* logo_ = nullptr;
    QStackedWidget* pageArea_ = nullptr;
    QLabel* busyLine_ = nullptr;

    DeviceStatusPage* deviceStatusPage_ = nullptr;
    RatesPage* ratesPage_ = nullptr;
    NetworkPage* networkPage_ = nullptr;
    SettingsPage* settingsPage_ = nullptr;
    SecurityPage* securityPage_ = nullptr;
    RestoreDefaultsPage* restoreDefaultsPage_ = nullptr;
    FirmwareUpgradePage* upgradePage_ = nullptr;
};

}  // namespace coaxconsole
