// One job at a time on a second thread; see beside_thread.h.
#include "state/beside_thread.h"

#include <system_error>
#include <utility>

BesideThread::BesideThread(std::function<void()> job, bool beside)
    : job_(std::move(job)), alone_(!beside) {}

BesideThread::~BesideThread() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        stopping_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void BesideThread::start() {
    if (!thread_.joinable() && !alone_) {
        try {
            thread_ = std::thread(&BesideThread::work, this);
        } catch (const std::system_error&) {
            alone_ = true;  // no second thread to be had: the job runs here
        }
    }
    if (alone_) {
        job_();
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    busy_ = true;
    changed_.notify_all();
}

void BesideThread::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
}

bool BesideThread::busy() {
    std::lock_guard lock(mutex_);
    return busy_;
}

void BesideThread::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) {
            return;
        }
        lock.unlock();
        // What the job uses belongs to this thread until busy_ is cleared.
        job_();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}
