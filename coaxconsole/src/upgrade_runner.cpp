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
    return {QStringLiteral("File"),
            QStringLiteral("-f"),
            imagePath,
            QStringLiteral("-t"),
            QString::number(252),
            QStringLiteral("-p"),
            QStringLiteral("5"),
            QStringLiteral("-i"),
            interfaceName,
            QStringLiteral("--wait"),
            QString::number(kRequestWaitSeconds)};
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
        case Upgrading: r->post({Report::StageReport, static_cast<int>(Stage::Upgrading)}); break;
        case Pass: r->post({Report::StageReport, static_cast<int>(Stage::Passed)}); break;
        case Fail: r->post({Report::StageReport, static_cast<int>(Stage::Failed)}); break;
        default: break;
    }
}

void UpgradeRunner::progressFromLoader(int progress) {
    if (UpgradeRunner* r = current_.load()) r->post({Report::ProgressReport, progress});
}

void UpgradeRunner::post(Report report) {
    {
        std::lock_guard lock(reportsMu_);
        reports_.push_back(report);
    }
    // by name and without arguments: the call is built and consumed inside Qt
    QMetaObject::invokeMethod(this, "deliverReports", Qt::QueuedConnection);
}

void UpgradeRunner::deliverReports() {
    std::vector<Report> reports;
    {
        std::lock_guard lock(reportsMu_);
        reports.swap(reports_);
    }
    for (const Report& r : reports) {
        switch (r.kind) {
            case Report::StageReport: emit stageChanged(static_cast<Stage>(r.value)); break;
            case Report::ProgressReport: emit progressChanged(r.value); break;
            case Report::EndReport: finish(); break;
        }
    }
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
        post({Report::StageReport, static_cast<int>(Stage::Failed)});
    } else {
        const QStringList args = loaderArguments(imagePath, interfaceName);
        std::vector<QByteArray> texts;
        texts.reserve(static_cast<std::size_t>(args.size()));
        for (const QString& a : args) texts.push_back(a.toLocal8Bit().left(255));
        std::vector<char*> argv;
        for (QByteArray& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
        post({Report::StageReport, static_cast<int>(Stage::Upgrading)});
        mld_main(
            static_cast<int32_t>(args.size()), argv.data(), [](UpgradeStatus s) { statusFromLoader(s); },
            [](int32_t p) { progressFromLoader(p); });
    }
    {
        std::lock_guard lock(nativeMu_);
        nativeSet_ = false;
    }
    ended_ = true;
    // behind the stage and progress reports already queued
    post({Report::EndReport, 0});
}

void UpgradeRunner::finish() {
    if (thread_.joinable()) thread_.join();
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
    thread_.join();
    deliverReports();  // what the thread reported, its end included
}

}  // namespace coaxconsole
