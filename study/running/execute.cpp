// One run of a study in this process, measured; see execute.h.
#include "running/execute.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>

#include "text/captured_errors.h"
#include "image/image_file.h"
#include "records/provenance.h"
#include "analysis/quality.h"
#include "report/log.h"
#include "run.h"

#ifndef STUDY_VERSION
#define STUDY_VERSION "unknown"
#endif

const char* study_version() {
    return STUDY_VERSION;
}

namespace {

// The best error where it fell, kept in at most about 1,000 log-spaced bins of the
// iteration axis: a fall in the bin of the last point kept replaces it, so each bin
// keeps its last fall and the run's last fall is always kept. The points are reserved
// up front: the loop allocates nothing.
void release_chatter(std::optional<CapturedErrors>& held);

class TrajectoryWatcher : public RunWatcher {
  public:
    static constexpr int kBins = 1000;

    explicit TrajectoryWatcher(std::uint32_t max_iter)
        : scale_(max_iter > kBins ? kBins / std::log(static_cast<double>(max_iter)) : 0) {
        points.reserve(kBins + 2);
    }

    void evaluated(std::uint32_t iteration, double best_fitness) override {
        if (held_ != nullptr) {
            release_chatter(*held_);
            held_ = nullptr;
        }
        if (!(best_fitness < last_)) {
            return;
        }
        last_ = best_fitness;
        const long bin = scale_ == 0 ? static_cast<long>(iteration)
                                     : static_cast<long>(scale_ * std::log(iteration));
        if (!points.empty() && bin == last_bin_) {
            points.back() = {iteration, best_fitness};
        } else {
            points.emplace_back(iteration, best_fitness);
        }
        last_bin_ = bin;
    }

    void finished(const RunView& view, const GrayImage& best_picture, const GrayImage&,
                  const GrayImage& torig) override {
        ended = true;
        end = view.record;
        best_error = view.best_fitness;
        best = best_picture;
        reference = torig;
    }

    // The lowest best error of any iteration so far.
    double lowest() const { return last_; }

    // The points so far and where the thinning stands, for the run's saved state: a
    // line "lowest last_bin count", then a line "iteration error" a point, the errors
    // in hexadecimal floating point, so that they come back to the bit.
    std::string saved_view() const override {
        std::string view;
        char line[80];
        std::snprintf(line, sizeof line, "%a %ld %zu\n", last_, last_bin_, points.size());
        view += line;
        for (const auto& [iteration, error] : points) {
            std::snprintf(line, sizeof line, "%u %a\n", iteration, error);
            view += line;
        }
        return view;
    }

    bool restore_view(const std::string& view) override {
        std::istringstream in(view);
        std::string lowest, error;
        long last_bin = 0;
        std::size_t count = 0;
        if (!(in >> lowest >> last_bin >> count) || count > kBins + 2) {
            return false;
        }
        Trajectory restored;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t iteration = 0;
            if (!(in >> iteration >> error)) {
                return false;
            }
            restored.emplace_back(iteration, std::strtod(error.c_str(), nullptr));
        }
        points.assign(restored.begin(), restored.end());  // within the reserved room
        last_ = std::strtod(lowest.c_str(), nullptr);
        last_bin_ = last_bin;
        return true;
    }

    Trajectory points;
    bool ended = false;
    std::optional<CapturedErrors>* held_ = nullptr;  // released at the first evaluation
    RunRecord end;  // the run's parameters and counters as it ended
    double best_error = 0;
    GrayImage best, reference;

  private:
    double scale_;
    double last_ = std::numeric_limits<double>::infinity();
    long last_bin_ = -1;
};

// Hands on what was held back on the error output, but the engine's chatter, and lets
// the error output through again.
void release_chatter(std::optional<CapturedErrors>& held) {
    if (!held) {
        return;
    }
    const std::vector<std::string> said = held->lines();
    held.reset();
    for (const std::string& line : said) {
        if (line.rfind("Image is cast into float", 0) != 0) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
}

// Band 0 of a picture.
GrayImage first_band(const GrayImage& image) {
    GrayImage band(image.rows(), image.cols());
    std::copy(image.band(0), image.band(0) + image.band_size(), band.band(0));
    return band;
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

ExecutedRun execute_run(const PlannedRun& run, const ExecuteOptions& options) {
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();

    ExecutedRun out;
    StudyRecord& record = out.record;
    record.run = run;
    record.version = study_version();
    record.machine = machine_description();

    Log log("", nullptr);
    TrajectoryWatcher watcher(run.params.max_iter);
    RunSetup run_options;
    run_options.files = RunFiles::none;
    run_options.watcher = &watcher;
    const Config cfg = run.config();
    LoadedState saved;
    if (!options.state_path.empty()) {
        run_options.state_path = options.state_path;
        run_options.stop = options.stop;
        saved = load_run_state(options.state_path, false, &cfg);
        if (saved.ok()) {
            run_options.resume = &saved;
            out.continued = continued_line(saved, options.state_path);
        } else if (saved.found()) {
            out.state_refused = state_refusal(saved, options.state_path);
        }
    }
    std::optional<CapturedErrors> held;
    if (options.quiet_start) {
        held.emplace();
        watcher.held_ = &held;
    }
    const int status = run_restoration(cfg, run.seed, log, run_options);
    release_chatter(held);
    if (status == kStoppedStatus) {
        out.stopped = true;
        return out;
    }
    record.exit_status = status;
    if (status != 0 || !watcher.ended) {
        record.status = "failed";
        record.stop = "failed";
        std::string reason = log.last_message();
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) {
            reason.pop_back();
        }
        record.reason =
            reason.empty() ? "el motor terminó con estado " + std::to_string(status) : reason;
    } else {
        record.status = "ok";
        record.stop = watcher.end.end_state == 1 ? "tolerance" : "limit";
        record.iterations = watcher.end.iteration;
        record.evaluations = evaluations_at(record.iterations, run.params.pop_size);
        record.best_error = watcher.best_error;
        record.best_error_ever = watcher.lowest();
        record.counts = watcher.end.counts();
        out.best = first_band(watcher.best);
        out.reference = first_band(watcher.reference);
        ReadResult original = read_image_file(run.picture_path);
        if (original.status == ReadStatus::ok) {
            out.original = first_band(original.image);
        }
        const GrayImage best_inner = inner_pixels(out.best);
        record.psnr_reference = psnr(best_inner, inner_pixels(out.reference));
        record.ssim_reference = ssim(best_inner, inner_pixels(out.reference));
        if (!out.original.empty()) {
            record.psnr_original = psnr(best_inner, inner_pixels(out.original));
            record.ssim_original = ssim(best_inner, inner_pixels(out.original));
        } else {
            record.psnr_original = record.ssim_original = std::nan("");
        }
        out.trajectory = std::move(watcher.points);
    }
    record.wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    record.cpu_s = cpu_seconds() - cpu_start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    record.max_rss_kib = usage.ru_maxrss;
    return out;
}

ExecutedRun execute_run_quietly(const PlannedRun& run) {
    std::vector<std::string> said;
    ExecutedRun executed;
    {
        CapturedErrors captured;
        executed = execute_run(run);
        said = captured.lines();
    }
    for (const std::string& line : said) {
        if (line.rfind("Image is cast into float", 0) != 0) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    return executed;
}
