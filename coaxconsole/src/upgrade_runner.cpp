#include "upgrade_runner.hpp"

#include <QByteArray>
#include <QMetaObject>

#include <chrono>
#include <csignal>
#include <vector>

#include "devlink/mdif.h"
#include "romloader/mld.h"

namespace coaxconsole {

namespace {

// The interrupt only has to end the loader's wait; the process goes on.
void ignoreInterrupt(int) {}


}  // namespace

std::atomic<UpgradeRunner*> UpgradeRunner::current_{nullptr};

UpgradeRunner::UpgradeRunner(QObject* parent) : QObject(parent) {}

UpgradeRunner::~UpgradeRunner() { stop(); }

QStringList UpgradeRunner::loaderArguments(const QString& imagePath, const QString& interfaceName) {
    // A boot ROM that has not asked for the image within a minute never
    // will; the run then ends as a failure.
    return {QStringLiteral("File"), QStringLiteral("-f"), imagePath,
            QStringLiteral("-t"),   QString::number(252), QStringLiteral("-p"),
            QStringLiteral("5"),    QStringLiteral("-i"), interfaceName,
            QStringLiteral("--wait"), QString::number(kRequestWaitSeconds)};
}

bool UpgradeRunner::start(const QString& imagePath, const QString& interfaceName) {
    if (running()) return false;
    UpgradeRunner* none = nullptr;
    if (!current_.compare_exchange_strong(none, this)) return false;  // another runner's download
    previousInterrupt_ = std::signal(SIGINT, ignoreInterrupt);
    ended_ = false;
    thread_ = std::thread(&UpgradeRunner::run, this, imagePath, interfaceName);
    return true;
}

void UpgradeRunner::statusFromLoader(int status) {
    UpgradeRunner* r = current_.load();
    if (!r) return;
    switch (status) {
    case Upgrading: emit r->stageChanged(Stage::Upgrading); break;
    case Pass: emit r->stageChanged(Stage::Passed); break;
    case Fail: emit r->stageChanged(Stage::Failed); break;
    default: break;
    }
}

void UpgradeRunner::progressFromLoader(int progress) {
    if (UpgradeRunner* r = current_.load()) emit r->progressChanged(progress);
}

void UpgradeRunner::run(QString imagePath, QString interfaceName) {
    {
        std::lock_guard lock(nativeMu_);
        native_ = pthread_self();
        nativeSet_ = true;
    }
    // Without an attached adapter the switch is not sent and no boot ROM
    // will ever ask for the image: that is a failure, not a wait.
    if (mdif_fwUpgrade() != 1) {
        emit stageChanged(Stage::Failed);
    } else {
        const QStringList args = loaderArguments(imagePath, interfaceName);
        std::vector<QByteArray> texts;
        texts.reserve(static_cast<std::size_t>(args.size()));
        for (const QString& a : args) texts.push_back(a.toLocal8Bit().left(255));
        std::vector<char*> argv;
        for (QByteArray& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        emit stageChanged(Stage::Upgrading);
        mld_main(static_cast<int32_t>(args.size()), argv.data(),
                 [](UpgradeStatus s) { statusFromLoader(s); }, [](int32_t p) { progressFromLoader(p); });
    }
    {
        std::lock_guard lock(nativeMu_);
        nativeSet_ = false;
    }
    ended_ = true;
    // queued behind the stage and progress signals already sent
    QMetaObject::invokeMethod(this, &UpgradeRunner::join, Qt::QueuedConnection);
}

void UpgradeRunner::join() {
    if (!thread_.joinable()) return;
    thread_.join();
    current_.store(nullptr);
    std::signal(SIGINT, previousInterrupt_ == SIG_ERR || !previousInterrupt_ ? SIG_DFL : previousInterrupt_);
    emit finished();
}

void UpgradeRunner::stop() {
    if (!thread_.joinable()) return;
    // The interrupt is repeated until the loader is there to take it.
    while (!ended_) {
        {
            std::lock_guard lock(nativeMu_);
            if (nativeSet_) pthread_kill(native_, SIGINT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    join();
}

}  // namespace coaxconsole
