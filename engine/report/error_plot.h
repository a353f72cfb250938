// The error plot: a 400 x 200 chart of the best fitness of every iteration relative to
// that of iteration 1, with the tolerated error as a light gray line.
#pragma once

struct Population;
struct RunState;

// At iteration 1 sets plot_ref, clears the chart to white with a black frame and draws
// the tolerance line; at every iteration adds the dot of the best fitness.
void draw_error_plot(const Population& population, RunState& run);
