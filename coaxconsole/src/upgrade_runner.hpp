// One firmware download on a thread of its own: the switch of the adapter
// to its boot ROM, then the loader.
//
// Threads. The window thread constructs the runner, calls start(), stop()
// and running(), and receives the signals. The runner's thread sends the
// boot-ROM switch and runs the loader, whose two callbacks arrive on it.
// Each report (a stage, a progress value, the end) is queued as a plain
// value in reports_ under reportsMu_, and a queued call without arguments
// wakes the window thread, which takes the reports in order and emits them
// as signals. The runner's thread never waits for the window, so the window
// may be busy or closing while a download runs; and nothing that the
// runner's thread writes reaches the window thread except through
// reportsMu_ and current_, which the thread sanitizer sees.
//
// The loader's state is process-wide, so one download runs at a time in
// the whole process; the loader's callbacks reach the runner through
// current_, set before its thread starts and cleared once it is joined.
//
// Interrupt. The loader ends its wait for the boot ROM on SIGINT (and its
// handler then ends the process). While the thread runs, the runner keeps
// a handler of its own for SIGINT in place, so a signal that arrives before
// the loader has installed its handler does not end the process either;
// stop() repeats the signal to the thread until the thread has ended.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace coaxconsole {

class UpgradeRunner : public QObject {
    Q_OBJECT
public:
    enum class Stage { Upgrading, Passed, Failed };
    Q_ENUM(Stage)

    // How long the loader waits for the boot ROM's first Request.
    static constexpr int kRequestWaitSeconds = 60;
    // The loader's arguments, argv[0] included: raw image, boot ROM at
    // target 252, log threshold 5, the interface, and the wait.
    static QStringList loaderArguments(const QString& imagePath, const QString& interfaceName);

    explicit UpgradeRunner(QObject* parent = nullptr);
    // A download still running is stopped (see stop()).
    ~UpgradeRunner() override;

    // Starts a download; false when one is running already.
    bool start(const QString& imagePath, const QString& interfaceName);
    // From start() until the thread has been joined, just before finished().
    bool running() const { return thread_.joinable(); }
    // Interrupts the loader until its thread has ended, then joins it.
    void stop();

signals:
    void stageChanged(coaxconsole::UpgradeRunner::Stage stage);
    // The loader's progress, 0..100.
    void progressChanged(int percent);
    // The runner's thread has ended and been joined.
    void finished();

private:
    struct Report {
        enum Kind { StageReport, ProgressReport, EndReport } kind;
        int value;
    };
    // On the runner's thread: queue a report and wake the window thread.
    void post(Report report);
    // On the window thread: emit what was queued, in order.
    Q_INVOKABLE void deliverReports();

    void run(QString imagePath, QString interfaceName);
    // The end report: join the thread, let the next download start.
    void finish();
    static void statusFromLoader(int status);
    static void progressFromLoader(int progress);

    std::thread thread_;
    // the runner's thread while it can take a signal; cleared under the
    // lock before the thread ends, so no signal reaches a thread that is gone
    std::mutex nativeMu_;
    pthread_t native_{};
    bool nativeSet_ = false;
    std::mutex reportsMu_;
    std::vector<Report> reports_;
    std::atomic<bool> ended_{false};  // the runner's thread is past the loader
    void (*previousInterrupt_)(int) = nullptr;

    static std::atomic<UpgradeRunner*> current_;
};

}  // namespace coaxconsole
