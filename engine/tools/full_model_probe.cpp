// Reads a candidate and a reference from standard input and prints what the full model
// makes of them, for full_model_check.py to hold to NumPy and SciPy.
//
// Input, whitespace apart: rows cols compare_mode a eval_function lambda restriction
// (0 laplaciana, 1 variacion-total), then the candidate's rows x cols pixels, then the
// reference's. Output: the error (%.17g), the restriction, then the compared picture's
// pixels, one row a line.
#include <cstdio>

#include "ga/full_model.h"
#include "ga/gengrf.h"

int main() {
    int rows = 0, cols = 0, mode = 0, eval_function = 0, restriction = 0;
    double a = 0.0, lambda = 0.0;
    if (std::scanf("%d %d %d %lf %d %lf %d", &rows, &cols, &mode, &a, &eval_function, &lambda,
                   &restriction) != 7 ||
        rows < 3 || cols < 3) {
        std::fprintf(stderr, "entrada incompleta\n");
        return 2;
    }
    Chromosome x, y;
    x.im = create_image(rows, cols);
    y.im = create_image(rows, cols);
    for (Chromosome* each : {&x, &y}) {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                int v = 0;
                if (std::scanf("%d", &v) != 1) {
                    std::fprintf(stderr, "faltan píxeles\n");
                    return 2;
                }
                each->im.at(r, c) = static_cast<std::uint8_t>(v);
            }
        }
    }
    ModelSettings model;
    model.options.full_model = true;
    model.options.restriction =
        restriction == 1 ? Restriction::total_variation : Restriction::laplacian;
    model.compare_mode = mode;
    model.compare_const = a;
    model.eval_function = eval_function;
    model.laplace_lambda = lambda;
    std::printf("%.17g\n", candidate_error(x, y, model));
    std::printf("%lld\n", static_cast<long long>(restriction_sum(x.im, model.options.restriction)));
    const Chromosome compared = model_transform(x, mode, a, true);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            std::printf(c + 1 < cols ? "%d " : "%d\n", compared.im.at(r, c));
        }
    }
    return 0;
}
