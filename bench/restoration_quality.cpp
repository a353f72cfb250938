// How well a noisy picture is restored, against the original: the filters, the exact
// optimum of the full model's error, and the genetic algorithm.
//   build/bin/restoration_quality [--quick] [--ga]
//   build/bin/restoration_quality --optimum REFERENCE MODE RESTRICTION LAMBDA TOLERANCE
//
// Cases: samples/camera-256.jpg and samples/prueba.jpg; Gaussian noise of variance 100
// and 625 (mean 0, the engine's own noise from seed 1); without distortion (compare mode
// 0) and with the five-point mean as distortion and as compare transform (mode 1). The
// reference is built as a run builds it. Every picture is scored by PSNR and SSIM against
// the original over the inner pixels (the frame of one pixel is 255 in every candidate).
//
// Per case: the reference itself; its 3 x 3 median; its Gaussian blur with the sigma
// that scores best; and the exact optimum of the full model's error (restoration_limits.h)
// with the squared Laplacian and with total variation, each at the lambda that scores best
// (a search over lambda, first by factors of 2, then once by factors of sqrt 2 around the
// best), each solved to a certified gap of 1e-5 of its error. The optimum is rounded to 8
// bits, as a candidate is.
//
// Then the genetic algorithm (ga_table): on camera-256.jpg with variance 625 and 100
// without distortion and 625 with the mean, the written GA, each option and their
// combinations, at 1 and 6 million evaluations or, with the local search, at 5000 and
// 15000 generations (tens of seconds of CPU time), beside the optimum of the run's own
// error. Seeded: the same numbers every time.
//
// --quick: prueba.jpg alone, the coarse lambda search alone, short runs.
// --ga: the genetic algorithm's table alone.
// --optimum: the optimum for the reference picture (any readable file) with compare
// mode MODE (0 or 1) and RESTRICTION ("laplaciana" or "variacion-total"): its error and
// certified gap, then its inner pixels row by row, every number with 17 digits.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/baselines.h"
#include "clocks.h"
#include "parameters/config.h"
#include "ga/genaux.h"
#include "ga/gengrf.h"
#include "analysis/quality.h"
#include "report/log.h"
#include "restoration_limits.h"
#include "run.h"

namespace {

const std::string kSamples = SAMPLES_DIR;
constexpr std::uint32_t kNoiseSeed = 1;
// The optimum's certified gap, relative to its error, in the search over lambda.
constexpr double kSearchTolerance = 1e-5;

struct Case {
    std::string picture;
    double variance = 0;
    int mode = 0;  // distortion and compare mode
};

struct Score {
    double psnr = 0, ssim = 0;
};

// The original with its frame of 255 and the reference, as a run builds them.
struct Pictures {
    GrayImage original;
    GrayImage reference;
};

Pictures build_pictures(const Case& c) {
    Pictures p;
    Chromosome orig;
    orig.im = read_image(kSamples + "/" + c.picture).image;
    fill_border(orig.im);
    Chromosome torig = transform_chromosome(orig, c.mode);
    Random rng(kNoiseSeed);
    add_gaussian_noise(torig.im, static_cast<float>(c.variance), 0.0f, rng);
    p.original = orig.im;
    p.reference = torig.im;
    return p;
}

Score score(const GrayImage& picture, const GrayImage& original) {
    const GrayImage a = inner_pixels(picture);
    const GrayImage b = inner_pixels(original);
    return {psnr(a, b), ssim(a, b)};
}

GrayImage framed(GrayImage picture) {
    fill_border(picture);
    return picture;
}

// The argument in [low, high] (searched on a log scale: factors of 2, then halved steps)
// where `value` is largest; `refinements` halvings after the coarse pass.
double best_argument(double low, double high, int refinements,
                     const std::function<double(double)>& value) {
    double best = low, best_value = value(low);
    for (double a = low * 2; a <= high * 1.0001; a *= 2) {
        const double v = value(a);
        if (v > best_value) {
            best = a;
            best_value = v;
        }
    }
    double step = 2.0;
    for (int i = 0; i < refinements; ++i) {
        step = std::sqrt(step);
        for (double a : {best / step, best * step}) {
            const double v = value(a);
            if (v > best_value) {
                best = a;
                best_value = v;
            }
        }
    }
    return best;
}

struct Optimum {
    double lambda = 0;
    Score score;
    LimitSolution solution;
    double cpu = 0, wall = 0;
};

Optimum best_optimum(const Pictures& p, int mode, Restriction restriction, double low, double high,
                     int refinements) {
    Optimum best;
    best.score.psnr = -1;
    const Clocks t = timed([&] {
        best_argument(low, high, refinements, [&](double lambda) {
            const LimitProblem problem = limit_problem(p.reference, mode, restriction, lambda);
            LimitSolution s = solve_limit(problem, kSearchTolerance);
            const Score sc = score(limit_picture(problem, s.inner), p.original);
            if (sc.psnr > best.score.psnr) {
                best = {lambda, sc, std::move(s), 0, 0};
            }
            return sc.psnr;
        });
    });
    best.cpu = t.cpu;
    best.wall = t.wall;
    return best;
}

void quality_table(bool quick) {
    std::vector<Case> cases;
    // The cheaper cases first: without distortion, the smaller picture.
    for (int mode : {0, 1}) {
        for (const char* picture : {"prueba.jpg", "camera-256.jpg"}) {
            if (quick && std::strcmp(picture, "prueba.jpg") != 0) {
                continue;
            }
            for (double variance : {100.0, 625.0}) {
                cases.push_back({picture, variance, mode});
            }
        }
    }
    const int refinements = quick ? 0 : 1;
    std::printf(
        "PSNR (dB) / SSIM against the original, inner pixels; lambda and sigma: the "
        "best found\n");
    std::printf("%-15s %4s %4s | %12s | %12s | %12s %5s | %12s %8s | %12s %8s | %9s\n", "picture",
                "var", "mode", "reference", "median 3x3", "Gaussian", "sigma", "opt. Lapl.",
                "lambda", "opt. TV", "lambda", "cpu/wall s");
    for (const Case& c : cases) {
        const Pictures p = build_pictures(c);
        const Score reference = score(p.reference, p.original);
        const Score median = score(framed(median_filter3(p.reference)), p.original);
        double best_sigma = best_argument(0.25, 4.0, refinements + 2, [&](double sigma) {
            return score(framed(rounded_gaussian_blur(p.reference, sigma)), p.original).psnr;
        });
        const Score gauss =
            score(framed(rounded_gaussian_blur(p.reference, best_sigma)), p.original);
        const Optimum lap =
            best_optimum(p, c.mode, Restriction::laplacian, 1.0 / 256, 4.0, refinements);
        const Optimum tv =
            best_optimum(p, c.mode, Restriction::total_variation, 2.0, 128.0, refinements);
        std::printf(
            "%-15s %4.0f %4d | %5.2f %6.4f | %5.2f %6.4f | %5.2f %6.4f %5.2f | %5.2f %6.4f "
            "%8.4g | %5.2f %6.4f %8.4g | %4.0f/%4.0f\n",
            c.picture.c_str(), c.variance, c.mode, reference.psnr, reference.ssim, median.psnr,
            median.ssim, gauss.psnr, gauss.ssim, best_sigma, lap.score.psnr, lap.score.ssim,
            lap.lambda, tv.score.psnr, tv.score.ssim, tv.lambda, lap.cpu + tv.cpu,
            lap.wall + tv.wall);
        std::fflush(stdout);
    }
}

// The genetic algorithm: one seeded run in this process with gray chromosomes and the
// default probabilities, its best picture kept when it ends.
struct Setting {
    const char* name;
    RunOptions options;
    std::uint32_t pop_size;
};

class BestKeeper : public RunWatcher {
  public:
    void evaluated(std::uint32_t, double) override {}
    void finished(const RunView&, const GrayImage& best, const GrayImage&,
                  const GrayImage& torig) override {
        best_ = best;
        reference_ = torig;
    }
    GrayImage best_, reference_;
};

struct GaResult {
    Score score;
    double error = 0;  // the run's own error of its best picture
    Clocks time;
    bool same_reference = false;
};

GaResult run_ga(const Case& c, const Pictures& p, const Setting& s, double lambda,
                std::uint32_t generations) {
    Config cfg;
    cfg.image_file = kSamples + "/" + c.picture;
    cfg.pop_size = s.pop_size;
    cfg.max_iter = generations;
    cfg.tolerated_error = 0.0;
    cfg.distortion_mode = c.mode;
    cfg.compare_mode = c.mode;
    cfg.noise_mode = 1;
    cfg.noise_variance = c.variance;
    cfg.noise_mean = 0.0;
    cfg.chrom_mode = 2;
    cfg.eval_function = s.options.full_model ? 1 : 0;
    cfg.laplace_lambda = lambda;
    cfg.options = s.options;
    BestKeeper keeper;
    RunSetup setup;
    setup.files = RunFiles::none;
    setup.watcher = &keeper;
    Log log("", nullptr);
    GaResult r;
    r.time = timed([&] { run_restoration(cfg, kNoiseSeed, log, setup); });
    r.score = score(keeper.best_, p.original);
    r.same_reference = keeper.reference_ == p.reference;
    std::vector<double> inner;
    for (int row = 1; row + 1 < keeper.best_.rows(); ++row) {
        for (int col = 1; col + 1 < keeper.best_.cols(); ++col) {
            inner.push_back(keeper.best_.at(row, col));
        }
    }
    r.error =
        full_model_error(limit_problem(p.reference, c.mode, s.options.restriction, lambda), inner);
    return r;
}

void ga_table(bool quick) {
    // The cases the goals are about, at the lambda of total variation's best optimum.
    std::vector<Case> cases = {
        {"camera-256.jpg", 625, 0}, {"camera-256.jpg", 100, 0}, {"camera-256.jpg", 625, 1}};
    if (quick) {
        cases = {{"prueba.jpg", 625, 0}};
    }
    RunOptions written;
    RunOptions model;
    model.full_model = true;
    model.restriction = Restriction::total_variation;
    RunOptions filters;
    filters.start = StartKind::filters;
    RunOptions model_filters = model;
    model_filters.start = StartKind::filters;
    RunOptions all = model_filters;
    all.p_local_search = 0.5;
    RunOptions model_local = model;
    model_local.p_local_search = 0.5;
    const std::vector<Setting> settings = {
        {"escrito", written, 60},
        {"--inicio=filtros", filters, 60},
        {"--modelo-completo (VT)", model, 60},
        {"modelo + filtros", model_filters, 60},
        {"modelo + busqueda 0.5", model_local, 10},
        {"modelo + filtros + busqueda 0.5", all, 10},
    };
    const std::vector<double> budgets =
        quick ? std::vector<double>{2e5} : std::vector<double>{1e6, 6e6};
    std::printf(
        "\nThe genetic algorithm: gray chromosomes, default probabilities, seed %u; "
        "evaluations = pop_size x generations (the local search adds its own, "
        "below 0.23 per search); PSNR/SSIM against the original; gap: dB below the "
        "PSNR of the exact optimum of the run's error (total variation, same lambda)\n",
        kNoiseSeed);
    std::printf("%-15s %4s %4s %7s | %-32s %6s %5s | %5s %6s %6s | %7s %7s\n", "picture", "var",
                "mode", "lambda", "setting", "evals", "pop", "PSNR", "SSIM", "gap", "cpu s",
                "wall s");
    for (const Case& c : cases) {
        const Pictures p = build_pictures(c);
        const Optimum tv =
            best_optimum(p, c.mode, Restriction::total_variation, 2.0, 128.0, quick ? 0 : 1);
        std::printf("%-15s %4.0f %4d %7.3g | optimum: PSNR %.2f SSIM %.4f\n", c.picture.c_str(),
                    c.variance, c.mode, tv.lambda, tv.score.psnr, tv.score.ssim);
        for (const Setting& s : settings) {
            for (double budget : budgets) {
                // A generation with the local search costs far more than its evaluations
                // say: such a run gets 5000 and 15000 generations instead (1000 in the
                // quick check).
                auto generations = static_cast<std::uint32_t>(budget / s.pop_size);
                if (s.options.p_local_search > 0) {
                    generations = quick ? 1000 : budget < 2e6 ? 5000 : 15000;
                }
                const double evaluations = static_cast<double>(generations) * s.pop_size;
                const GaResult r = run_ga(c, p, s, tv.lambda, generations);
                std::printf(
                    "%-15s %4.0f %4d %7.3g | %-32s %6.3fM %5u | %5.2f %6.4f %6.2f | %7.1f "
                    "%7.1f%s\n",
                    c.picture.c_str(), c.variance, c.mode, tv.lambda, s.name, evaluations / 1e6,
                    s.pop_size, r.score.psnr, r.score.ssim, tv.score.psnr - r.score.psnr,
                    r.time.cpu, r.time.wall, r.same_reference ? "" : "  (another reference!)");
                std::fflush(stdout);
            }
        }
    }
}

int print_optimum(const char* path, const char* mode_text, const char* restriction_text,
                  const char* lambda_text, const char* tolerance_text) {
    const ReadResult input = read_image(path);
    Restriction restriction;
    if (input.status != ReadStatus::ok || !restriction_from_word(restriction_text, restriction)) {
        std::fprintf(stderr, "Error, argumentos no válidos\n");
        return 1;
    }
    const LimitProblem problem = limit_problem(input.image, std::atoi(mode_text), restriction,
                                               std::strtod(lambda_text, nullptr));
    const LimitSolution s = solve_limit(problem, std::strtod(tolerance_text, nullptr));
    std::printf("%.17g %.17g %d\n", s.error, s.gap_bound, s.iterations);
    for (std::size_t i = 0; i < s.inner.size(); ++i) {
        std::printf("%.17g%c", s.inner[i], i + 1 == s.inner.size() ? '\n' : ' ');
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--optimum") == 0) {
        return print_optimum(argv[2], argv[3], argv[4], argv[5], argv[6]);
    }
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool ga_only = argc > 1 && std::strcmp(argv[argc - 1], "--ga") == 0;
    if (!ga_only) {
        quality_table(quick);
    }
    ga_table(quick);
    return 0;
}
