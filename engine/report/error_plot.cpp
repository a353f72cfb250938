// The error plot drawn one iteration at a time.
#include "report/error_plot.h"

#include <climits>
#include <cmath>

#include "ga/gengrf.h"

namespace {

// Turns the best fitness of an iteration into one dot, with ErrorPlot carrying the image and the
// scale between calls. Iteration 1 must be drawn first, since it sets the reference the later dots
// are divided by. Heights count up from the bottom edge, and values that fall outside the chart
// are skipped.
constexpr int kRows = 200;
constexpr int kCols = 400;

// trunc(value) when it is finite and fits an int; otherwise false (nothing is drawn).
bool to_int(double value, int& out) {
    // The bounds lie one past int's range because truncation brings INT_MAX + 0.5 back to INT_MAX.
    if (!std::isfinite(value) || value <= INT_MIN - 1.0 || value >= INT_MAX + 1.0) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

}  // namespace

GrayImage new_plot_image() {
    return create_image(kRows, kCols);
}

void draw_error_plot(ErrorPlot& chart, const RunView& run) {
    GrayImage& plot = chart.image;
    const RunRecord& population = run.record;
    const double best = run.best_fitness;
    if (population.iteration == 1) {
        chart.ref = best;
        std::fill(plot.band(0), plot.band(0) + plot.band_size(), 255);
        for (int c = 0; c < kCols; ++c) {
            set_pixel(plot, kRows - 1, c, 0);
            set_pixel(plot, 0, c, 0);
        }
        for (int r = 0; r < kRows; ++r) {
            set_pixel(plot, r, 0, 0);
            set_pixel(plot, r, kCols - 1, 0);
        }
        int a;
        // A tolerated error of 50 against a reference of 200 gives 49.75, so a is 49 and the line
        // is on row 151.
        if (to_int(population.tolerated_error / chart.ref * 199, a) && a >= 1 && a <= 199) {
            for (int c = 0; c < kCols; ++c) {
                set_pixel(plot, kRows - a, c, 200);
            }
        }
    }
    int x, y;
    if (to_int(static_cast<double>(population.iteration) / population.max_iter * 399, x) &&
        to_int(best / chart.ref * 199, y) && y >= 1 && y <= 199 && x >= 0 && x <= 399) {
        set_pixel(plot, kRows - y, x, 100);
    }
}
