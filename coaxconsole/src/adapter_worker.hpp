// The one thread of Coax Console that talks to the adapter.
//
// Threads. The window thread constructs the worker, queues jobs with run(),
// and receives what each job shows. The worker's own thread takes the jobs
// in the order they were queued and runs their work, one at a time: every
// request of the window goes out from it, so the requests on the wire keep
// the order of the clicks that asked for them. When a job's work has ended,
// the job moves to finished_ and a queued call without arguments wakes the
// window thread, which takes the finished jobs in order and runs their
// `shown` part, unless the job's context object is gone.
// Work never touches a widget; whatever it found reaches the window thread
// in the job's own captured state, handed over through finished_ under mu_
// (which the thread sanitizer sees, unlike Qt's event queue).
//
// mu_ guards jobs_, finished_, stopping_, held_ and running_; the counters
// of jobs still to be shown are the window thread's alone. The firmware download runs on a
// thread of its own over the same link: holdLink() keeps the worker from
// starting a job until releaseLink(), so the two never overlap.
//
// The destructor drops the jobs not started, lets the running one end (a
// change cycle is never cut; a read ends within the link's time-out), and
// joins the thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace coaxconsole {

class AdapterWorker : public QObject {
    Q_OBJECT
public:
    // A change writes the adapter's block (and disables and enables its
    // network around it): the window is not closed under one.
    enum class Kind { Read, Change };

    explicit AdapterWorker(QObject* parent = nullptr);
    ~AdapterWorker() override;

    // Queues `work` for the worker's thread; `shown` then runs on the window
    // thread, unless `context` has been destroyed by then.
    void run(Kind kind, std::function<void()> work, QObject* context, std::function<void()> shown);

    // Window thread: whether every job queued has run and been shown.
    bool idle() const { return outstanding_ == 0; }
    // Window thread: changes queued or running, or not yet shown.
    int changesOutstanding() const { return changesOutstanding_; }

    // Window thread: takes the link for work on another thread; false while
    // a job is queued or running. Jobs queued meanwhile wait for release.
    bool holdLink();
    void releaseLink();

    // Window thread: serves its events until the worker is idle; false when
    // timeoutMs passed first.
    bool waitUntilIdle(int timeoutMs);

signals:
    // Every job queued has been shown.
    void becameIdle();
    // The last change outstanding has been shown.
    void changesEnded();

private:
    struct Job {
        Kind kind;
        std::function<void()> work;
        QPointer<QObject> context;
        std::function<void()> shown;
    };

    void serve();
    // On the window thread: shows the jobs whose work has ended, in order.
    Q_INVOKABLE void deliverFinished();
    void deliver(Job& job);

    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::deque<Job> finished_;  // work done, not yet taken by the window thread
    bool stopping_ = false;
    bool held_ = false;
    bool running_ = false;  // a job's work is under way
    int outstanding_ = 0;
    int changesOutstanding_ = 0;
    std::thread thread_;
};

}  // namespace coaxconsole
