#include "upgrade_runner.hpp"

#include <QByteArray>
#include <QMetaObject>

#include <chrono>

#include "upgrade.hpp"

namespace coaxconsole {

namespace up = adapterops::upgrade;

std::atomic<UpgradeRunner*> UpgradeRunner::current_{nullptr};

UpgradeRunner::UpgradeRunner(QObject* parent) : QObject(parent) {}

UpgradeRunner::~UpgradeRunner() { stop(); }

bool UpgradeRunner::start(const QString& imagePath, const QString& interfaceName) {
    if (running()) return false;
    UpgradeRunner* none = nullptr;
    if (!current_.compare_exchange_strong(none, this)) return false;  // another runner's download
    ended_ = false;
    thread_ = std::thread(&UpgradeRunner::run, this, imagePath, interfaceName);
    return true;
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
            case Report::ProgressReport: emit progressChanged(r.value, r.total); break;
            case Report::EndReport: finish(); break;
        }
    }
}

void UpgradeRunner::run(QString imagePath, QString interfaceName) {
    up::Request request;
    request.image = imagePath.toLocal8Bit().toStdString();
    request.interface = interfaceName.toLocal8Bit().toStdString();
    request.waitSeconds = kWaitSeconds;
    request.node = kNode;
    // The loader's own verdict decides, as it always has on this page; a
    // version that did not change is the adapter's business.
    request.sameVersionFails = false;
    up::Callbacks callbacks;
    callbacks.phase = [this](up::Phase phase) {
        // Upgrading once FwUpgrade has gone out and the boot ROM is awaited.
        if (phase == up::Phase::WaitForBootRom) post({Report::StageReport, static_cast<int>(Stage::Upgrading), 0});
    };
    callbacks.progress = [this](std::uint32_t sent, std::uint32_t total) {
        post({Report::ProgressReport, static_cast<int>(sent), static_cast<int>(total)});
    };
    const up::Result result = up::run(request, callbacks);
    ended_ = true;
    const Stage end = result.outcome == up::Outcome::Passed ? Stage::Passed : Stage::Failed;
    post({Report::StageReport, static_cast<int>(end), 0});
    // behind the stage and progress reports already queued
    post({Report::EndReport, 0, 0});
}

void UpgradeRunner::finish() {
    if (thread_.joinable()) thread_.join();
    current_.store(nullptr);
    emit finished();
}

void UpgradeRunner::stop() {
    if (!thread_.joinable()) return;
    // The sequence clears a cancel as it starts: repeated until it is over.
    while (!ended_) {
        up::cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread_.join();
    deliverReports();  // what the thread reported, its end included
}

}  // namespace coaxconsole
