#include "report/error_plot.h"

#include <climits>
#include <cmath>

#include "genetic.h"
#include "gengrf.h"

namespace {

constexpr int kRows = 200;
constexpr int kCols = 400;

// trunc(value) when it is finite and fits an int; otherwise false (nothing is drawn).
bool to_int(double value, int& out) {
    if (!std::isfinite(value) || value <= INT_MIN - 1.0 || value >= INT_MAX + 1.0) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

}  // namespace

void draw_error_plot(const Population& population, RunState& run) {
    GrayImage& plot = run.plot_image;
    const double best = population.chrom[population.best].fitness;
    if (population.iteration == 1) {
        run.plot_ref = best;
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
        if (to_int(population.tolerated_error / run.plot_ref * 199, a) && a >= 1 && a <= 199) {
            for (int c = 0; c < kCols; ++c) {
                set_pixel(plot, kRows - a, c, 200);
            }
        }
    }
    int x, y;
    if (to_int(static_cast<double>(population.iteration) / population.max_iter * 399, x) &&
        to_int(best / run.plot_ref * 199, y) && y >= 1 && y <= 199 && x >= 0 && x <= 399) {
        set_pixel(plot, kRows - y, x, 100);
    }
}
