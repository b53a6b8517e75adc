/*
 * Builds the fixed-size main window and routes every adapter access through AdapterWorker jobs.
 * The window holds the page tree made from kTree, the language box, a hidden interface list, the
 * title and description labels, a stacked page area, the busy line and the logo. Selecting a tree
 * node bumps selection_, queues an attach job and opens the node's page. The attach job searches
 * the listed interfaces only while band_ is not a known band. Closing stops a running upgrade and
 * waits for outstanding changes before it closes.
 */
#include "main_window.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "adapter_worker.hpp"
#include "adapterops.hpp"
#include "capture_access.hpp"
#include "devlink/mdif.h"
#include "dialogs.hpp"
#include "find.hpp"
#include "pause.hpp"
#include "pages/device_status_page.hpp"
#include "pages/firmware_upgrade_page.hpp"
#include "pages/network_page.hpp"
#include "pages/rates_page.hpp"
#include "pages/restore_defaults_page.hpp"
#include "pages/security_page.hpp"
#include "pages/settings_page.hpp"

namespace coaxconsole {

namespace {

// Every widget below is placed at absolute coordinates inside this client area.
constexpr int kClientWidth = 810;
constexpr int kClientHeight = 560;
const QColor kTopicBlue(48, 53, 137);

// pageOfNode maps these kinds to the page objects built in createPages.
enum class PageKind { DeviceStatus, Rates, Network, Settings, Security, RestoreDefaults, FirmwareUpgrade };

struct TreeNode {
    const char* name;
    TextId text;
    bool literalMoca;  // the node reads "MoCA" in every language
    const char* parent;
    PageKind page;
};

// buildPageTree creates items in this order and finds a parent by its name, so a parent must come
// before its children; a child listed first would land at top level. The names are stored as
// Qt::UserRole data and matched by selectNode and pageOfNode.
constexpr TreeNode kTree[] = {
    {"status", TextId::TreeStatus, false, nullptr, PageKind::DeviceStatus},
    {"deviceStatus", TextId::TreeDeviceStatus, false, "status", PageKind::DeviceStatus},
    {"mocaRates", TextId::TreeMocaRates, false, "status", PageKind::Rates},
    {"network", TextId::TreeNetwork, false, "status", PageKind::Network},
    {"moca", TextId::TreeSettings, true, nullptr, PageKind::Settings},
    {"settings", TextId::TreeSettings, false, "moca", PageKind::Settings},
    {"security", TextId::TreeSecurity, false, "moca", PageKind::Security},
    {"admin", TextId::TreeAdmin, false, nullptr, PageKind::RestoreDefaults},
    {"restoreDefaults", TextId::TreeRestoreDefaults, false, "admin", PageKind::RestoreDefaults},
    {"firmwareUpgrade", TextId::TreeFirmwareUpgrade, false, "admin", PageKind::FirmwareUpgrade},
};

// The device link's text sink and prompt: the window shows its own messages.
void ignoreLinkText(const char*) {}
// The buffer is static and zero-filled, so the returned pointer outlives the call and every prompt
// gets the same empty answer.
const char* emptyAnswer(const char*) {
    static char empty[256] = {};
    return empty;
}

}  // namespace

// The worker is made first because the rest of construction queues jobs on it.
MainWindow::MainWindow(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    worker_ = std::make_unique<AdapterWorker>();
    // Acts only when closeEvent postponed a close. The flag is cleared before close(), so the busy
    // line drops its finishing text and the second closeEvent accepts unless changes are still
    // outstanding.
    connect(worker_.get(), &AdapterWorker::changesEnded, this, [this] {
        if (!closeAfterChange_) return;
        closeAfterChange_ = false;
        updateBusyLine();
        close();
    });
    translationsDir_ = options_.translationsDir;
    // Without a configured directory, "translations" beside the executable is used when it exists,
    // and otherwise ../share/coaxconsole/translations.
    if (translationsDir_.isEmpty()) {
        const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
        translationsDir_ = QDir(besideProgram).exists() ? besideProgram
                                                        : QCoreApplication::applicationDirPath() +
                                                              QStringLiteral("/../share/coaxconsole/translations");
    }
    createShell();
    createPages();
    // A missing resource leaves the logo label empty.
    const QPixmap picture(QStringLiteral(":/coaxconsole/logo.png"));
    if (!picture.isNull())
        logo_->setPixmap(picture.scaled(logo_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // The interfaces are listed before the first page is built, so that the
    // page's attach finds the adapter at start-up: "no adapter answers" is
    // shown only when none does.
    texts_.load(translationsDir_, QString::fromLatin1(languageBaseName(0)));  // for a message before the first page
    listInterfaces();
    // Signals are blocked so that switchLanguage runs once, from the explicit call below, and not
    // also from the index change.
    languageBox_->blockSignals(true);
    languageBox_->setCurrentIndex(0);
    languageBox_->blockSignals(false);
    switchLanguage();
}

MainWindow::~MainWindow() {
    // the download's end gives the link back to the worker: before it goes
    if (upgradePage_->upgradeRunning()) upgradePage_->stopUpgrade();
    // Destroyed here, while the members its jobs and callbacks reach through this still exist.
    worker_.reset();
}

bool MainWindow::idle() const { return worker_->idle(); }

bool MainWindow::waitUntilIdle(int timeoutMs) { return worker_->waitUntilIdle(timeoutMs); }

void MainWindow::createShell() {
    setWindowTitle(QStringLiteral("Coax Console"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(Page::consoleFont(8.25));
    // With no primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    pageTree_ = new QTreeWidget(this);
    pageTree_->setObjectName(QStringLiteral("pageTree"));
    pageTree_->setGeometry(9, 10, 200, 540);
    pageTree_->setHeaderHidden(true);
    pageTree_->setFrameShape(QFrame::NoFrame);
    pageTree_->setFont(Page::consoleFont(12));
    pageTree_->setStyleSheet(QStringLiteral("QTreeWidget { background: rgb(219, 33, 36); color: white; }"));
    // A null current item, as after clear() or setCurrentItem(nullptr), opens nothing.
    connect(pageTree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current) nodeSelected();
    });

    languageBox_ = new QComboBox(this);
    languageBox_->setObjectName(QStringLiteral("languageBox"));
    languageBox_->setGeometry(19, 508, 180, 32);
    languageBox_->setFont(Page::consoleFont(12));
    languageBox_->setFocusPolicy(Qt::ClickFocus);
    // Each item's index is what switchLanguage passes to languageBaseName.
    for (const auto& l : kLanguages) languageBox_->addItem(QString::fromUtf8(l.item));
    connect(languageBox_, &QComboBox::currentIndexChanged, this, &MainWindow::switchLanguage);

    interfaceBox_ = new QComboBox(this);
    interfaceBox_->setObjectName(QStringLiteral("interfaceBox"));
    interfaceBox_->setGeometry(16, 385, 176, 32);
    interfaceBox_->setEditable(true);  // shows "No NIC can be used" without an item
    interfaceBox_->hide();

    attachButton_ = new QPushButton(QStringLiteral("Attach"), this);
    attachButton_->setObjectName(QStringLiteral("attachButton"));
    attachButton_->setGeometry(110, 422, 75, 30);
    attachButton_->hide();
    // The button's attach does not detach first.
    connect(attachButton_, &QPushButton::clicked, this, [this] { queueAttach(false); });

    pageTitle_ = new QLabel(this);
    pageTitle_->setObjectName(QStringLiteral("pageTitle"));
    pageTitle_->move(222, 10);
    pageTitle_->setFont(Page::consoleFont(14.25, true));
    QPalette titlePal = pageTitle_->palette();
    titlePal.setColor(QPalette::WindowText, kTopicBlue);
    pageTitle_->setPalette(titlePal);

    pageDescription_ = new QLabel(this);
    pageDescription_->setObjectName(QStringLiteral("pageDescription"));
    pageDescription_->setGeometry(222, 50, 385, 57);
    pageDescription_->setFont(Page::consoleFont(12));
    pageDescription_->setWordWrap(true);
    pageDescription_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    pageArea_ = new QStackedWidget(this);
    pageArea_->setObjectName(QStringLiteral("pageArea"));
    pageArea_->setGeometry(Page::kAreaX, Page::kAreaY, Page::kAreaWidth, Page::kAreaHeight);

    busyLine_ = new QLabel(this);
    busyLine_->setObjectName(QStringLiteral("busyLine"));
    busyLine_->setGeometry(222, 500, 460, 28);
    busyLine_->setFont(Page::consoleFont(12));
    QPalette busyPal = busyLine_->palette();
    busyPal.setColor(QPalette::WindowText, kTopicBlue);
    busyLine_->setPalette(busyPal);
    busyLine_->hide();

    logo_ = new QLabel(this);
    logo_->setObjectName(QStringLiteral("logo"));
    logo_->setGeometry(690, 494, 110, 56);
    logo_->setAlignment(Qt::AlignCenter);
}

// Every page gets this window and the stacked area as parent; openPage selects pages by pointer,
// so the order here only sets their stack indexes.
void MainWindow::createPages() {
    deviceStatusPage_ = new DeviceStatusPage(*this, pageArea_);
    ratesPage_ = new RatesPage(*this, pageArea_);
    networkPage_ = new NetworkPage(*this, pageArea_);
    settingsPage_ = new SettingsPage(*this, pageArea_);
    securityPage_ = new SecurityPage(*this, pageArea_);
    restoreDefaultsPage_ = new RestoreDefaultsPage(*this, pageArea_);
    upgradePage_ = new FirmwareUpgradePage(*this, pageArea_);
    for (Page* p : std::initializer_list<Page*>{deviceStatusPage_, ratesPage_, networkPage_, settingsPage_,
                                                securityPage_, restoreDefaultsPage_, upgradePage_})
        pageArea_->addWidget(p);
}

// Scans kTree for the name. An unknown or empty name falls back to the device status page, and
// "moca" gives the settings page.
Page* MainWindow::pageOfNode(const QString& nodeName) const {
    PageKind kind = PageKind::DeviceStatus;  // also for a name of no page
    for (const auto& n : kTree)
        if (nodeName == QLatin1String(n.name)) kind = n.page;
    switch (kind) {
        case PageKind::Rates: return ratesPage_;
        case PageKind::Network: return networkPage_;
        case PageKind::Settings: return settingsPage_;
        case PageKind::Security: return securityPage_;
        case PageKind::RestoreDefaults: return restoreDefaultsPage_;
        case PageKind::FirmwareUpgrade: return upgradePage_;
        default: return deviceStatusPage_;
    }
}

// Signals stay blocked while the tree is cleared and refilled, so the rebuild selects nothing. The
// current item is reset to null before unblocking so that setting "status" afterwards is a real
// change that emits currentItemChanged.
void MainWindow::buildPageTree() {
    pageTree_->blockSignals(true);
    pageTree_->clear();
    QHash<QString, QTreeWidgetItem*> byName;
    for (const auto& n : kTree) {
        QTreeWidgetItem* parentItem = n.parent ? byName.value(QLatin1String(n.parent)) : nullptr;
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(pageTree_);
        // The "moca" node shares the settings text id but always shows the literal label.
        item->setText(0, n.literalMoca ? QStringLiteral("MoCA") : text(n.text));
        item->setData(0, Qt::UserRole, QString::fromLatin1(n.name));
        byName.insert(QLatin1String(n.name), item);
    }
    pageTree_->setCurrentItem(nullptr);
    pageTree_->blockSignals(false);
    pageTree_->expandAll();
    // the tree has no selection after the rebuild: this opens the status page
    pageTree_->setCurrentItem(byName.value(QStringLiteral("status")));
}

// Walks every item depth-first and compares its stored node name. When the node is already
// current, the selection is cleared with signals blocked, so setCurrentItem still emits and
// nodeSelected runs again.
bool MainWindow::selectNode(const QString& nodeName) {
    for (QTreeWidgetItemIterator it(pageTree_); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() != nodeName) continue;
        // selecting the current node again is a new selection, as a click is
        if (pageTree_->currentItem() == *it) {
            pageTree_->blockSignals(true);
            pageTree_->setCurrentItem(nullptr);
            pageTree_->blockSignals(false);
        }
        pageTree_->setCurrentItem(*it);
        return true;
    }
    return false;
}

QString MainWindow::selectedNodeName() const {
    const QTreeWidgetItem* it = pageTree_->currentItem();
    return it ? it->data(0, Qt::UserRole).toString() : QString();
}

void MainWindow::switchLanguage() {
    // The read goes out before the new tree's selection reads the page, as
    // the band it finds decides whether that selection searches again.
    worker_->run(AdapterWorker::Kind::Read,
                 [this] {
                     // Only a failed read changes band_; a successful one leaves it as it was.
                     enable_operation_request scratch{};
                     if (adapterops::readSettings(scratch) != 0) band_ = BandState::Unreadable;
                 },
                 this, {});
    // a table that cannot be loaded leaves every text empty
    texts_.load(translationsDir_, QString::fromLatin1(languageBaseName(languageBox_->currentIndex())));
    buildPageTree();
    // Queued after the attach job that the rebuilt tree's selection has just queued, since
    // buildPageTree runs nodeSelected synchronously.
    worker_->run(AdapterWorker::Kind::Read, [] { adapterops::pauseMilliseconds(1); }, this, {});
}

void MainWindow::nodeSelected() {
    // The counter is raised before queueAttach captures it, so attach jobs still waiting from
    // earlier selections see a newer value and return.
    ++selection_;
    queueAttach(true);
    openPage(pageOfNode(selectedNodeName()));
}

void MainWindow::queueAttach(bool detachFirst) {
    const std::uint64_t selection = selection_;
    // Shared by the job on the worker and the callback on the window thread, which reports only
    // what the job found.
    auto found = std::make_shared<bool>(false);
    worker_->run(
        AdapterWorker::Kind::Read,
        [this, selection, detachFirst, found] {
            // a later selection searches for itself
            if (selection_ != selection || bandKnown(band_)) return;
            if (detachFirst) adapterops::detach();
            *found = attachAutomatically();
        },
        this,
        [this, found] {
            if (*found) showMessage(TextId::AdapterFound);
        });
}

// The busy line is refreshed for the new current page before the page's own open runs.
void MainWindow::openPage(Page* page) {
    pageTitle_->setText(text(page->title()));
    pageTitle_->adjustSize();
    pageDescription_->setText(text(page->description()));
    pageArea_->setCurrentWidget(page);
    updateBusyLine();
    page->open();
}

void MainWindow::setPageBusy(const Page* page, TextId what) {
    // TextId{} means the page is no longer busy; any other id replaces that page's entry.
    if (what == TextId{}) busyPages_.remove(page);
    else busyPages_.insert(page, what);
    updateBusyLine();
}

// A postponed close shows FinishingChange on every page. Otherwise only the current page's entry
// is shown, and with none the line is hidden.
void MainWindow::updateBusyLine() {
    const auto it = busyPages_.constFind(qobject_cast<const Page*>(pageArea_->currentWidget()));
    const TextId what = closeAfterChange_ ? TextId::FinishingChange : it != busyPages_.cend() ? *it : TextId{};
    busyLine_->setText(what == TextId{} ? QString() : text(what));
    busyLine_->setVisible(what != TextId{});
}

QString MainWindow::busyText() const { return busyLine_->isHidden() ? QString() : busyLine_->text(); }

// Runs inside a worker job. It returns true only for news: with band_ Unrecognised and before 1,
// finding the adapter again on interface 1 returns false, while finding it on interface 0 returns
// true.
bool MainWindow::attachAutomatically() {
    if (bandKnown(band_)) return false;
    // An adapter that answered before, on a channel of neither band, is
    // searched for again on every selection; finding it again is no news.
    const bool answeredBefore = band_ == BandState::Unrecognised;
    const int before = currentInterface_;
    adapterops::initDefaultLink(ignoreLinkText, emptyAnswer);
    adapterops::detach();
    // Every interface is asked at once; the first in the list where an
    // adapter runs is attached, as when they were tried one by one.
    const std::vector<std::string>& names = interfaceNames_;
    const adapterops::Search search = adapterops::findAdapters(names, {});
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const std::string& name = names[static_cast<std::size_t>(i)];
        // An adapter answering from its boot ROM does not count as running.
        const bool answers =
            std::any_of(search.adapters.begin(), search.adapters.end(),
                        [&](const adapterops::FoundAdapter& a) { return !a.bootRom && a.interface == name; });
        const bool opened = std::none_of(search.problems.begin(), search.problems.end(), [&](const auto& p) {
            return p.kind == adapterops::InterfaceProblem::CannotOpen && p.interface == name;
        });
        if (!answers) {
            // An interface that opens but gives no settings leaves them
            // unreadable, as a failed read on it always has.
            if (opened) band_ = BandState::Unreadable;
            continue;
        }
        // A failed attach leaves band_ unchanged and tries the next interface.
        if (!adapterops::attach(name)) continue;
        enable_operation_request scratch{};
        if (adapterops::readSettings(scratch) != 0) {
            band_ = BandState::Unreadable;
            continue;
        }
        // currentInterface_ is the index of the attached interface in interfaceNames_.
        band_ = bandStateOfLof(scratch.lof);
        currentInterface_ = i;
        return !(answeredBefore && before == i);
    }
    // No adapter was attached; band_ is Unreadable if any interface opened without answering, and
    // otherwise is left as it was.
    return false;
}

void MainWindow::listInterfaces() {
    struct Listing {
        bool listed = false;
        bool allowed = false;
        QVector<CaptureInterface> found;
    };
    auto listing = std::make_shared<Listing>();
    worker_->run(
        AdapterWorker::Kind::Read,
        [this, listing] {
            // Only the listed flag of this first call is kept; its list is dropped, and the second
            // call below supplies the interfaces.
            listAdapterInterfaces(&listing->listed);
            // An injected mayCapture replaces the kernel query.
            listing->allowed = options_.mayCapture ? options_.mayCapture() : processMayCapture();
            listing->found = listAdapterInterfaces();
            // the search's own copy, for the jobs after this one
            interfaceNames_.clear();
            for (const CaptureInterface& c : std::as_const(listing->found))
                interfaceNames_.push_back(c.name.toLocal8Bit().left(255).toStdString());
        },
        this,
        [this, listing] {
            // The message is shown when listing failed or capture is not allowed; the interfaces
            // found are still put into the box afterwards.
            if (!(listing->listed && listing->allowed)) {
                // tell the user how to grant the right; nothing is run from here
                MessageBox::information(this, text(TextId::CaptureRightMissing)
                                                  .arg(captureGrantCommand(QCoreApplication::applicationFilePath())));
            }
            interfaceBox_->clear();
            interfaceBox_->setEditText(QString());
            interfaces_.clear();
            for (const CaptureInterface& c : std::as_const(listing->found)) {
                interfaces_ << c.name;
                interfaceBox_->addItem(c.description.isEmpty() ? c.name : c.description);
            }
            // With no interface the editable box shows the placeholder text instead of an item.
            if (interfaces_.isEmpty()) interfaceBox_->setEditText(QStringLiteral("No NIC can be used"));
            else interfaceBox_->setCurrentIndex(0);
        });
}

void MainWindow::showMessage(TextId id) { MessageBox::information(this, text(id)); }

void MainWindow::showText(const QString& text) { MessageBox::information(this, text); }

// Answering anything but Yes to the upgrade question keeps the window open.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (upgradePage_->upgradeRunning()) {
        if (MessageBox::question(this, text(TextId::CloseWhileUpgrading)) != MessageBox::Yes) {
            event->ignore();
            return;
        }
        // The download may have ended while the question was open; else it
        // is stopped here, and its loader ends the process.
        hide();
        upgradePage_->stopUpgrade();
    }
    // A change under way is let end, its messages shown; then the window closes.
    if (worker_->changesOutstanding() > 0) {
        // The close is refused for now; the changesEnded handler calls close() again once the
        // changes end.
        closeAfterChange_ = true;
        updateBusyLine();
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace coaxconsole
