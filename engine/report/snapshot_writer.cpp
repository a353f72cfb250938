// SnapshotWriter: the second thread that writes a snapshot's files.
#include "report/snapshot_writer.h"

#include <system_error>

#include "gengrf.h"
#include "report/progress_page.h"

SnapshotWriter::Outcome SnapshotWriter::write_files(const Snapshot& s) {
    Outcome done;
    done.picture = write_image_reported(s.picture_name, s.picture, done.report);
    done.compared = write_image_reported(s.compared_name, s.compared, done.report);
    done.page = write_page_file(s.page) ? 0 : -1;
    done.plot = write_image_reported("error.jpg", s.plot, done.report);
    return done;
}

SnapshotWriter::~SnapshotWriter() {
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

void SnapshotWriter::start() {
    if (!thread_.joinable() && !alone_) {
        try {
            thread_ = std::thread(&SnapshotWriter::work, this);
        } catch (const std::system_error&) {
            alone_ = true;  // no second thread to be had: the files are written here
        }
    }
    if (alone_) {
        outcome_ = write_files(snapshot_);
        pending_ = true;
        return;
    }
    std::lock_guard lock(mutex_);
    pending_ = true;
    busy_ = true;
    changed_.notify_all();
}

bool SnapshotWriter::wait(Outcome& outcome) {
    std::unique_lock lock(mutex_);
    if (!pending_) {
        return false;
    }
    changed_.wait(lock, [this] { return !busy_; });
    pending_ = false;
    outcome = std::move(outcome_);
    return true;
}

bool SnapshotWriter::busy() {
    std::lock_guard lock(mutex_);
    return busy_;
}

void SnapshotWriter::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) {
            return;
        }
        lock.unlock();
        // The buffers belong to this thread until busy_ is cleared.
        Outcome done = write_files(snapshot_);
        lock.lock();
        outcome_ = std::move(done);
        busy_ = false;
        changed_.notify_all();
    }
}
