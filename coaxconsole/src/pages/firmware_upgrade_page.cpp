#include "pages/firmware_upgrade_page.hpp"

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

#include "adapter_worker.hpp"
#include "adapterops.hpp"
#include "dialogs.hpp"
#include "image_check.hpp"

namespace coaxconsole {

namespace {

const QColor kAppWorkspace(171, 171, 171);
const QColor kPassedGreen(0, 128, 0);
// The bar starts at 10 when the adapter is switched to its boot ROM; the
// frames sent fill it up to 96, the rest is the boot ROM's verdict and the
// adapter answering again.
constexpr int kStartProgress = 10;
constexpr int kFramesEnd = 96;

int bandFlagOf(BandState band) { return band == BandState::D ? 0 : band == BandState::E ? 1 : 9; }

}  // namespace

FirmwareUpgradePage::FirmwareUpgradePage(PageHost& host, QWidget* parent) : Page(host, parent) {
    pathLabel_ = new QLabel(QStringLiteral("*.bin"), this);
    pathLabel_->setObjectName(QStringLiteral("pathLabel"));
    pathLabel_->setFont(consoleFont(8.25));
    setColour(pathLabel_, kAppWorkspace);
    place(pathLabel_, 223, 127);

    browseButton_ = new QPushButton(this);
    browseButton_->setObjectName(QStringLiteral("browseButton"));
    upgradeButton_ = new QPushButton(this);
    upgradeButton_->setObjectName(QStringLiteral("upgradeButton"));
    upgradeButton_->setEnabled(false);
    clearButton_ = new QPushButton(this);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    for (QPushButton* b : {browseButton_, upgradeButton_, clearButton_}) {
        b->setFont(consoleFont(12));
        b->resize(150, 30);
    }
    place(browseButton_, 223, 167);
    place(clearButton_, 395, 167);
    place(upgradeButton_, 223, 327);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setFont(consoleFont(12));
    setColour(statusLabel_, kAppWorkspace);
    place(statusLabel_, 223, 279);
    statusLabel_->hide();

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    setGeometryInWindow(progressBar_, 222, 245, 322, 18);
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);  // the bar alone; the status line says the rest
    progressBar_->hide();

    lockWhileBusy({upgradeButton_});
    connect(browseButton_, &QPushButton::clicked, this, &FirmwareUpgradePage::browse);
    connect(clearButton_, &QPushButton::clicked, this, &FirmwareUpgradePage::clear);
    connect(upgradeButton_, &QPushButton::clicked, this, &FirmwareUpgradePage::startUpgrade);
    connect(&runner_, &UpgradeRunner::stageChanged, this, &FirmwareUpgradePage::showStage);
    connect(&runner_, &UpgradeRunner::progressChanged, this, &FirmwareUpgradePage::showProgress);
    connect(&runner_, &UpgradeRunner::finished, this, &FirmwareUpgradePage::upgradeEnded);
}

FirmwareUpgradePage::~FirmwareUpgradePage() { runner_.stop(); }

void FirmwareUpgradePage::open() {
    // the band may have changed since the page was last open
    checkImage([this](BandState band) {
        if (!bandKnown(band)) host_.showMessage(TextId::NoAdapter);
    });
    browseButton_->setText(text(TextId::Browse));
    upgradeButton_->setText(text(TextId::Upgrade));
    clearButton_->setText(text(TextId::Clear));
    pathLabel_->adjustSize();
    // a download in progress keeps showing its progress and status
    if (!runner_.running()) place(statusLabel_, 223, 279);
    statusLabel_->setVisible(runner_.running());
    progressBar_->setVisible(runner_.running());
}

void FirmwareUpgradePage::browse() {
    const QString chosen =
        FileDialog::getOpenFileName(this, QStringLiteral("FW binary files (*.bin)"), dialogFileName_);
    if (!chosen.isEmpty()) dialogFileName_ = chosen;
    pathLabel_->setText(dialogFileName_);
    pathLabel_->adjustSize();
    statusLabel_->setText(QString());
    setColour(statusLabel_, kAppWorkspace);
    statusLabel_->show();
    progressBar_->hide();
    checkImage();
}

void FirmwareUpgradePage::checkImage(std::function<void(BandState)> then) {
    // the band may have changed since the page was opened
    auto band = std::make_shared<BandState>(BandState::NotAttached);
    readAdapter(
        [this, band] {
            enable_operation_request block{};
            if (adapterops::readSettings(block) == 0) host_.setBand(bandStateOfLof(block.lof));
            *band = host_.band();
        },
        [this, band, then = std::move(then)] {
            imageValid_ = checkFirmwareImage(pathLabel_->text(), bandFlagOf(*band)).valid;
            upgradeButton_->setEnabled(imageValid_ && !runner_.running());
            if (then) then(*band);
        });
}

void FirmwareUpgradePage::clear() {
    pathLabel_->setText(QStringLiteral("*.bin"));
    pathLabel_->adjustSize();
    setColour(statusLabel_, kAppWorkspace);
    statusLabel_->hide();
    statusLabel_->setText(QString());
    progressBar_->hide();
    imageValid_ = false;
    upgradeButton_->setEnabled(false);
}

void FirmwareUpgradePage::showStatus(TextId id, const QColor& colour) {
    setColour(statusLabel_, colour);
    statusLabel_->setText(text(id));
    statusLabel_->adjustSize();
}

void FirmwareUpgradePage::startUpgrade() {
    if (runner_.running()) return;
    progressBar_->show();
    // in line with the progress bar above it
    place(statusLabel_, 222, 279);
    statusLabel_->show();
    setColour(statusLabel_, kAppWorkspace);
    if (!bandKnown(host_.band())) {
        showStatus(TextId::UpgradeBandUnknown, Qt::red);
        return;
    }
    // The download has the link to itself: a read or change still queued
    // or running goes first, and the worker starts no other until it ends.
    if (!host_.worker().holdLink()) {
        host_.worker().run(AdapterWorker::Kind::Read, {}, this, [this] { startUpgrade(); });
        return;
    }
    progressBar_->setValue(kStartProgress);
    if (!runner_.start(pathLabel_->text(), host_.adapterInterface())) {
        host_.worker().releaseLink();
        return;
    }
    linkHeld_ = true;
    // Browse and Clear would hide the progress of the download under way.
    for (QPushButton* b : {upgradeButton_, browseButton_, clearButton_}) b->setEnabled(false);
}

void FirmwareUpgradePage::showStage(UpgradeRunner::Stage stage) {
    switch (stage) {
        case UpgradeRunner::Stage::Upgrading:
            showStatus(TextId::Upgrading, Qt::blue);
            progressBar_->setValue(kStartProgress);
            break;
        case UpgradeRunner::Stage::Passed:
            showStatus(TextId::UpgradePassed, kPassedGreen);
            progressBar_->setValue(100);
            break;
        case UpgradeRunner::Stage::Failed:
            progressBar_->setValue(0);
            showStatus(TextId::UpgradeFailed, Qt::red);
            break;
    }
}

void FirmwareUpgradePage::showProgress(int framesSent, int framesTotal) {
    if (framesTotal <= 0 || framesSent < 0 || framesSent > framesTotal) return;
    progressBar_->setValue(kStartProgress + (kFramesEnd - kStartProgress) * framesSent / framesTotal);
}

void FirmwareUpgradePage::upgradeEnded() {
    if (linkHeld_) host_.worker().releaseLink();
    linkHeld_ = false;
    upgradeButton_->setEnabled(imageValid_);
    browseButton_->setEnabled(true);
    clearButton_->setEnabled(true);
    emit upgradeFinished();
}

void FirmwareUpgradePage::waitForUpgrade() {
    if (!runner_.running()) return;
    QEventLoop loop;
    connect(&runner_, &UpgradeRunner::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace coaxconsole
