// SnapshotWriter: the second thread that writes a snapshot's files.
#include "report/snapshot_writer.h"

#include <utility>

#include "ga/gengrf.h"
#include "report/progress_page.h"
#include "folder/result_names.h"

// Carries one snapshot at a time through a single job: start() has write_files work on snapshot_,
// and wait() moves the result out of outcome_. No lock guards either member here, so the caller
// leaves the buffers alone between the two calls. A file that fails does not stop the ones after
// it.
SnapshotWriter::Outcome SnapshotWriter::write_files(const Snapshot& s, NameRecord* record) {
    Outcome done;
    done.picture = write_image_reported(s.picture_name, s.picture, done.report, record);
    done.compared = write_image_reported(s.compared_name, s.compared, done.report, record);
    done.page = write_page_file(s.page, record) ? 0 : -1;
    done.plot = write_image_reported(kErrorPlotName, s.plot, done.report, record);
    return done;
}

SnapshotWriter::SnapshotWriter(bool beside, NameRecord* record)
    : record_(record), thread_([this] { outcome_ = write_files(snapshot_, record_); }, beside) {}

void SnapshotWriter::start() {
    pending_ = true;
    thread_.start();
}

bool SnapshotWriter::wait(Outcome& outcome) {
    if (!pending_) {
        return false;
    }
    // Until this returns, outcome_ belongs to the job.
    thread_.wait();
    pending_ = false;
    outcome = std::move(outcome_);
    return true;
}

bool SnapshotWriter::busy() {
    return thread_.busy();
}
