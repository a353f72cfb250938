// The progress page vista.htm: the run's parameters, the input and reference images,
// the galleries of snapshots, the best fit, progress and timing, the error plot and
// how often each crossover and mutation kind was applied.
//
// The page is plain HTML with Latin-1 letters. While the run goes on it reloads itself
// every 4 seconds; the final page does not. It is written whole to a temporary file and
// renamed into place, so a browser reloading at any moment finds a complete page.
#pragma once

#include <string>

struct Population;
struct RunState;

// `which`: -1 after initialisation, the snapshot's number (0..9) at a snapshot, 10 at
// the end. Logs "Escribiendo fichero log". Returns 0, or -1 (logged) when the file
// cannot be written; the galleries then do not advance.
int write_progress_page(const Population& population, RunState& run, int which);

// The page's text (UTF-8; the file holds it as Latin-1) for the current state.
std::string progress_page_text(const Population& population, int gallery_index);
