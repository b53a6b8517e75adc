// One firmware upgrade on a thread of its own: the shared upgrade sequence
// of adapterops (version, FwUpgrade, download, the adapter back).
//
// Threads. The window thread constructs the runner, calls start(), stop()
// and running(), and receives the signals. The runner's thread runs the
// sequence, whose callbacks arrive on it. Each report (a stage, a progress
// value, the end) is queued as a plain value in reports_ under reportsMu_,
// and a queued call without arguments wakes the window thread, which takes
// the reports in order and emits them as signals. The runner's thread never
// waits for the window, so the window may be busy or closing while a
// download runs; nothing the runner's thread writes reaches the window
// thread except through reportsMu_, which the thread sanitizer sees.
//
// The loader runs one download at a time in the whole process; a second
// runner's start() is refused while one runs. stop() cancels the sequence
// (the loader's cancel ends its run within a tenth of a second), again
// every few milliseconds until the thread is past it, and joins the thread;
// no signal is sent and no handler installed.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace coaxconsole {

class UpgradeRunner : public QObject {
    Q_OBJECT
public:
    enum class Stage { Upgrading, Passed, Failed };
    Q_ENUM(Stage)

    // How long the boot ROM has to ask for the image, and the adapter to
    // answer after the download.
    static constexpr unsigned kWaitSeconds = 60;
    // The adapter's node, and its boot ROM's target.
    static constexpr std::uint8_t kNode = 252;

    explicit UpgradeRunner(QObject* parent = nullptr);
    // A download still running is stopped (see stop()).
    ~UpgradeRunner() override;

    // Starts an upgrade; false when one is running already.
    bool start(const QString& imagePath, const QString& interfaceName);
    // From start() until the thread has been joined, just before finished().
    bool running() const { return thread_.joinable(); }
    // Cancels a running upgrade, joins its thread and delivers its reports.
    void stop();

signals:
    void stageChanged(coaxconsole::UpgradeRunner::Stage stage);
    // Program frames sent of the image's frames.
    void progressChanged(int framesSent, int framesTotal);
    // The runner's thread has ended and been joined.
    void finished();

private:
    struct Report {
        enum Kind { StageReport, ProgressReport, EndReport } kind;
        int value;
        int total;
    };
    // On the runner's thread: queue a report and wake the window thread.
    void post(Report report);
    // On the window thread: emit what was queued, in order.
    Q_INVOKABLE void deliverReports();

    void run(QString imagePath, QString interfaceName);
    // The end report: join the thread, let the next download start.
    void finish();

    std::thread thread_;
    std::atomic<bool> ended_{false};  // the runner's thread is past the sequence
    std::mutex reportsMu_;
    std::vector<Report> reports_;

    static std::atomic<UpgradeRunner*> current_;
};

}  // namespace coaxconsole
