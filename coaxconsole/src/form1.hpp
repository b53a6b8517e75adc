// Coax Console's main window: the page tree, the language switch, the
// automatic attach to the adapter and the status, settings and upgrade pages.
// Everything here runs on the window thread except the upgrade worker.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>

#include "mldthreadx.hpp"
#include "texts.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;

namespace Coaxdesk {

class Form1 : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Where the multi_lan_*.qm text tables are; empty: beside the program,
        // then the installed share directory.
        QString translationsDir;
        // Whether this process may capture; empty: ask the kernel.
        std::function<bool()> mayCapture;
    };

    explicit Form1(Options options = {}, QWidget* parent = nullptr);
    ~Form1() override;

    // Builds the page of a page index.
    void CFG_Status_Process(int page_index);

    int bandFlag() const { return moca_band_flag; }
    int currentNic() const { return iCurrentNIC; }
    int totalNic() const { return iTotal_NIC; }
    const QStringList& interfaceNames() const { return strDevNameArray; }
    int myNodeId() const { return iMyID; }
    int ncNodeId() const { return iNCID; }
    // The text of a string id in the current language (empty without a table).
    QString text(int id) const { return g_hInst.text(id); }
    bool textsLoaded() const { return g_hInst.loaded(); }
    // Selects the tree node of that name as a user would; false if absent.
    bool selectNode(const QString& nodeName);
    QString selectedNodeName() const;
    bool upgradeRunning() const;
    // Waits for a running upgrade to end, serving its display updates.
    void waitForUpgrade();

    // The 16-bit end-around-carry word sum of the image check.
    static quint16 checksum(const unsigned char* bytes, int count);
    // FMR rate of a full-mesh-rate entry in Mbit/s.
    static unsigned fmrRate(int bitsPerSymbol, int cpLen, bool moca2);
    // The firmware version text of a version word.
    static QString firmwareVersionText(quint32 fwVersion);
    // The privacy password that Restore Defaults leaves in the block.
    static QString defaultPrivacyPassword();
    static const char* defaultPasswordSettingKey() { return "restoreDefaults/privacyPassword"; }

signals:
    void upgradeFinished();

public slots:
    void cfgstatusview_AfterSelect();
    void lan_sel_box_SelectedIndexChanged();
    void button1_Click();
    void button3_Click();
    void button4_Click();
    void checkBox1_CheckedChanged();
    void checkBox2_CheckedChanged();
    void checkBox4_CheckedChanged();
    void btnBrwsBin_Click();
    void btnFwUpgrade_Click();
    void btnClrFileBin_Click();
    void OnUpgradeStatusChanged(const Coaxdesk::UpgradeEventArgs& e);
    void OnUpgradeProgressChanged(const Coaxdesk::UpgradeEventArgs& e);
    void SetStatus(const QString& text);
    void SetProgress(int value);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void buildPageTree();
    void setComboxBoxContent();
    void check_capture_access();
    void auto_NIC_attach();
    void showMessage(int id);
    void pageFrame(int titleId, int descId);
    void setBandFromLof(quint32 lof);

    void deviceStatusPage();
    void mocaRatesPage();
    void settingsPage();
    void securityPage();
    void adminPage();
    void upgradePage();

    int _button4_Click();
    int applySettings();
    int applySecurity();
    void default_reset_D();
    void default_reset_E();
    void finishReset();

    void _open_fw_binary();
    int _check_fw_binary();
    void _start_upgrade_fw();
    void upgradeEnded();
    void joinUpgrade(bool interrupt);

    static QByteArray stringToChar(const QString& text);
    static void setLabelColour(QLabel* label, const QColor& colour);

    Options options_;
    QString translationsDir_;

    // shell state
    int moca_band_flag = 0;
    int iTotal_NIC = 0;
    int iCurrentNIC = -1;
    QStringList strDevNameArray;
    QStringList strDevDescArray;
    TextLibrary g_hInst;
    int iMyID = 0;
    int iNCID = 0;
    bool lastCheckValid_ = false;

    // shell controls
    QTreeWidget* cfgstatusview = nullptr;
    QComboBox* lan_sel_box = nullptr;
    QComboBox* comboBox2 = nullptr;
    QPushButton* button1 = nullptr;
    QLabel* topic = nullptr;
    QLabel* topicdesc = nullptr;
    QLabel* labels[8] = {};
    QTableWidget* listView2 = nullptr;
    QLabel* pictureBox1 = nullptr;

    // settings, security and admin controls
    QPushButton* button3 = nullptr;
    QPushButton* button4 = nullptr;
    QCheckBox* checkBox1 = nullptr;
    QCheckBox* checkBox2 = nullptr;
    QCheckBox* checkBox3 = nullptr;
    QCheckBox* checkBox4 = nullptr;
    QLineEdit* textBox1 = nullptr;
    QLineEdit* textBox2 = nullptr;
    QComboBox* comboBox1 = nullptr;
    QComboBox* comboBox3 = nullptr;

    // upgrade controls
    QPushButton* btnBrwsBin = nullptr;
    QPushButton* btnFwUpgrade = nullptr;
    QPushButton* btnClrFileBin = nullptr;
    QProgressBar* progressBar1 = nullptr;
    QLabel* lblFwPathName = nullptr;
    QLabel* lblErrMsg = nullptr;
    QString dialogFileName_ = QStringLiteral("*.bin");

    std::unique_ptr<MldThreadX> worker_;
    QThread* workerThread_ = nullptr;
    // A confirmed close is under way: the worker's display updates stop
    // waiting for the window thread. windowCalls_ counts those in flight.
    std::atomic<bool> closing_{false};
    std::atomic<int> windowCalls_{0};
    // Counts the worker's window calls once the window thread is done with
    // their arguments, which live on the worker's stack. A blocking queued
    // call waits inside Qt, out of the thread sanitizer's sight; reading this
    // after the call shows it that the worker's stack is its own again.
    std::atomic<unsigned> windowCallsDone_{0};
    bool enterWindowCall();
    // the worker's thread while it runs; cleared by the worker under the lock
    // before it ends, so an interrupt never reaches a thread that is gone
    std::mutex workerNativeMu_;
    Qt::HANDLE workerNative_ = nullptr;
    void (*previousInterrupt_)(int) = nullptr;
};

}  // namespace Coaxdesk
