// SnapshotWriter: writes the files of a snapshot on a second thread while the run goes
// on: the best picture, the picture it was compared as, the progress page and the
// error plot, in that order, each whole through its temporary file.
//
// One snapshot at a time. The run fills next() while the writer is idle, hands it over
// with start(), and collects the outcome with wait() before the next snapshot and
// before the end of the run, so every file of a snapshot is complete by then. The
// writer keeps its buffers from one snapshot to the next. Only the main thread calls
// it; nothing it writes reaches the console or the log directly: the outcome carries
// what writing the pictures reports, for the caller to show. Where no thread can be
// started, start() writes the files itself, with the same outcome.
#pragma once

#include <string>

#include "state/beside_thread.h"
#include "image/atomic_file.h"
#include "image/gray_image.h"

class SnapshotWriter {
  public:
    struct Snapshot {
        std::string picture_name;
        GrayImage picture;
        std::string compared_name;
        GrayImage compared;
        std::string page;  // the page's bytes
        GrayImage plot;    // error.jpg
    };

    // What became of each file (0 written, -1 not), and the console lines that writing
    // the pictures reports, in order.
    struct Outcome {
        int picture = 0;
        int compared = 0;
        int page = 0;
        int plot = 0;
        std::string report;
    };

    // `beside` false: no thread at all, start() writes the files itself (as when no
    // thread can be started). The files are named told to `record`, if any, which must
    // outlive the writer.
    explicit SnapshotWriter(bool beside = true, NameRecord* record = nullptr);
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    // The buffers of the next snapshot. REQUIRES: no snapshot in hand.
    Snapshot& next() { return snapshot_; }
    // Starts writing next(). REQUIRES: no snapshot in hand.
    void start();
    // Waits for the snapshot in hand; false when there was none.
    bool wait(Outcome& outcome);
    // Whether a snapshot is still being written: wait() would wait.
    bool busy();

  private:
    static Outcome write_files(const Snapshot& snapshot, NameRecord* record);

    Snapshot snapshot_;
    NameRecord* record_ = nullptr;
    Outcome outcome_;       // set by the thread's job
    bool pending_ = false;  // a snapshot has been started and not yet waited for
    // Last, so that it is ended, its snapshot in hand written, before its buffers go.
    BesideThread thread_;
};
