#include "adapter_worker.hpp"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

namespace coaxconsole {

AdapterWorker::AdapterWorker(QObject* parent) : QObject(parent) { thread_ = std::thread(&AdapterWorker::serve, this); }

AdapterWorker::~AdapterWorker() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        jobs_.clear();
        finished_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void AdapterWorker::run(Kind kind, std::function<void()> work, QObject* context, std::function<void()> shown) {
    ++outstanding_;
    if (kind == Kind::Change) ++changesOutstanding_;
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(Job{kind, std::move(work), QPointer<QObject>(context), std::move(shown)});
    }
    wake_.notify_all();
}

bool AdapterWorker::holdLink() {
    std::lock_guard lock(mu_);
    if (held_ || running_ || !jobs_.empty()) return false;
    held_ = true;
    return true;
}

void AdapterWorker::releaseLink() {
    {
        std::lock_guard lock(mu_);
        held_ = false;
    }
    wake_.notify_all();
}

void AdapterWorker::serve() {
    std::unique_lock lock(mu_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (!held_ && !jobs_.empty()); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        lock.unlock();
        if (job.work) job.work();
        lock.lock();
        running_ = false;  // before the window hears of the end: it may hold the link then
        finished_.push_back(std::move(job));
        lock.unlock();
        // By name and without arguments: the call is built and consumed
        // inside Qt; the job, and what its work found, crosses in finished_.
        QMetaObject::invokeMethod(this, "deliverFinished", Qt::QueuedConnection);
        lock.lock();
    }
}

void AdapterWorker::deliverFinished() {
    std::deque<Job> finished;
    {
        std::lock_guard lock(mu_);
        finished.swap(finished_);
    }
    for (Job& job : finished) deliver(job);
}

void AdapterWorker::deliver(Job& job) {
    --outstanding_;
    const bool change = job.kind == Kind::Change;
    if (change) --changesOutstanding_;
    // `shown` may queue the next step of the same change
    if (job.context && job.shown) job.shown();
    if (change && changesOutstanding_ == 0) emit changesEnded();
    if (outstanding_ == 0) emit becameIdle();
}

bool AdapterWorker::waitUntilIdle(int timeoutMs) {
    if (idle()) return true;
    QEventLoop loop;
    connect(this, &AdapterWorker::becameIdle, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return idle();
}

}  // namespace coaxconsole
