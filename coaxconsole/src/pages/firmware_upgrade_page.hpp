// Firmware upgrade: choose a raw image, check it against the adapter's band
// and its RF checksum, and download it with an UpgradeRunner.
#pragma once

#include "pages/page.hpp"
#include "upgrade_runner.hpp"

class QProgressBar;
class QPushButton;

namespace coaxconsole {

class FirmwareUpgradePage : public Page {
    Q_OBJECT
public:
    FirmwareUpgradePage(PageHost& host, QWidget* parent);
    // A download still running is stopped while the page can take its end.
    ~FirmwareUpgradePage() override;
    TextId title() const override { return TextId::UpgradeTitle; }
    TextId description() const override { return TextId::UpgradeDescription; }
    void open() override;

    bool upgradeRunning() const { return runner_.running(); }
    // Serves the window thread's events until a running download has ended.
    void waitForUpgrade();
    // Cancels a running download and waits for its end (see UpgradeRunner).
    void stopUpgrade() { runner_.stop(); }

signals:
    void upgradeFinished();

private:
    void browse();
    // Reads the band, then checks the image chosen against it; `then` gets
    // the band on the window thread.
    void checkImage(std::function<void(BandState)> then = {});
    void clear();
    void startUpgrade();
    void showStage(UpgradeRunner::Stage stage);
    void showProgress(int framesSent, int framesTotal);
    void upgradeEnded();
    void showStatus(TextId id, const QColor& colour);

    QLabel* pathLabel_;
    QLabel* statusLabel_;
    QPushButton* browseButton_;
    QPushButton* upgradeButton_;
    QPushButton* clearButton_;
    QProgressBar* progressBar_;
    // The file dialog's name: after a cancel it still holds the last file
    // chosen, and a Clear does not reset it.
    QString dialogFileName_ = QStringLiteral("*.bin");
    bool imageValid_ = false;
    bool linkHeld_ = false;  // the download holds the worker's link
    UpgradeRunner runner_;
};

}  // namespace coaxconsole
