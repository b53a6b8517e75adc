#include "mldthreadx.hpp"

#include <vector>

#include "devlink/mdif.h"

namespace Coaxdesk {

namespace {

// Handed to the loader, which knows nothing of the window.
void statusRecv(UpgradeStatus status) { MldThreadX::updateStatus(status); }
void progressRecv(int32_t progress) { MldThreadX::updateProgress(progress); }

}  // namespace

QString MldThreadX::elfFile;
QString MldThreadX::devName;
std::atomic<MldThreadX*> MldThreadX::current_{nullptr};

MldThreadX::MldThreadX(const QString& elf, const QString& dev) {
    elfFile = elf;
    devName = dev;
    current_.store(this);
}

MldThreadX::~MldThreadX() {
    MldThreadX* self = this;
    current_.compare_exchange_strong(self, nullptr);
}

void MldThreadX::updateStatus(UpgradeStatus status) {
    if (MldThreadX* w = current_.load()) emit w->UpgradeStatusChanged(UpgradeEventArgs(status));
}

void MldThreadX::updateProgress(int progress) {
    if (MldThreadX* w = current_.load()) emit w->UpgradeProgressChanged(UpgradeEventArgs(progress));
}

QStringList MldThreadX::loaderArguments(const QString& imagePath, const QString& interfaceName) {
    // raw image, boot ROM at target 252, log threshold 5, on the given interface;
    // a boot ROM that has not asked for the image within a minute never will,
    // and the run then ends as a failure
    return {QStringLiteral("File"), QStringLiteral("-f"), imagePath, QStringLiteral("-t"), QString::number(252),
            QStringLiteral("-p"), QStringLiteral("5"), QStringLiteral("-i"), interfaceName,
            QStringLiteral("--wait"), QString::number(kRequestWaitSeconds)};
}

void MldThreadX::_start_fwloader() {
    // Without an attached adapter the switch is not sent and no boot ROM will
    // ever ask for the image: report the failure instead of waiting for it.
    if (mdif_fwUpgrade() != 1) {
        updateStatus(Fail);
        return;
    }
    const QStringList args = loaderArguments(elfFile, devName);
    std::vector<QByteArray> texts;
    texts.reserve(args.size());
    for (const QString& a : args) texts.push_back(a.toLocal8Bit().left(255));
    std::vector<char*> argv;
    for (QByteArray& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    updateStatus(Upgrading);
    mld_main(static_cast<int32_t>(args.size()), argv.data(), statusRecv, progressRecv);
}

}  // namespace Coaxdesk
