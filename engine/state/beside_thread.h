// One job at a time on a second thread, beside the run: the job is fixed when the
// BesideThread is made; the run starts it, goes on with its own work, and waits for it
// before it touches again what the job uses. The thread is started at the first start();
// where none can be had, start() runs the job itself. Only the run's thread calls
// start(), wait() and busy(); what the job wrote is the run's once wait() returns.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class BesideThread {
  public:
    // `beside` false: no thread at all, start() runs the job itself.
    explicit BesideThread(std::function<void()> job, bool beside = true);
    // Waits for the job in hand, then ends the thread.
    ~BesideThread();
    BesideThread(const BesideThread&) = delete;
    BesideThread& operator=(const BesideThread&) = delete;

    // Runs the job once more, on the thread, after waiting for the run of it in hand.
    void start();
    // Waits until the job started last is done; at once when none is in hand.
    void wait();
    // Whether the job started last is still running: wait() would wait.
    bool busy();

  private:
    void work();

    std::function<void()> job_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;
    bool stopping_ = false;
    bool alone_ = false;
};
