// The error plot: a 400 x 200 chart of the best fitness of every iteration relative to
// that of iteration 1, with the tolerated error as a light gray line.
#pragma once

#include "image/gray_image.h"
#include "state/run_record.h"

struct ErrorPlot {
    GrayImage image;   // 200 rows x 400 columns
    double ref = 0.0;  // the best fitness of iteration 1: the plot's full scale
};

// A white chart of the plot's size.
GrayImage new_plot_image();

// At iteration 1 sets the reference, clears the chart to white with a black frame and
// draws the tolerance line; at every iteration adds the dot of the best fitness.
void draw_error_plot(ErrorPlot& plot, const RunView& run);
