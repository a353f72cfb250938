// The progress page vista.htm: the run's parameters, the input and reference images,
// the galleries of snapshots, the best fit, progress and timing, the error plot and
// how often each crossover and mutation kind was applied.
//
// The page is plain HTML with Latin-1 letters. While the run goes on it reloads itself
// every 4 seconds; the final page does not. It is written whole to a temporary file and
// renamed into place, so a browser reloading at any moment finds a complete page.
#pragma once

#include <string>

#include "image/atomic_file.h"
#include "report/log.h"
#include "state/run_record.h"

// `which`: -1 after initialisation, the snapshot's number (0..9) at a snapshot, 10 at
// the end. `gallery_index` is the newest snapshot the page shows; it steps back once
// before the final page and advances after every page written. Logs "Escribiendo
// fichero log". Returns 0, or -1 (logged) when the file cannot be written; the
// galleries then do not advance. The page's file is named told to `record`, if any.
int write_progress_page(const RunView& run, Log& log, int& gallery_index, int which,
                        NameRecord* record);

// The page's text (UTF-8; the file holds it as Latin-1) for the current state.
std::string progress_page_text(const RunView& run, int gallery_index);

// Writes the page's bytes (Latin-1) as vista.htm, whole or not at all, told to `record`
// if any. False on failure.
bool write_page_file(const std::string& bytes, NameRecord* record);

// Writes the page now in the working directory again, byte for byte, as a new file: a
// continued run shows at once the page its last snapshot wrote, which is the one the
// same run uninterrupted shows at that iteration. Only a regular file (not through a
// link) of at most a few megabytes. False when there is none or it cannot be read or
// written. Told to `record`, if any.
bool rewrite_page_file(NameRecord* record);
