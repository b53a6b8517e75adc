/*
 * Builds the console window for a coax network adapter and drives the adapter through the mdif_
 * library. A tree on the left picks a page number. Each page clears the shared controls with
 * pageFrame, reads the adapter, and shows only the widgets it needs. moca_band_flag is the state
 * the pages share: 0 or 1 for a recognised band, 9 after a failed read, and -1 before the first
 * attach. Both 9 and -1 make the next tree selection detach and attach again. A firmware download
 * runs on its own thread, which reaches the window through blocking queued calls and can be
 * interrupted with SIGINT.
 */
#include "form1.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "capture_access.hpp"
#include "devlink/mdif.h"
#include "dialogs.hpp"
#include "image_check.hpp"
#include "pause.hpp"

namespace Coaxdesk {

namespace {

// Fixed client size; createControls places every widget by absolute coordinates inside it.
constexpr int kClientWidth = 810;
constexpr int kClientHeight = 560;
constexpr int kLabelX = 223;
// Default positions of the eight page labels, 40 px apart; pageFrame moves them back here for each
// page.
constexpr int kLabelY[8] = {127, 167, 207, 247, 287, 327, 367, 407};
constexpr int kListRows = 15;
// The six widths add up to 564 px, which fits the 566 px table with its scroll bars turned off.
constexpr int kListColumnWidths[6] = {54, 140, 105, 80, 80, 105};
// Node number passed to every mdif_Attach call.
constexpr quint8 kDeviceNode = 252;
constexpr int kFmrBufferSize = 652;  // what the rates page asks the library for
// Text id of the question asked when the window is closed during a download.
constexpr int kCloseWhileUpgradingText = 120;

const QColor kTreeRed(219, 33, 36);
const QColor kTopicBlue(48, 53, 137);
const QColor kAppWorkspace(171, 171, 171);

// The worker reports these strings, and SetStatus recognises the outcome by comparing against
// them; the window itself shows translated texts instead.
const char kStatusUpgrading[] = "Upgrading...";
const char kStatusPassed[] = "OK! RESET device.";
const char kStatusFailed[] = "Error! Check cable & RESET device.";

// One row of the page tree: the name stored in the item's user data, its text id, its parent's
// name and the page number it opens.
struct TreeNode {
    const char* name;
    int textId;  // 0: the literal "MoCA"
    // A parent must appear earlier in kTree; buildPageTree finds parents only among items already
    // created, so a later parent would turn its child into a top-level item.
    const char* parent;
    int page;
};

// Parent nodes open the same page as their first child, so "NodStatus" and "NodDeviceStatus" both
// show page 1.
constexpr TreeNode kTree[] = {
    {"NodStatus", 1, nullptr, 1},       {"NodDeviceStatus", 2, "NodStatus", 1}, {"NodMoCARate", 3, "NodStatus", 2},
    {"NodMoCA", 0, nullptr, 4},         {"NodSetting", 5, "NodMoCA", 4},        {"NodSecurity", 6, "NodMoCA", 5},
    {"NodAdmin", 7, nullptr, 6},        {"NodReset", 8, "NodAdmin", 6},         {"NodFWup", 10, "NodAdmin", 8},
};

// An unknown or empty name, as when nothing is selected, gives page 1, which CFG_Status_Process
// shows as the device status page.
int pageOfNode(const QString& name) {
    for (const auto& n : kTree)
        if (name == QLatin1String(n.name)) return n.page;
    return 1;
}

// The library's text sink and prompt: the window shows its own messages.
void gui_Put(const char*) {}
// Answers every library prompt at once with the same static buffer, so no prompt ever waits for
// input.
const char* gui_Get(const char*) {
    static char empty[256] = {};
    return empty;
}

// The families are tried in order, so each later one is used only where the earlier ones are not
// installed.
QFont consoleFont(qreal points, bool bold = false) {
    // Carlito is metric-compatible with the face the layout was drawn for.
    QFont f;
    f.setFamilies({QStringLiteral("Carlito"), QStringLiteral("Calibri"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Expects at least six bytes and prints them as lowercase hex pairs joined by colons, such as
// 00:1a:2b:3c:4d:5e.
QString macText(const quint8* mac) {
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// Signals to the worker only interrupt the loader's wait; without a handler
// of ours a signal arriving outside the loader would end the process.
void ignoreInterrupt(int) {}

}  // namespace

// The numbered steps must run in this order: the tree handler reads moca_band_flag, and the texts
// are loaded only in step 5.
Form1::Form1(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    qRegisterMetaType<UpgradeEventArgs>();
    // Translations come from the option if it is set, otherwise from a translations folder beside
    // the program if that exists, otherwise from the shared data folder one level up.
    translationsDir_ = options_.translationsDir;
    if (translationsDir_.isEmpty()) {
        const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
        translationsDir_ = QDir(besideProgram).exists()
                               ? besideProgram
                               : QCoreApplication::applicationDirPath() + QStringLiteral("/../share/coaxconsole/translations");
    }

    // 1. controls; the band flag holds 0 until step 4
    moca_band_flag = 0;
    // Every widget is created here before any page handler can touch it.
    createControls();

    // 2. a first tree without texts; its status page fails its read quietly
    g_hInst.unload();
    // The tree's selection runs cfgstatusview_AfterSelect at once; because the flag is 0, no
    // attach is tried, and the device page's failed read only sets the flag to 9.
    buildPageTree();

    // 3. the logo
    const QPixmap logo(QStringLiteral(":/coaxconsole/logo.png"));
    if (!logo.isNull())
        pictureBox1->setPixmap(logo.scaled(pictureBox1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // 4.
    moca_band_flag = -1;
    // -1 makes the next tree selection run auto_NIC_attach.
    iCurrentNIC = -1;

    // 5. English texts; with no interface listed yet nothing is attached
    lan_sel_box->blockSignals(true);
    lan_sel_box->setCurrentIndex(0);
    lan_sel_box->blockSignals(false);
    // Loads the language table and rebuilds the tree; the rebuild selects the status node again,
    // which now detaches and tries an attach.
    lan_sel_box_SelectedIndexChanged();

    // 6, 7.
    check_capture_access();
    // Interfaces are listed only here, after the attach tried in step 5, which is why that attempt
    // finds nothing to attach.
    setComboxBoxContent();

    // 8.
    comboBox1->setCurrentIndex(0);
    comboBox3->setCurrentIndex(0);
    // checkBox1 is already unchecked, so this emits nothing. Checking checkBox2 next runs its
    // handler, which disables both password fields.
    checkBox1->setChecked(false);
    checkBox2->setChecked(true);
    checkBox3->setChecked(true);
}

// A download still running is interrupted and waited for before the members go away.
Form1::~Form1() { joinUpgrade(true); }

// Every page widget is created here, hidden, and wired to its handler; the pages decide later
// which ones to show.
void Form1::createControls() {
    setWindowTitle(QStringLiteral("Coax Console"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(consoleFont(8.25));
    // Centres the fixed-size window on the primary screen's available area.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    cfgstatusview = new QTreeWidget(this);
    cfgstatusview->setObjectName(QStringLiteral("cfgstatusview"));
    cfgstatusview->setGeometry(9, 10, 200, 540);
    cfgstatusview->setHeaderHidden(true);
    cfgstatusview->setFrameShape(QFrame::NoFrame);
    cfgstatusview->setFont(consoleFont(12));
    cfgstatusview->setStyleSheet(QStringLiteral("QTreeWidget { background: rgb(219, 33, 36); color: white; }"));
    // A clear or rebuild can make the current item null; only a real item runs the page handler.
    connect(cfgstatusview, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current) cfgstatusview_AfterSelect();
    });

    lan_sel_box = new QComboBox(this);
    lan_sel_box->setObjectName(QStringLiteral("lan_sel_box"));
    lan_sel_box->setGeometry(19, 508, 180, 32);
    lan_sel_box->setFont(consoleFont(12));
    lan_sel_box->setFocusPolicy(Qt::ClickFocus);
    for (const auto& l : kLanguages) lan_sel_box->addItem(QString::fromUtf8(l.item));
    connect(lan_sel_box, &QComboBox::currentIndexChanged, this, &Form1::lan_sel_box_SelectedIndexChanged);

    comboBox2 = new QComboBox(this);
    comboBox2->setObjectName(QStringLiteral("comboBox2"));
    comboBox2->setGeometry(16, 385, 176, 32);
    // An editable combo can show text that is not one of its items; setComboxBoxContent relies on
    // this when no interface is found.
    comboBox2->setEditable(true);  // shows "No NIC can be used" without an item
    comboBox2->hide();

    button1 = new QPushButton(QStringLiteral("Attach"), this);
    button1->setObjectName(QStringLiteral("button1"));
    button1->setGeometry(110, 422, 75, 30);
    button1->hide();
    connect(button1, &QPushButton::clicked, this, &Form1::button1_Click);

    topic = new QLabel(this);
    topic->setObjectName(QStringLiteral("topic"));
    topic->move(222, 10);
    topic->setFont(consoleFont(14.25, true));
    QPalette topicPal = topic->palette();
    topicPal.setColor(QPalette::WindowText, kTopicBlue);
    topic->setPalette(topicPal);

    topicdesc = new QLabel(this);
    topicdesc->setObjectName(QStringLiteral("topicdesc"));
    topicdesc->setGeometry(222, 50, 385, 57);
    topicdesc->setFont(consoleFont(12));
    topicdesc->setWordWrap(true);
    topicdesc->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Labels are named label1 to label8, one above their index.
    for (int i = 0; i < 8; ++i) {
        labels[i] = new QLabel(this);
        labels[i]->setObjectName(QStringLiteral("label%1").arg(i + 1));
        labels[i]->move(kLabelX, kLabelY[i]);
        labels[i]->setFont(consoleFont(12));
    }

    // The table has a fixed 15 rows and 6 columns, matching the kListRows by 6 cells grid that
    // mocaRatesPage fills.
    listView2 = new QTableWidget(kListRows, 6, this);
    listView2->setObjectName(QStringLiteral("listView2"));
    listView2->setGeometry(220, 110, 566, 372);
    listView2->setFont(consoleFont(9.75));
    listView2->setShowGrid(true);
    listView2->setWordWrap(false);
    listView2->verticalHeader()->hide();
    listView2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < 6; ++c) listView2->setColumnWidth(c, kListColumnWidths[c]);
    // Every cell gets an item up front, so mocaRatesPage's setCell can use item() without a null
    // check.
    for (int r = 0; r < kListRows; ++r)
        for (int c = 0; c < 6; ++c) listView2->setItem(r, c, new QTableWidgetItem(c == 0 ? QStringLiteral("--") : QString()));
    listView2->hide();

    pictureBox1 = new QLabel(this);
    pictureBox1->setObjectName(QStringLiteral("pictureBox1"));
    pictureBox1->setGeometry(690, 494, 110, 56);
    pictureBox1->setScaledContents(false);
    pictureBox1->setAlignment(Qt::AlignCenter);

    // Settings, Security and Admin pages
    button3 = new QPushButton(QStringLiteral("Restore Defaults"), this);
    button3->setObjectName(QStringLiteral("button3"));
    button3->setGeometry(kLabelX, 127, 180, 32);
    button3->setFont(consoleFont(12));
    connect(button3, &QPushButton::clicked, this, &Form1::button3_Click);

    button4 = new QPushButton(QStringLiteral("Apply"), this);
    button4->setObjectName(QStringLiteral("button4"));
    button4->setGeometry(460, 400, 120, 32);
    button4->setFont(consoleFont(12));
    connect(button4, &QPushButton::clicked, this, &Form1::button4_Click);

    checkBox1 = new QCheckBox(QStringLiteral("Enabled"), this);
    checkBox1->setObjectName(QStringLiteral("checkBox1"));
    checkBox2 = new QCheckBox(QStringLiteral("Disabled"), this);
    checkBox2->setObjectName(QStringLiteral("checkBox2"));
    checkBox3 = new QCheckBox(this);
    checkBox3->setObjectName(QStringLiteral("checkBox3"));
    checkBox4 = new QCheckBox(this);
    checkBox4->setObjectName(QStringLiteral("checkBox4"));
    for (QCheckBox* c : {checkBox1, checkBox2, checkBox3, checkBox4}) {
        c->setFont(consoleFont(12));
        c->resize(120, 26);
    }
    checkBox4->move(680, 168);
    connect(checkBox1, &QCheckBox::toggled, this, &Form1::checkBox1_CheckedChanged);
    connect(checkBox2, &QCheckBox::toggled, this, &Form1::checkBox2_CheckedChanged);
    connect(checkBox4, &QCheckBox::toggled, this, &Form1::checkBox4_CheckedChanged);

    // The two fields hold the password and its confirmation. The 17-character limit matches the
    // upper length bound in applySecurity.
    textBox1 = new QLineEdit(this);
    textBox1->setObjectName(QStringLiteral("textBox1"));
    textBox1->setGeometry(460, 165, 210, 28);
    textBox2 = new QLineEdit(this);
    textBox2->setObjectName(QStringLiteral("textBox2"));
    textBox2->setGeometry(460, 245, 210, 28);
    for (QLineEdit* t : {textBox1, textBox2}) {
        t->setFont(consoleFont(12));
        t->setEchoMode(QLineEdit::Password);
        t->setMaxLength(17);
    }

    comboBox1 = new QComboBox(this);
    comboBox1->setObjectName(QStringLiteral("comboBox1"));
    comboBox1->setGeometry(460, 204, 180, 28);
    comboBox1->setFont(consoleFont(12));
    comboBox3 = new QComboBox(this);
    comboBox3->setObjectName(QStringLiteral("comboBox3"));
    comboBox3->setGeometry(460, 244, 180, 28);
    comboBox3->setFont(consoleFont(12));
    // Item index times 3 is the beacon back-off. Index 0 ("10") means back-off 0, and index 2
    // ("8") means back-off 6.
    comboBox3->addItems({QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("8"), QStringLiteral("7"), QStringLiteral("6")});

    // Firmware upgrade page
    lblFwPathName = new QLabel(QStringLiteral("*.bin"), this);
    lblFwPathName->setObjectName(QStringLiteral("lblFwPathName"));
    lblFwPathName->move(471, 333);
    lblFwPathName->setFont(consoleFont(8.25));
    setLabelColour(lblFwPathName, kAppWorkspace);

    btnBrwsBin = new QPushButton(this);
    btnBrwsBin->setObjectName(QStringLiteral("btnBrwsBin"));
    btnBrwsBin->setGeometry(376, 327, 150, 30);
    btnFwUpgrade = new QPushButton(this);
    btnFwUpgrade->setObjectName(QStringLiteral("btnFwUpgrade"));
    btnFwUpgrade->setGeometry(376, 372, 150, 30);
    btnFwUpgrade->setEnabled(false);
    btnClrFileBin = new QPushButton(this);
    btnClrFileBin->setObjectName(QStringLiteral("btnClrFileBin"));
    btnClrFileBin->setGeometry(489, 372, 150, 30);
    for (QPushButton* b : {btnBrwsBin, btnFwUpgrade, btnClrFileBin}) b->setFont(consoleFont(12));
    connect(btnBrwsBin, &QPushButton::clicked, this, &Form1::btnBrwsBin_Click);
    connect(btnFwUpgrade, &QPushButton::clicked, this, &Form1::btnFwUpgrade_Click);
    connect(btnClrFileBin, &QPushButton::clicked, this, &Form1::btnClrFileBin_Click);

    lblErrMsg = new QLabel(this);
    lblErrMsg->setObjectName(QStringLiteral("lblErrMsg"));
    lblErrMsg->move(379, 427);
    lblErrMsg->setFont(consoleFont(12));
    setLabelColour(lblErrMsg, kAppWorkspace);

    progressBar1 = new QProgressBar(this);
    progressBar1->setObjectName(QStringLiteral("progressBar1"));
    progressBar1->setGeometry(376, 409, 322, 18);
    progressBar1->setRange(0, 100);

    // These controls start hidden; each page shows its own.
    for (QWidget* w : std::initializer_list<QWidget*>{button3, button4, checkBox1, checkBox2, checkBox3, checkBox4,
                                                      textBox1, textBox2, comboBox1, comboBox3, lblFwPathName,
                                                      btnBrwsBin, btnFwUpgrade, btnClrFileBin, lblErrMsg, progressBar1})
        w->hide();
}

void Form1::setLabelColour(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

// Rebuilds the tree from kTree with the current texts; any text id the loaded table lacks comes
// out empty.
void Form1::buildPageTree() {
    cfgstatusview->blockSignals(true);
    cfgstatusview->clear();
    QHash<QString, QTreeWidgetItem*> byName;
    for (const auto& n : kTree) {
        // Looks the parent up among items already created; QHash::value returns nullptr when the
        // name is missing.
        QTreeWidgetItem* parentItem = n.parent ? byName.value(QLatin1String(n.parent)) : nullptr;
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(cfgstatusview);
        item->setText(0, n.textId ? g_hInst.text(n.textId) : QStringLiteral("MoCA"));
        item->setData(0, Qt::UserRole, QString::fromLatin1(n.name));
        byName.insert(QLatin1String(n.name), item);
    }
    // Blocked signals keep the clear and the rebuild from running the handler. Clearing the
    // selection makes the final setCurrentItem a real change, so the handler runs exactly once.
    cfgstatusview->setCurrentItem(nullptr);
    cfgstatusview->blockSignals(false);
    cfgstatusview->expandAll();
    // the tree has no selection after the rebuild: this runs the handler
    cfgstatusview->setCurrentItem(byName.value(QStringLiteral("NodStatus")));
}

// Walks every item, top-level and nested, and compares the stored node name. Returns false if no
// item has that name.
bool Form1::selectNode(const QString& nodeName) {
    for (QTreeWidgetItemIterator it(cfgstatusview); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() != nodeName) continue;
        // selecting the current node again is a new selection, as a click is
        if (cfgstatusview->currentItem() == *it) {
            cfgstatusview->blockSignals(true);
            cfgstatusview->setCurrentItem(nullptr);
            cfgstatusview->blockSignals(false);
        }
        cfgstatusview->setCurrentItem(*it);
        return true;
    }
    return false;
}

// Returns an empty string when nothing is selected, which pageOfNode maps to page 1.
QString Form1::selectedNodeName() const {
    const QTreeWidgetItem* it = cfgstatusview->currentItem();
    return it ? it->data(0, Qt::UserRole).toString() : QString();
}

// Runs on a language change and once from the constructor.
void Form1::lan_sel_box_SelectedIndexChanged() {
    enable_operation_request scratch{};
    // A failed read marks the link as lost, so the tree selection made by buildPageTree below
    // detaches and attaches again.
    if (mdif_GetEnableParam(&scratch) != 0) moca_band_flag = 9;
    // a table that cannot be loaded leaves every text empty
    g_hInst.load(translationsDir_, QString::fromLatin1(languageBaseName(lan_sel_box->currentIndex())));
    // Rebuilding puts the new language into the tree and, through its selection, redraws the
    // status page.
    buildPageTree();
    pauseMilliseconds(1);
}

// Runs on each new tree selection.
void Form1::cfgstatusview_AfterSelect() {
    // Both 9 and -1 mean no adapter is known to answer, so the link is rebuilt before the page
    // reads from it.
    if (moca_band_flag == 9 || moca_band_flag == -1) {
        mdif_Detach();
        auto_NIC_attach();
    }
    // Translates the selected node into a page number and shows that page.
    CFG_Status_Process(pageOfNode(selectedNodeName()));
}

void Form1::button1_Click() { auto_NIC_attach(); }

// Tries the listed interfaces in order. The first one that both attaches and answers the parameter
// read becomes iCurrentNIC, and its band is set from the reply.
void Form1::auto_NIC_attach() {
    // Does nothing while a band is known (0 or 1), so an attached adapter is not dropped.
    if (moca_band_flag != 9 && moca_band_flag != -1) return;
    mdif_Init(gui_Put, gui_Get);
    mdif_Detach();
    // If no interface answers, moca_band_flag keeps its earlier value or becomes 9, and
    // iCurrentNIC is left unchanged.
    for (int i = 0; i < iTotal_NIC; ++i) {
        // The name is converted to the local 8-bit encoding and cut to 255 bytes.
        const QByteArray name = strDevNameArray.value(i).toLocal8Bit().left(255);
        if (!mdif_Attach(name.constData(), kDeviceNode)) continue;
        enable_operation_request scratch{};
        // The interface attached but did not answer: mark the failure and try the next one.
        if (mdif_GetEnableParam(&scratch) != 0) {
            moca_band_flag = 9;
            continue;
        }
        setBandFromLof(scratch.lof);
        iCurrentNIC = i;
        showMessage(94);
        return;
    }
}

// For example, lof 46 or 64 gives band 0, lof 22 gives band 1, and lof 30, or any other value
// outside both ranges, gives 9.
void Form1::setBandFromLof(quint32 lof) {
    if (lof >= 46 && lof <= 64)
        moca_band_flag = 0;
    else if (lof >= 20 && lof <= 24)
        moca_band_flag = 1;
    else
        moca_band_flag = 9;
}

// Rebuilds the interface list. strDevNameArray and strDevDescArray stay index-aligned with
// comboBox2's items, and iTotal_NIC bounds auto_NIC_attach's loop.
void Form1::setComboxBoxContent() {
    comboBox2->clear();
    comboBox2->setEditText(QString());
    comboBox2->hide();
    button1->hide();
    // An interface without a description is shown by its name.
    const QVector<CaptureInterface> found = listAdapterInterfaces();
    strDevNameArray.clear();
    strDevDescArray.clear();
    for (const CaptureInterface& c : found) {
        strDevNameArray << c.name;
        strDevDescArray << c.description;
        comboBox2->addItem(c.description.isEmpty() ? c.name : c.description);
    }
    // With nothing found the combo has no items and shows only its edit text, and iTotal_NIC is 0,
    // so no attach is tried.
    if (!found.isEmpty()) {
        comboBox2->setCurrentIndex(0);
        iTotal_NIC = static_cast<int>(found.size());
    } else {
        comboBox2->setEditText(QStringLiteral("No NIC can be used"));
        iTotal_NIC = 0;
    }
}

// Warns the user when interfaces cannot be listed or the process lacks the capture right.
void Form1::check_capture_access() {
    bool listed = false;
    listAdapterInterfaces(&listed);
    // An injected check in the options takes precedence over the process check.
    const bool allowed = options_.mayCapture ? options_.mayCapture() : processMayCapture();
    if (listed && allowed) return;
    // tell the user how to grant the right; nothing is run from here
    const QString program = QCoreApplication::applicationFilePath();
    MessageBox::information(this, text(101).arg(setcapCommand(program)));
}

// Shows the text with id `id` from the loaded language table in an information box.
void Form1::showMessage(int id) { MessageBox::information(this, text(id)); }

// Every page starts here: title and description set, all page widgets hidden, labels back at their
// default places.
void Form1::pageFrame(int titleId, int descId) {
    topic->setText(text(titleId));
    topic->adjustSize();
    topicdesc->setText(text(descId));
    for (QLabel* l : labels) l->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{listView2, button3, button4, checkBox1, checkBox2, checkBox3,
                                                      checkBox4, textBox1, textBox2, comboBox1, comboBox3,
                                                      lblFwPathName, btnBrwsBin, btnFwUpgrade, btnClrFileBin,
                                                      lblErrMsg, progressBar1})
        w->hide();
    // Pages only change label texts, so restoring positions here keeps them aligned whichever page
    // ran before.
    for (int i = 0; i < 8; ++i) labels[i]->move(kLabelX, kLabelY[i]);
}

// Page numbers come from kTree; 9 and 11 come only from applySecurity and just show a message.
void Form1::CFG_Status_Process(int page_index) {
    switch (page_index) {
    case 2: mocaRatesPage(); break;
    case 4: settingsPage(); break;
    case 5: securityPage(); break;
    case 6: adminPage(); break;
    case 8: upgradePage(); break;
    case 9: showMessage(72); break;
    case 11: showMessage(49); break;
    // Page 1 and any other number show the device status.
    default: deviceStatusPage(); break;
    }
}

// ---- status pages -----------------------------------------------------------

QString Form1::firmwareVersionText(quint32 v) {
    // For example, 0x40010002 has the series bit set, with 1 in bits 16 to 29 and 2 in bits 0 to
    // 15, giving "G2.1.2". The top bit adds " (Beta)".
    const bool beta = v & 0x80000000u;
    const bool series = v & 0x40000000u;
    const unsigned a = (v >> 16) & 0x3fffu;
    const unsigned b = v & 0xffffu;
    char buf[32];
    std::snprintf(buf, sizeof buf, series ? "G2.%u.%u" : "v2.%u.%u", a, b);
    if (beta) std::strncat(buf, " (Beta)", sizeof buf - std::strlen(buf) - 1);
    return QString::fromLatin1(buf);
}

// Truncates toward zero. For example, 1000 bits with cp 64 and moca2 false gives 46153.85 / 320 =
// 144.2, shown as 144; 2000 bits with cp 64 and moca2 true gives 169565.2 / 640 = 264.9, shown as
// 264.
unsigned Form1::fmrRate(int bits, int cp, bool moca2) {
    const double rate = moca2 ? bits * 84.78260869565217 / (cp * 2 + 512.0) : bits * 46.15384615384615 / (cp + 256.0);
    return static_cast<unsigned>(static_cast<float>(rate));
}

// Shows the first seven labels. Values appear only when every chained read succeeds; otherwise
// each label shows its caption and a blank.
void Form1::deviceStatusPage() {
    pageFrame(2, 11);
    for (int i = 0; i < 7; ++i) labels[i]->show();

    // The replies start zeroed, so fields a failed read never filled stay zero.
    enable_operation_request p{};
    get_mac_ctrl mac{};
    get_version_info version{};
    // The MAC-control result is not checked; r ends up as the version read's result when the first
    // read succeeds.
    quint32 r = mdif_GetEnableParam(&p);
    if (r == 0) {
        setBandFromLof(p.lof);
        mdif_GetMacControl(&mac);
        r = mdif_GetVersion(&version);
    }
    // Caption filler for labels with no value.
    const QString blank = QStringLiteral(":     ");
    const QString model = moca_band_flag == 0 ? QStringLiteral("VALO 51") : moca_band_flag == 1 ? QStringLiteral("VALO 50") : QString();
    labels[0]->setText(text(12) + blank + model);
    labels[1]->setText(r == 0 ? text(14) + QStringLiteral(": ") + firmwareVersionText(version.fw_version) : text(14) + blank);
    labels[2]->setText(text(88) + QStringLiteral(":  0.2.2.0"));
    labels[3]->setText(r == 0 ? text(16) + QStringLiteral(": 2.0") : text(16) + blank);
    labels[4]->setText(r == 0 ? text(17) + QStringLiteral(": ") + macText(p.mac_address) : text(17) + blank);
    labels[5]->setText(r == 0 ? text(18) + QStringLiteral(": ") + (mac.link_status == 0 ? QStringLiteral("Down") : QStringLiteral("Up"))
                              : text(18) + blank);
    // lof is widened to 64 bits before multiplying, so lof 46 shows 1150000000Hz without overflow.
    labels[6]->setText(r == 0 ? text(19) + QStringLiteral(": ") + QString::number(quint64{p.lof} * 25000000u) + QStringLiteral("Hz")
                              : text(19) + blank);
    for (int i = 0; i < 7; ++i) labels[i]->adjustSize();
    // The message appears only when the flag was already 9, as on a repeated failure; the first
    // failure only marks the link lost.
    if (r != 0) {
        if (moca_band_flag == 9) showMessage(93);
        moca_band_flag = 9;
    }
}

// Fills the node table. Column 3 comes from the local node's full-mesh record and column 4 from
// the other nodes' records, and nonzero PHY and adapter rates replace them. The table is written
// in one pass, before the adapter's PHY rates are read.
void Form1::mocaRatesPage() {
    pageFrame(3, 20);
    get_mac_ctrl mac{};
    // One bit per node id, built from at most 16 nodes; ids of 32 or more are skipped because they
    // cannot be shifted into 32 bits.
    quint32 mask = 0;
    if (mdif_GetMacControl(&mac) == 0) {
        const quint32 count = std::min<quint32>(mac.node_count, 16);
        for (quint32 i = 0; i < count; ++i)
            if (mac.nodes[i].node_id < 32) mask |= 1u << mac.nodes[i].node_id;
    } else {
        moca_band_flag = 9;
        showMessage(93);
    }
    listView2->show();
    // Text ids of the six column headers.
    const int headers[6] = {82, 83, 16, 84, 85, 86};
    bool headersChanged = false;
    QStringList headerTexts;
    for (int c = 0; c < 6; ++c) {
        headerTexts << text(headers[c]);
        const QTableWidgetItem* h = listView2->horizontalHeaderItem(c);
        headersChanged = headersChanged || !h || h->text() != headerTexts.back();
    }
    // setHorizontalHeaderLabels replaces the header items, so it runs only when a text has
    // changed.
    if (headersChanged) listView2->setHorizontalHeaderLabels(headerTexts);

    // The page asks for 652 bytes; the buffer holds them all, and records are
    // read only where they lie wholly inside it.
    alignas(get_fmr2) unsigned char fmrBuffer[kFmrBufferSize] = {};
    auto* fmr = reinterpret_cast<get_fmr2*>(fmrBuffer);
    // This first request's result is not checked; the request per node below is what fills the
    // cells.
    mdif_GetFullMeshRate(1, fmr, kFmrBufferSize);
    // Taken from the MAC reply, which is all zero when that read failed.
    iMyID = mac.my_node_id;
    iNCID = mac.nc_node_id;

    // The list as the page leaves it: cleared, then filled below. The window
    // does not repaint before the page returns, so the items are written
    // once, when all but the PHY rates are known, and only where their text
    // changes.
    QString cells[kListRows][6];
    for (auto& row : cells) row[0] = QStringLiteral("--");
    const auto setCell = [&](int row, int column, const QString& text) {
        if (QTableWidgetItem* item = listView2->item(row, column); item->text() != text) item->setText(text);
    };
    const auto showCells = [&] {
        for (int r = 0; r < kListRows; ++r)
            for (int c = 0; c < 6; ++c) setCell(r, c, cells[r][c]);
    };

    // With no nodes, more than 16, or a lost link, the table is still reset to its cleared state
    // before returning.
    if (mac.node_count == 0 || mac.node_count > 16 || moca_band_flag == 9) {
        showCells();
        return;
    }

    const QString mbps = QStringLiteral(" Mbps");
    int a = 0;
    int b = 0;
    // Only nodes 0 to 15 are queried, even though the mask can hold ids up to 31.
    for (int n = 0; n < 16; ++n) {
        const quint32 bit = 1u << n;
        if (!(mask & bit)) continue;
        // Zeroed before each query, so a short answer cannot leave the previous node's records to
        // be read again.
        std::memset(fmrBuffer, 0, sizeof fmrBuffer);
        if (mdif_GetFullMeshRate(bit, fmr, kFmrBufferSize) != 0) continue;
        quint32 records = 0;
        // The first 4 bytes hold the record count; memcpy avoids an unaligned read.
        std::memcpy(&records, fmrBuffer, sizeof records);
        for (quint32 r = 0; r < records; ++r) {
            // Records are 160 bytes apart after the count: record 0 starts at byte 4 and record 1
            // at byte 164.
            const std::size_t at = 4 + 160 * std::size_t{r};
            if (at + sizeof(fmr_record) > sizeof fmrBuffer) break;
            fmr_record rec;
            std::memcpy(&rec, fmrBuffer + at, sizeof rec);
            // Entries are capped at 19, whatever the count in the record says.
            const int entries = std::min<int>(rec.entry_count, 19);
            for (int e = 0; e < entries; ++e) {
                const fmr_entry& en = rec.entries[e];
                // From the local node's record, each entry for another node fills the next row's
                // column 3. a keeps counting past 15 rows but writes stop there.
                if (n == iMyID && e != iMyID) {
                    if (a < kListRows)
                        cells[a][3] = QString::number(fmrRate(en.bits_per_symbol, en.cp_len, en.moca2)) + mbps;
                    ++a;
                }
                // From the other nodes' records, the entry for the local node fills column 4, for
                // no more than node_count rows.
                if (e == iMyID && n != iMyID && b < static_cast<int>(mac.node_count)) {
                    if (b < kListRows)
                        cells[b][4] = QString::number(fmrRate(en.bits_per_symbol, en.cp_len, en.moca2)) + mbps;
                    ++b;
                }
            }
        }
    }

    // The adapter gets its millisecond between the last full-mesh answer and
    // the PHY-rate calculation. The rows are written inside that millisecond,
    // all but the cells the calculation gives: the list is not painted before
    // the page returns, so the user sees the same list either way.
    const auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    int rowNode[kListRows] = {};
    int k = 0;
    // Rows follow node order and skip the local node, so row k is paired with the node index saved
    // in rowNode for the PHY step below.
    for (int n = 0; n < static_cast<int>(mac.node_count) && k < kListRows; ++n) {
        if (n == iMyID) continue;
        const mac_ctrl_node& node = mac.nodes[n];
        cells[k][0] = QString::number(node.node_id) + (n == iNCID ? QStringLiteral("(NC)") : QString());
        cells[k][1] = macText(node.mac_addr);
        // The top byte of version_word selects the version text; any other value leaves the cell
        // empty.
        switch (node.version_word >> 24) {
        case 0x20: cells[k][2] = QStringLiteral("2.0"); break;
        case 0x11: cells[k][2] = QStringLiteral("1.1"); break;
        case 0x00: cells[k][2] = QStringLiteral("1.0"); break;
        default: break;
        }
        // A nonzero adapter rate replaces the full-mesh figure: 250000000 becomes "250 Mbps".
        if (node.phy_rate != 0) cells[k][3] = QString::number(node.phy_rate / 1000000u) + mbps;
        cells[k][5] = QString::number(node.power_dbm) + QStringLiteral(" dBm");
        // rowNode maps each row back to its node index, which is the index used into
        // phy.rate_mbps.
        rowNode[k] = n;
        ++k;
    }
    showCells();
    pauseUntil(pauseEnd);

    // The reply is zeroed first, so an unanswered read leaves every rate 0 and column 4 unchanged.
    get_moca_phy phy{};
    mdif_ReadPHYRate(&phy);
    // a rate of 0 leaves the full-mesh rate in its cell
    for (int row = 0; row < k; ++row)
        if (const quint32 rate = phy.rate_mbps[rowNode[row]]; rate != 0) setCell(row, 4, QString::number(rate) + mbps);
}

// ---- settings pages ---------------------------------------------------------

void Form1::settingsPage() {
    // Labels 1 to 4 are captions; label 0 shows the band.
    pageFrame(77, 33);
    // Text ids of the captions for labels 1 to 4, in order.
    const int captions[4] = {76, 19, 38, 39};
    for (int i = 0; i < 4; ++i) labels[i + 1]->setText(text(captions[i]));
    button4->setText(text(70));
    checkBox1->setText(text(27));
    checkBox1->move(460, 286);
    checkBox2->setText(text(28));
    checkBox2->move(590, 286);
    checkBox3->move(460, 170);
    comboBox1->move(460, 204);
    comboBox3->move(460, 244);

    enable_operation_request p{};
    const quint32 r = mdif_GetEnableParam(&p);
    if (r == 0) setBandFromLof(p.lof);
    const QString band = moca_band_flag == 0 ? text(42) : moca_band_flag == 1 ? text(43) : QString();
    labels[0]->setText(text(35) + QStringLiteral(":     ") + band);

    // The channel list depends on the band. Band 0 gives D1: 1150MHz up to D10: 1600MHz in 50 MHz
    // steps, band 1 gives E1: 500MHz up to E5: 600MHz in 25 MHz steps, and any other band gives an
    // empty list.
    comboBox1->clear();
    if (moca_band_flag == 0) {
        for (int i = 0; i < 10; ++i) comboBox1->addItem(QStringLiteral("D%1: %2MHz").arg(i + 1).arg((i + 23) * 50));
    } else if (moca_band_flag == 1) {
        for (int i = 0; i < 5; ++i) comboBox1->addItem(QStringLiteral("E%1: %2MHz").arg(i + 1).arg((i + 20) * 25));
    }
    // No item is selected unless a successful read picks one below.
    comboBox1->setCurrentIndex(-1);

    if (r == 0) {
        if (moca_band_flag == 0) {
            // lof maps to an index at two per item, so lof 46 gives index 0 (1150 MHz) and lof 64
            // gives index 9 (1600 MHz).
            comboBox1->setCurrentIndex((static_cast<int>(p.lof) - 46) / 2);
            // The plan thresholds differ by band; checkBox3 reflects the plan and chooses the wide
            // band range when applying.
            checkBox3->setChecked(p.plan > 0x01000000u);
        } else if (moca_band_flag == 1) {
            comboBox1->setCurrentIndex(static_cast<int>(p.lof) - 20);
            checkBox3->setChecked(p.plan > 64u);
        }
        // back-off 15 would be item 5, which the list lacks: show its last item
        comboBox3->setCurrentIndex(std::min(p.beacon_backoff / 3, comboBox3->count() - 1));
        // Mode 3 is shown as Disabled, matching applySettings, which writes 3 for Disabled and 4
        // for Enabled.
        if (p.mode == 3) {
            checkBox2->setChecked(true);
            checkBox1->setChecked(false);
        } else {
            checkBox1->setChecked(true);
            checkBox2->setChecked(false);
        }
    } else {
        moca_band_flag = 9;
        showMessage(93);
    }

    for (int i = 0; i < 5; ++i) {
        labels[i]->adjustSize();
        labels[i]->show();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{comboBox1, comboBox3, checkBox3, checkBox1, checkBox2, button4})
        w->show();
    // Apply stays disabled after a failed read, so settings are never written from blank controls.
    button4->setEnabled(moca_band_flag != 9);
}

// Shows the privacy switch and the password twice; both fields are filled from the adapter so that
// they match.
void Form1::securityPage() {
    pageFrame(78, 45);
    // Text ids of the captions for labels 0 to 4.
    const int captions[5] = {46, 102, 68, 48, 69};
    for (int i = 0; i < 5; ++i) labels[i]->setText(text(captions[i]));
    checkBox1->setText(text(27));
    checkBox1->move(460, 126);
    checkBox2->setText(text(28));
    checkBox2->move(590, 126);
    button4->setText(text(70));

    enable_operation_request p{};
    // Only one box is checked here; its toggled handler unchecks the other and sets whether the
    // fields are enabled.
    if (mdif_GetEnableParam(&p) == 0) {
        if (p.password_enabled == 1)
            checkBox1->setChecked(true);
        else
            checkBox2->setChecked(true);
        // strnlen stops at the end of the field, so a password that fills it without a terminator
        // is still read correctly.
        const QString password = QString::fromLocal8Bit(p.password, static_cast<qsizetype>(strnlen(p.password, sizeof p.password)));
        textBox1->setText(password);
        textBox2->setText(password);
    } else {
        moca_band_flag = 9;
        showMessage(93);
    }
    for (QLineEdit* t : {textBox1, textBox2}) {
        t->setMaxLength(17);
        // Echo mode follows the show-password box each time the page opens.
        t->setEchoMode(checkBox4->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    }
    for (int i = 0; i < 5; ++i) {
        labels[i]->adjustSize();
        labels[i]->show();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{checkBox4, checkBox1, checkBox2, textBox1, textBox2, button4})
        w->show();
    button4->setEnabled(moca_band_flag != 9);
}

// Shows only the Restore Defaults button, enabled while the adapter answers.
void Form1::adminPage() {
    pageFrame(79, 57);
    enable_operation_request p{};
    if (mdif_GetEnableParam(&p) != 0) {
        moca_band_flag = 9;
        showMessage(93);
    }
    button3->setText(text(60));
    button3->show();
    // A failed read leaves the flag at 9 and the button disabled until a later attach.
    button3->setEnabled(moca_band_flag != 9);
}

// Keeps the two boxes opposite. Setting the other box emits its toggled signal, whose handler then
// sets this box to the value it already has, which emits nothing, so the two calls end there.
void Form1::checkBox1_CheckedChanged() {
    const bool on = checkBox1->isChecked();
    checkBox2->setChecked(!on);
    textBox1->setEnabled(on);
    textBox2->setEnabled(on);
}

// Mirror image of checkBox1_CheckedChanged: Disabled on greys out both password fields.
void Form1::checkBox2_CheckedChanged() {
    const bool on = checkBox2->isChecked();
    checkBox1->setChecked(!on);
    textBox1->setEnabled(!on);
    textBox2->setEnabled(!on);
}

// Shows or masks both password fields together.
void Form1::checkBox4_CheckedChanged() {
    const auto mode = checkBox4->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
    textBox1->setEchoMode(mode);
    textBox2->setEchoMode(mode);
}

// Converts to the local 8-bit encoding and caps the result at 255 bytes before it goes to the
// library.
QByteArray Form1::stringToChar(const QString& text) { return text.toLocal8Bit().left(255); }

// The button is disabled while the apply runs and re-enabled afterwards, whatever the result.
void Form1::button4_Click() {
    button4->setEnabled(false);
    _button4_Click();
    button4->setEnabled(true);
}

// The selected tree node decides what is applied; returns 1 only after a successful enable.
int Form1::_button4_Click() {
    const QString node = selectedNodeName();
    // NodMoCA opens the same page as NodSetting, so both apply the settings.
    if (node == QLatin1String("NodSetting") || node == QLatin1String("NodMoCA")) return applySettings();
    if (node == QLatin1String("NodSecurity")) return applySecurity();
    return 0;
}

// Disable, reload the stored parameters, change them, then enable. A failure in the first two
// steps stops the sequence before any parameter changes.
int Form1::applySettings() {
    quint32 r = mdif_Disable();
    if (r == 0) r = mdif_EnableInitWithEnaParamsOnFlash();
    if (r != 0) {
        showMessage(90);
        return 0;
    }
    // The frequency is rebuilt from the index exactly as settingsPage built the item text.
    const int i = comboBox1->currentIndex();
    // For example, index 2 on band 0 gives 1250 MHz, and index 1 on band 1 gives 525 MHz.
    const int f = moca_band_flag == 0 ? (i + 23) * 50 : (i + 20) * 25;
    if (moca_band_flag == 0) {
        // The offset mask is set to 1 only for 1150 MHz.
        mdif_EnableSetOffsetMask(f == 1150 ? 1 : 0);
        if (checkBox3->isChecked())
            mdif_EnableSetBand(f, 1150, 1600, 50);
        else
            mdif_EnableSetBand(f, f, f, 50);
    } else if (moca_band_flag == 1) {
        mdif_EnableSetConstantPower(true);
        if (checkBox3->isChecked())
            mdif_EnableSetBand(f, 500, 600, 25);
        else
            mdif_EnableSetBand(f, f, f, 25);
    }
    // The same frequency goes to the last-operating-frequency setter.
    mdif_EnableSetLof(f);
    // Index times 3 reverses settingsPage's division: index 2 writes 6.
    mdif_EnableSetBeaconBackoff(3 * comboBox3->currentIndex());
    // Enabled writes mode 4 and Disabled writes mode 3, matching how settingsPage reads the mode
    // back.
    mdif_EnableSetMode(checkBox1->isChecked() ? 4 : 3);
    if (mdif_Enable() == 0) {
        showMessage(89);
        return 1;
    }
    showMessage(90);
    return 0;
}

// Validates the password pair, then runs the same disable, reload, set and enable sequence as
// applySettings.
int Form1::applySecurity() {
    QByteArray buffer;
    if (checkBox1->isChecked()) {
        // A mismatch shows message 72 through page 9 and writes nothing.
        if (textBox1->text() != textBox2->text()) {
            CFG_Status_Process(9);
            return 0;
        }
        buffer = stringToChar(textBox1->text());
        // The adapter takes 12 to 17 bytes; a text of as many characters can
        // be longer than that, and the library would turn privacy off.
        const auto length = textBox1->text().length();
        // Both counts must lie in 12 to 17. For example, 17 characters that take 20 bytes in the
        // local encoding are rejected.
        if (length > 17 || length < 12 || buffer.size() > 17 || buffer.size() < 12) {
            CFG_Status_Process(11);
            return 0;
        }
    } else {
        // one character is no valid password: the library turns privacy off
        buffer = QByteArrayLiteral("0");
    }
    // The password is passed to the library before the result of these two calls is checked.
    quint32 r = mdif_Disable();
    if (r == 0) r = mdif_EnableInitWithEnaParamsOnFlash();
    // buffer owns the bytes, so constData stays valid during the call.
    mdif_EnableSetPassword(buffer.constData());
    if (r != 0) return 0;
    if (mdif_Enable() == 0) {
        showMessage(89);
        return 1;
    }
    showMessage(90);
    return 0;
}

// A value stored under the settings key replaces the built-in default.
QString Form1::defaultPrivacyPassword() {
    return QSettings().value(QLatin1String(defaultPasswordSettingKey()), QStringLiteral("24681357924681357")).toString();
}

// Reads the channel plan to choose between the two reset profiles; if the read fails, the flag
// keeps its value.
void Form1::button3_Click() {
    enable_operation_request p{};
    if (mdif_GetEnableParam(&p) == 0) {
        // Only the listed plan values are recognised; any other plan sets 9.
        switch (p.plan) {
        case 0x01555540u: moca_band_flag = 0; break;
        case 124u: moca_band_flag = 1; break;
        case 0x015555BCu: moca_band_flag = 3; break;
        default: moca_band_flag = 9; break;
        }
    }
    // Only band 1 takes the E profile; bands 0 and 3, 9 and -1 all take the D profile.
    if (moca_band_flag == 1)
        default_reset_E();
    else
        default_reset_D();
}

// Stops quietly, with no message, if disabling or reloading fails; otherwise writes the D profile
// and finishes through finishReset.
void Form1::default_reset_D() {
    if (mdif_Disable() != 0) return;
    if (mdif_EnableInitWithEnaParamsOnFlash() != 0) return;
    mdif_EnableSetBand(1150, 1150, 1600, 50);
    mdif_EnableSetLof(1150);
    mdif_EnableSetOffsetMask(1);
    mdif_EnableSetBeaconBackoff(0);
    mdif_EnableSetMode(3);
    finishReset();
}

// Same sequence as default_reset_D, with the E profile's constant power, range and frequency.
void Form1::default_reset_E() {
    if (mdif_Disable() != 0) return;
    if (mdif_EnableInitWithEnaParamsOnFlash() != 0) return;
    mdif_EnableSetConstantPower(true);
    mdif_EnableSetBand(575, 500, 600, 25);
    mdif_EnableSetLof(575);
    mdif_EnableSetBeaconBackoff(0);
    mdif_EnableSetMode(3);
    finishReset();
}

// Common last step of both resets; message 89 or 90 reports the enable result.
void Form1::finishReset() {
    // the default text stays in the password field, with privacy off
    mdif_EnableSetPassword(stringToChar(defaultPrivacyPassword()).constData());
    mdif_EnableSetPassword("0");
    showMessage(mdif_Enable() == 0 ? 89 : 90);
}

// ---- firmware upgrade -------------------------------------------------------

quint16 Form1::checksum(const unsigned char* bytes, int count) { return imageChecksum(bytes, count); }

// Checks the chosen image first, so the Upgrade button's state is correct before the page shows.
void Form1::upgradePage() {
    // The check also refreshes the band from the adapter, so the band message below reflects the
    // current reading.
    _check_fw_binary();
    pageFrame(80, 51);
    lblFwPathName->move(223, 127);
    btnBrwsBin->move(223, 167);
    btnClrFileBin->move(395, 167);
    lblErrMsg->move(223, 279);
    btnFwUpgrade->move(223, 327);
    btnBrwsBin->setText(text(100));
    btnFwUpgrade->setText(text(52));
    btnClrFileBin->setText(text(53));
    lblFwPathName->adjustSize();
    for (QWidget* w : std::initializer_list<QWidget*>{lblFwPathName, btnBrwsBin, btnFwUpgrade, btnClrFileBin}) w->show();
    lblErrMsg->hide();
    // Progress and status stay hidden unless a download is under way.
    if (upgradeRunning()) {
        // a download in progress keeps showing its progress and status
        lblErrMsg->move(222, 279);
        progressBar1->move(222, 245);
        lblErrMsg->show();
        progressBar1->show();
    }
    // Without a known band no image can pass the check, so the user is told.
    if (moca_band_flag == 9) showMessage(93);
}

void Form1::btnBrwsBin_Click() {
    _open_fw_binary();
    _check_fw_binary();
}

// Lets the user pick an image and clears the status and progress of any earlier download.
void Form1::_open_fw_binary() {
    const QString chosen = FileDialog::getOpenFileName(this, QStringLiteral("FW binary files (*.bin)"), dialogFileName_);
    // after a cancel the dialog still holds the last file chosen
    if (!chosen.isEmpty()) dialogFileName_ = chosen;
    // After a cancel, the label shows the last file chosen.
    lblFwPathName->setText(dialogFileName_);
    lblFwPathName->adjustSize();
    lblErrMsg->setText(QString());
    setLabelColour(lblErrMsg, kAppWorkspace);
    lblErrMsg->show();
    progressBar1->hide();
}

// Returns 1 when the labelled file passes the image check for the current band, otherwise 0.
int Form1::_check_fw_binary() {
    enable_operation_request p{};
    // A failed read leaves the band unchanged.
    if (mdif_GetEnableParam(&p) == 0) setBandFromLof(p.lof);

    // Remembered so that upgradeEnded can restore the Upgrade button without checking the file
    // again.
    lastCheckValid_ = checkFirmwareImage(lblFwPathName->text(), moca_band_flag).valid;
    btnFwUpgrade->setEnabled(lastCheckValid_ && !upgradeRunning());
    return lastCheckValid_ ? 1 : 0;
}

// Puts back the "*.bin" placeholder and disables Upgrade until another file is checked.
void Form1::btnClrFileBin_Click() {
    lblFwPathName->setText(QStringLiteral("*.bin"));
    lblFwPathName->adjustSize();
    setLabelColour(lblErrMsg, kAppWorkspace);
    lblErrMsg->hide();
    lblErrMsg->setText(QString());
    progressBar1->hide();
    lastCheckValid_ = false;
    btnFwUpgrade->setEnabled(false);
}

void Form1::btnFwUpgrade_Click() { _start_upgrade_fw(); }

// Runs the download for the labelled file through the capture interface of the attached adapter,
// on a new thread. The buttons stay disabled until upgradeEnded.
void Form1::_start_upgrade_fw() {
    if (upgradeRunning()) return;  // one download at a time
    progressBar1->move(222, 245);
    progressBar1->show();
    lblErrMsg->move(222, 279);
    lblErrMsg->show();
    setLabelColour(lblErrMsg, kAppWorkspace);
    // Only bands 0 and 1 can be upgraded; anything else shows message 96 in red and starts
    // nothing.
    if (moca_band_flag != 0 && moca_band_flag != 1) {
        setLabelColour(lblErrMsg, Qt::red);
        lblErrMsg->setText(text(96));
        lblErrMsg->adjustSize();
        return;
    }
    // Selecting the attached adapter's row makes the capture name below that adapter's interface.
    if (iCurrentNIC >= 0 && iCurrentNIC < comboBox2->count()) comboBox2->setCurrentIndex(iCurrentNIC);
    // An index of -1 gives an empty name, because QList::value returns a default for an index out
    // of range.
    const QString capture = strDevNameArray.value(comboBox2->currentIndex());
    progressBar1->setValue(10);

    // worker_ owns the worker; the thread lambda below only borrows its pointer, and upgradeEnded
    // deletes the thread before resetting worker_.
    worker_ = std::make_unique<MldThreadX>(lblFwPathName->text(), capture);
    // direct: the handlers run on the worker and marshal to this thread
    connect(worker_.get(), &MldThreadX::UpgradeStatusChanged, this, &Form1::OnUpgradeStatusChanged, Qt::DirectConnection);
    connect(worker_.get(), &MldThreadX::UpgradeProgressChanged, this, &Form1::OnUpgradeProgressChanged, Qt::DirectConnection);
    // The no-op handler replaces the default, which would end the process. A signal sent to the
    // worker then only interrupts its wait, and upgradeEnded restores the old handler.
    previousInterrupt_ = std::signal(SIGINT, ignoreInterrupt);
    MldThreadX* w = worker_.get();
    // Inside the thread, the native id is published under the mutex and cleared before the thread
    // ends, so SIGINT is sent to the worker only while it runs.
    workerThread_ = QThread::create([this, w] {
        {
            std::lock_guard lock(workerNativeMu_);
            workerNative_ = QThread::currentThreadId();
        }
        w->_start_fwloader();
        // Cleared under the same lock that the senders take, so no sender can read the id while it
        // is being cleared.
        std::lock_guard lock(workerNativeMu_);
        workerNative_ = nullptr;
    });
    // finished is emitted on the worker thread, so upgradeEnded runs later in this thread's event
    // loop.
    connect(workerThread_, &QThread::finished, this, &Form1::upgradeEnded);
    // Browse and Clear would hide the progress of the download under way.
    for (QPushButton* b : {btnFwUpgrade, btnBrwsBin, btnClrFileBin}) b->setEnabled(false);
    workerThread_->start();
}

// Can be reached twice, once from the queued finished signal and once from joinUpgrade or
// closeEvent; the guard makes the second call do nothing.
void Form1::upgradeEnded() {
    // Returns unless the thread exists and has finished, so nothing is released while the worker
    // still runs.
    if (!workerThread_ || !workerThread_->isFinished()) return;
    workerThread_->wait();
    delete workerThread_;
    workerThread_ = nullptr;
    // The thread is gone, so nothing uses the worker any more.
    worker_.reset();
    // If the old handler could not be read, or was null, the default handler is put back.
    std::signal(SIGINT, previousInterrupt_ == SIG_ERR || !previousInterrupt_ ? SIG_DFL : previousInterrupt_);
    // Upgrade is enabled again only if the last check passed.
    btnFwUpgrade->setEnabled(lastCheckValid_);
    btnBrwsBin->setEnabled(true);
    btnClrFileBin->setEnabled(true);
    emit upgradeFinished();
}

// The thread pointer is non-null from start until upgradeEnded clears it.
bool Form1::upgradeRunning() const { return workerThread_ != nullptr; }

// Blocks until the download ends while still running events. With interrupt set, it also sends
// SIGINT to the worker every 100 ms.
void Form1::joinUpgrade(bool interrupt) {
    if (!workerThread_) return;
    // The worker's display updates wait for this thread, so serve them while
    // waiting; an interrupt ends a loader still waiting for the boot ROM.
    QEventLoop loop;
    connect(workerThread_, &QThread::finished, &loop, &QEventLoop::quit);
    // The timer is started only when interrupting; otherwise the wait lasts until the loader ends
    // on its own.
    QTimer nudge;
    if (interrupt) {
        connect(&nudge, &QTimer::timeout, this, [this] {
            std::lock_guard lock(workerNativeMu_);
            if (workerNative_) pthread_kill(reinterpret_cast<pthread_t>(workerNative_), SIGINT);
        });
        nudge.start(100);
    }
    // A thread that has already finished will not emit finished again, so exec runs only when it
    // is still going.
    if (!workerThread_->isFinished()) loop.exec();
    // Releases the thread and worker here, without waiting for the queued finished slot.
    upgradeEnded();
}

// Waits for the download to end on its own, without interrupting it.
void Form1::waitForUpgrade() { joinUpgrade(false); }

// Closing during a download asks first. Once the user agrees, the window hides, waits for display
// calls already in flight, interrupts the loader until it stops, and then closes.
void Form1::closeEvent(QCloseEvent* event) {
    if (upgradeRunning()) {
        // Any answer but Yes keeps the window open and the download running.
        if (MessageBox::question(this, text(kCloseWhileUpgradingText)) != MessageBox::Yes) {
            event->ignore();
            return;
        }
        // From here the worker no longer waits for this thread, and this
        // thread stays out of the toolkit until the worker has ended: a
        // loader that is interrupted ends the process from the worker, and
        // must not find this thread tearing down beside it.
        closing_ = true;
        hide();
        // Display updates already on their way are served first. The
        // download may have ended meanwhile, here or while the question was
        // open: its end has then been handled and there is nothing to stop.
        while (windowCalls_ > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (workerThread_) {
            // The interrupt is repeated until the loader is there to take it.
            do {
                std::lock_guard lock(workerNativeMu_);
                if (workerNative_) pthread_kill(reinterpret_cast<pthread_t>(workerNative_), SIGINT);
            } while (!workerThread_->wait(100));
            upgradeEnded();
        }
    }
    event->accept();
}

// Runs on the worker thread because of the direct connection; SetStatus and SetProgress pass the
// work on to the window's thread.
void Form1::OnUpgradeStatusChanged(const UpgradeEventArgs& e) {
    switch (e.Status) {
    case Upgrading:
        SetStatus(QString::fromLatin1(kStatusUpgrading));
        SetProgress(10);
        break;
    case Pass:
        SetStatus(QString::fromLatin1(kStatusPassed));
        SetProgress(100);
        break;
    case Fail:
        SetProgress(0);
        SetStatus(QString::fromLatin1(kStatusFailed));
        break;
    default: break;
    }
}

// Values outside 0 to 100 are ignored.
void Form1::OnUpgradeProgressChanged(const UpgradeEventArgs& e) {
    if (e.Progress < 0 || e.Progress > 100) return;
    // Scaled to 96 at most, so 50 becomes 48 and 100 becomes 96; only Pass sets 100.
    SetProgress(static_cast<int>(e.Progress * 0.96));
}

// Counts a display call before checking closing_. A call that gets past the check is therefore
// already counted when closeEvent reads the count, and a refused call takes its count back.
bool Form1::enterWindowCall() {
    ++windowCalls_;
    if (!closing_) return true;
    --windowCalls_;
    return false;
}

// The worker's reported status picks the translated text and colour shown in lblErrMsg.
void Form1::SetStatus(const QString& status) {
    // From another thread, the call is queued to this object's thread and the caller blocks until
    // it has run.
    if (QThread::currentThread() != thread()) {
        if (!enterWindowCall()) return;
        QMetaObject::invokeMethod(this, "SetStatus", Qt::BlockingQueuedConnection, Q_ARG(QString, status));
        // Pairs with the release increment at the end of the window-thread branch, so the worker
        // sees what that run wrote.
        windowCallsDone_.load(std::memory_order_acquire);
        --windowCalls_;
        return;
    }
    // Passed shows text 98 in green and Failed text 99 in red; every other status, including
    // Upgrading, shows text 97 in blue.
    if (status == QLatin1String(kStatusPassed)) {
        setLabelColour(lblErrMsg, QColor(0, 128, 0));
        lblErrMsg->setText(text(98));
    } else if (status == QLatin1String(kStatusFailed)) {
        setLabelColour(lblErrMsg, Qt::red);
        lblErrMsg->setText(text(99));
    } else {
        setLabelColour(lblErrMsg, Qt::blue);
        lblErrMsg->setText(text(97));
    }
    lblErrMsg->adjustSize();
    // Released so that the acquire load on the calling thread sees this call's effects.
    windowCallsDone_.fetch_add(1, std::memory_order_release);
}

// Same pattern as SetStatus: a call from the worker blocks until the window's thread has set the
// bar.
void Form1::SetProgress(int value) {
    if (QThread::currentThread() != thread()) {
        if (!enterWindowCall()) return;
        QMetaObject::invokeMethod(this, "SetProgress", Qt::BlockingQueuedConnection, Q_ARG(int, value));
        windowCallsDone_.load(std::memory_order_acquire);
        --windowCalls_;
        return;
    }
    progressBar1->setValue(value);
    windowCallsDone_.fetch_add(1, std::memory_order_release);
}

}  // namespace Coaxdesk
