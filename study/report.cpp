/*
 * Turns a study folder into its report: CSV and LaTeX tables, data for IOHprofiler, plots and an
 * HTML page. write_report drives it: load_study_folder reads the plan, records and trajectories,
 * analyze groups them by picture and setting and runs the statistics, and the functions ending in
 * _csv and those starting with latex_ turn the result into text. The Analysis points into the
 * records and trajectories of the StudyData, so that data must outlive it and stay unmodified
 * while it is in use. Failures in one step are collected as messages while the other steps go on,
 * and they decide the exit status at the end.
 */
#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "csv.h"
#include "execute.h"
#include "image/atomic_file.h"
#include "image/image_file.h"
#include "ioh_export.h"
#include "plan.h"
#include "plots.h"
#include "report_page.h"

namespace {

// A number of a CSV file: %.17g, or an empty field when it is not a number.
std::string exact(double value) {
    if (std::isnan(value)) {
        return "";
    }
    // The longest output of %.17g, such as -1.7976931348623157e+308, has 24 characters and fits
    // with its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Ten significant digits, for figures meant to be read: 0.1 + 0.2 comes out as 0.3. The text need
// not read back as the same double, so values that must do so go through exact() instead.
std::string readable(double value) {
    if (std::isnan(value)) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Finds the position of `name`, appending it when it is new, so names end up in order of first
// appearance and an index once given stays valid. Because it can grow the list, a caller that has
// sized other tables by the list must have registered all names before.
int index_of(std::vector<std::string>& names, const std::string& name) {
    auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) {
        return static_cast<int>(found - names.begin());
    }
    names.push_back(name);
    return static_cast<int>(names.size()) - 1;
}

// Collects one field, chosen by a pointer to member, in the order of `records`. Values that are
// not numbers are passed on as they are. The field must be a double, which is why analyze gathers
// evaluations and iterations by hand.
std::vector<double> values_of(const std::vector<const StudyRecord*>& records,
                              double StudyRecord::*field) {
    std::vector<double> values;
    for (const StudyRecord* record : records) {
        values.push_back(record->*field);
    }
    return values;
}

// The columns of summary.csv for one summary: NAME_median, NAME_q1, ...
const char* const kSummaryParts[] = {"median", "q1", "q3", "mean", "sd"};

// The five values must stay in the order of kSummaryParts, from which the headers are made. A
// summary of no values still adds five fields, all empty, so that the columns after it do not
// shift.
void add_summary(std::vector<std::string>& fields, const Summary& summary) {
    for (double value : {summary.median, summary.q1, summary.q3, summary.mean, summary.sd}) {
        fields.push_back(summary.n > 0 ? readable(value) : "");
    }
}

// A number for the LaTeX table: four significant digits, in scientific notation outside
// 0.001 .. 10000.
std::string latex_number(double value) {
    if (std::isnan(value)) {
        return "--";
    }
    // Infinity has to be dealt with before the exponent is computed: its logarithm is infinite
    // too, and converting that to int is undefined.
    if (std::isinf(value)) {
        return value > 0 ? "$\\infty$" : "$-\\infty$";
    }
    const double magnitude = std::fabs(value);
    char text[64];
    // Zero is taken here because it has no logarithm.
    if (value == 0 || (magnitude >= 1e-3 && magnitude < 1e4)) {
        std::snprintf(text, sizeof text, "%.4g", value);
        return text;
    }
    // The floor of the logarithm gives the power of ten, also below one: 123456 has exponent 5 and
    // prints as 1.235 x 10^5, while 0.0005 has a logarithm of about -3.3, hence exponent -4 and
    // mantissa 5.000.
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    double mantissa = value / std::pow(10.0, exponent);
    // Without this step 99996, with mantissa 9.9996 and exponent 4, would print as 10.000 x 10^4;
    // dividing once more gives 1.000 x 10^5.
    if (std::fabs(mantissa) >= 9.9995) {  // rounds up to 10.00
        mantissa /= 10;
        ++exponent;
    }
    std::snprintf(text, sizeof text, "$%.3f\\times 10^{%d}$", mantissa, exponent);
    return text;
}

// Works on one character at a time and never looks at its own output, so the backslashes and
// braces it adds are not escaped again: "p_mut" becomes "p\_mut". The first three characters need
// commands because a backslash before them means a line break or an accent in LaTeX. Other bytes,
// those of UTF-8 letters included, pass unchanged.
std::string latex_escape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '\\':
                out += "\\textbackslash{}";
                break;
            case '~':
                out += "\\textasciitilde{}";
                break;
            case '^':
                out += "\\textasciicircum{}";
                break;
            case '&':
            case '%':
            case '$':
            case '#':
            case '_':
            case '{':
            case '}':
                out += '\\';
                out += ch;
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// One tabular of medians (interquartile ranges), settings by pictures, the best median of
// each picture in bold: the lowest, or the highest when `higher_is_better`.
std::string latex_tabular(const Analysis& analysis, Summary Group::*field, bool higher_is_better,
                          const std::string& caption, const std::string& label) {
    const int pictures = static_cast<int>(analysis.pictures.size());
    const int settings = static_cast<int>(analysis.settings.size());
    // For each picture the index of the setting to print in bold, or -1 while no setting has a
    // usable median.
    std::vector<int> best(pictures, -1);
    for (int p = 0; p < pictures; ++p) {
        for (int s = 0; s < settings; ++s) {
            const Summary& summary = analysis.group(p, s).*field;
            // A median that is not a number must not become the current best: every comparison
            // with it is false, so no later setting could replace it.
            if (summary.n == 0 || std::isnan(summary.median)) {
                continue;
            }
            const Summary* current = best[p] < 0 ? nullptr : &(analysis.group(p, best[p]).*field);
            // The comparison is strict, so of two equal medians the setting that comes first keeps
            // the bold type, and a picture has at most one bold cell.
            if (current == nullptr || (higher_is_better ? summary.median > current->median
                                                        : summary.median < current->median)) {
                best[p] = s;
            }
        }
    }
    std::string out = "\\begin{table}[htbp]\n\\centering\n\\caption{" + caption + "}\n\\label{" +
                      label + "}\n\\begin{tabular}{l" + std::string(pictures, 'c') +
                      "}\n\\toprule\nAjuste";
    for (const std::string& picture : analysis.pictures) {
        out += " & " + latex_escape(picture);
    }
    out += " \\\\\n\\midrule\n";
    for (int s = 0; s < settings; ++s) {
        out += latex_escape(analysis.settings[s]);
        for (int p = 0; p < pictures; ++p) {
            const Summary& summary = analysis.group(p, s).*field;
            // The dash still fills the cell: each row needs as many cells as there are pictures.
            if (summary.n == 0) {
                out += " & --";
                continue;
            }
            // The range is q3 - q1. When both quartiles are infinite the difference is not a
            // number, and latex_number shows it as a dash.
            const std::string cell =
                latex_number(summary.median) + " (" + latex_number(summary.q3 - summary.q1) + ")";
            // \textbf does not reach the formulas that latex_number writes for very large or small
            // values; \boldmath makes those bold as well.
            out += best[p] == s ? " & \\textbf{\\boldmath " + cell + "}" : " & " + cell;
        }
        out += " \\\\\n";
    }
    return out + "\\bottomrule\n\\end{tabular}\n\\end{table}\n";
}

// Writes one file of the report and, on failure, explains it on `err` with the reason left in
// errno. The caller gets false and goes on with the other files.
bool write_text(const std::string& path, const std::string& content, std::ostream& err) {
    if (write_file_atomically(path, content)) {
        return true;
    }
    err << "tarnix-study: no se pudo escribir " << path << ": " << std::strerror(errno) << "\n";
    return false;
}

}  // namespace

// Builds one data set for each pair of picture and setting that has a finished run with a
// trajectory. Pictures and settings are numbered from 1 here, one more than their index in the
// analysis. The runs point to the trajectories inside `data`, which must therefore outlive the
// result.
std::vector<IohDataSet> ioh_data_sets(const StudyData& data, const Analysis& analysis,
                                      std::vector<std::string>& errors) {
    std::vector<IohDataSet> sets;
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        // 0 means that the picture has not been read yet. It is read at most once, at the first
        // setting that has data, and not at all when no setting has any.
        std::uint64_t pixels = 0;
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const Group& group = analysis.group(p, s);
            if (group.costs.empty()) {
                continue;
            }
            if (pixels == 0) {
                const std::string& path = group.finished.front()->run.picture_path;
                const ReadResult picture = read_image_file(path);
                // Leaves the loop over settings: without its pixel count no set of this picture
                // can be given a dimension, and one message is enough for all of them.
                if (picture.status != ReadStatus::ok) {
                    errors.push_back("no se pudo leer " + path +
                                     " para saber su número de píxeles: ioh/ no tiene sus datos");
                    break;
                }
                // The cast comes before the product, so it is computed in 64 bits.
                pixels = static_cast<std::uint64_t>(picture.image.rows()) * picture.image.cols();
            }
            IohDataSet set;
            set.function_id = p + 1;
            set.function_name = analysis.pictures[p];
            set.dimension = pixels;
            set.algorithm = analysis.settings[s];
            set.algorithm_number = s + 1;
            // `runs` and `final_best` grow together, so the same position in both means the same
            // run. A run without a trajectory is left out of both.
            for (const StudyRecord* record : group.finished) {
                auto found = data.trajectories.find(record->run.id);
                if (found != data.trajectories.end()) {
                    set.runs.push_back(
                        {&found->second, record->run.params.pop_size, record->evaluations});
                    set.final_best.push_back(record->best_error_ever);
                }
            }
            sets.push_back(std::move(set));
        }
    }
    return sets;
}

// Goes through the plan, so the records come out in plan order whatever the order in which the
// runs ended. Without a readable plan there is nothing to return; any other file that cannot be
// read is named in `problems`.
std::optional<StudyData> load_study_folder(const std::string& dir, std::string& error) {
    std::optional<std::vector<PlannedRun>> plan = read_plan(dir, error);
    if (!plan) {
        return std::nullopt;
    }
    StudyData data;
    data.dir = dir;
    data.plan = std::move(*plan);
    // Kept apart from `error`, since unreadable targets do not prevent the load.
    std::string why_targets;
    data.targets = read_targets(dir, why_targets);
    if (!why_targets.empty()) {
        data.problems.push_back(why_targets);
    }
    for (const PlannedRun& run : data.plan) {
        const std::string path = record_path(dir, run.id);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            continue;
        }
        std::string why;
        std::optional<StudyRecord> record = read_record(path, why);
        // The run then counts as one without a record, and its trajectory is not looked at.
        if (!record) {
            data.problems.push_back(path + ": " + why);
            continue;
        }
        const std::string trajectory_file = trajectory_path(dir, run.id);
        if (std::filesystem::exists(trajectory_file, ec)) {
            std::optional<Trajectory> trajectory = read_trajectory(trajectory_file, why);
            if (trajectory) {
                // A record of an earlier version: its lowest error is the trajectory's
                // last value.
                if (std::isnan(record->best_error_ever) && !trajectory->empty()) {
                    record->best_error_ever = trajectory->back().second;
                }
                data.trajectories[run.id] = std::move(*trajectory);
            } else {
                data.problems.push_back(trajectory_file + ": " + why);
            }
        }
        data.records.push_back(std::move(*record));
    }
    return data;
}

// Works in passes whose order matters: first the names of pictures and settings, then the table of
// groups sized by them, then the runs of each group, then the summaries, and last the comparisons
// that need those summaries.
Analysis analyze(const StudyData& data) {
    Analysis analysis;
    // The plan goes first so that pictures and settings keep its order; the records can only add
    // names that the plan does not have.
    for (const PlannedRun& run : data.plan) {
        index_of(analysis.pictures, run.picture);
        index_of(analysis.settings, run.setting);
    }
    for (const StudyRecord& record : data.records) {
        index_of(analysis.pictures, record.run.picture);
        index_of(analysis.settings, record.run.setting);
    }
    const int pictures = static_cast<int>(analysis.pictures.size());
    const int settings = static_cast<int>(analysis.settings.size());
    // One group for each pair, laid out picture by picture: with 3 settings, picture 2 and setting
    // 1 are at 2 x 3 + 1 = 7. Pairs that were never planned get a group too, which simply stays
    // empty.
    analysis.groups.resize(static_cast<std::size_t>(pictures) * settings);
    for (int p = 0; p < pictures; ++p) {
        for (int s = 0; s < settings; ++s) {
            Group& group = analysis.groups[static_cast<std::size_t>(p) * settings + s];
            group.picture = p;
            group.setting = s;
        }
    }
    // The names were all registered above, so index_of only looks them up here. A new name at this
    // point would give an index outside the groups.
    auto group_of = [&](const PlannedRun& run) -> Group& {
        const int p = index_of(analysis.pictures, run.picture);
        const int s = index_of(analysis.settings, run.setting);
        return analysis.groups[static_cast<std::size_t>(p) * settings + s];
    };
    for (const PlannedRun& run : data.plan) {
        ++group_of(run).planned;
        ++analysis.planned;
    }
    for (const StudyRecord& record : data.records) {
        Group& group = group_of(record.run);
        // The group holds a pointer to the element of data.records, not a copy.
        group.records.push_back(&record);
        ++analysis.recorded;
        // Any status other than "ok" counts as a failure. Such a run stays in `records` but not in
        // `finished`, and the summaries below are made from `finished`.
        if (record.status == "ok") {
            group.finished.push_back(&record);
        } else {
            ++group.failures;
            ++analysis.failed;
        }
    }

    // The totals include failed runs, whose time was spent all the same.
    for (const StudyRecord& record : data.records) {
        analysis.wall_total += record.wall_s;
        analysis.cpu_total += record.cpu_s;
    }
    for (Group& group : analysis.groups) {
        // `error` is that of the last iteration and `lowest` that of the best iteration; they
        // differ when a run lost its best candidate before it ended.
        group.error = summarize(values_of(group.finished, &StudyRecord::best_error));
        group.lowest = summarize(values_of(group.finished, &StudyRecord::best_error_ever));
        group.cpu = summarize(values_of(group.finished, &StudyRecord::cpu_s));
        std::vector<double> evaluations;
        for (const StudyRecord* record : group.finished) {
            evaluations.push_back(static_cast<double>(record->evaluations));
            // A finished run without a trajectory still counts in the summaries but adds nothing
            // to `costs`, so the results by target can cover fewer runs than the summaries.
            auto found = data.trajectories.find(record->run.id);
            if (found != data.trajectories.end()) {
                group.costs.push_back(
                    {&found->second, record->run.params.pop_size, record->evaluations});
            }
        }
        group.evaluations = summarize(evaluations);
        group.psnr = summarize(values_of(group.finished, &StudyRecord::psnr_original));
        group.ssim = summarize(values_of(group.finished, &StudyRecord::ssim_original));
        group.wall = summarize(values_of(group.finished, &StudyRecord::wall_s));
        // Only the runs that stopped on the tolerance: for one that stopped at its limit, the
        // count says where it was cut off and not when it got there.
        std::vector<double> iterations;
        for (const StudyRecord* record : group.finished) {
            if (record->stop == "tolerance") {
                iterations.push_back(record->iterations);
            }
        }
        group.reached_tolerance = static_cast<int>(iterations.size());
        group.tolerance_iterations = summarize(iterations);
    }

    // The fixed-target view: the study's targets, or each picture's own between the
    // worst and best lowest errors of its runs.
    analysis.study_targets = !data.targets.empty();
    analysis.targets.resize(pictures);
    for (int p = 0; p < pictures; ++p) {
        if (analysis.study_targets) {
            analysis.targets[p] = data.targets;
        } else {
            // The errors of all settings are pooled, so that every setting of a picture is
            // measured against the same targets.
            std::vector<double> lowest;
            for (int s = 0; s < settings; ++s) {
                for (const StudyRecord* record : analysis.group(p, s).finished) {
                    lowest.push_back(record->best_error_ever);
                }
            }
            analysis.targets[p] = default_targets(lowest);
        }
        for (int s = 0; s < settings; ++s) {
            Group& group = analysis.groups[static_cast<std::size_t>(p) * settings + s];
            // latex_fixed_target reads these results by the position of the target in
            // analysis.targets, so both must keep the same order and length.
            group.targets = fixed_target(group.costs, analysis.targets[p]);
        }
    }

    // Per picture: the best setting, and every other one against it.
    analysis.best.assign(pictures, -1);
    for (int p = 0; p < pictures; ++p) {
        // A reference, so the choice below is stored directly in the analysis; it stays -1 when no
        // setting of the picture has finished runs.
        int& best = analysis.best[p];
        for (int s = 0; s < settings; ++s) {
            const Summary& error = analysis.group(p, s).error;
            // The test for a negative index must come first, as group() cannot be asked for
            // setting -1. On a tie the earlier setting wins: medians 0.4, 0.2 and 0.2 choose index
            // 1.
            if (error.n > 0 && (best < 0 || error.median < analysis.group(p, best).error.median)) {
                best = s;
            }
        }
        if (best < 0) {
            continue;
        }
        // The rank-sum tests take the individual errors of the runs, not their medians.
        const std::vector<double> best_errors =
            values_of(analysis.group(p, best).finished, &StudyRecord::best_error);
        std::vector<Comparison> picture_comparisons;
        std::vector<double> p_values;
        for (int s = 0; s < settings; ++s) {
            const Group& group = analysis.group(p, s);
            // The best setting is not compared with itself, and a setting without finished runs
            // has nothing to compare.
            if (s == best || group.finished.empty()) {
                continue;
            }
            // The last value, the adjusted p-value, is a placeholder of 1 until all tests of the
            // picture are done, because the adjustment depends on how many there are.
            Comparison comparison{p, s, best, {}, 1};
            comparison.test =
                rank_sum_test(values_of(group.finished, &StudyRecord::best_error), best_errors);
            p_values.push_back(comparison.test.p_value);
            picture_comparisons.push_back(comparison);
        }
        // Holm's adjustment is applied within each picture, over as many tests as it has: raw
        // values of 0.01 and 0.04 become 0.02 and 0.04. Result i belongs to comparison i, so the
        // two lists must be filled together.
        const std::vector<double> adjusted = holm_adjust(p_values);
        for (std::size_t i = 0; i < picture_comparisons.size(); ++i) {
            picture_comparisons[i].p_holm = adjusted[i];
            analysis.comparisons.push_back(picture_comparisons[i]);
        }
    }

    // Across pictures: the median final errors of the pictures where every setting has
    // finished runs.
    if (settings >= 2) {
        std::vector<std::vector<double>> blocks;
        for (int p = 0; p < pictures; ++p) {
            std::vector<double> block;
            for (int s = 0; s < settings; ++s) {
                const Summary& error = analysis.group(p, s).error;
                if (error.n > 0) {
                    block.push_back(error.median);
                }
            }
            // The test ranks the settings within each picture, so a picture that lacks one of them
            // cannot take part. A block has its medians in the order of the settings, which
            // friedman_csv relies on to label the ranks.
            if (static_cast<int>(block.size()) == settings) {
                blocks.push_back(block);
            }
        }
        // With fewer than two complete pictures the result stays empty, and friedman_csv then
        // writes its header alone.
        if (blocks.size() >= 2) {
            analysis.friedman = friedman_test(blocks);
            analysis.friedman_blocks = static_cast<int>(blocks.size());
        }
    }
    return analysis;
}

// Picks an actual run to stand for the group, not an average of two. Null when none has finished,
// so callers must check.
const StudyRecord* median_run(const Group& group) {
    if (group.finished.empty()) {
        return nullptr;
    }
    // A copy of the pointers: sorting it leaves the group in plan order.
    std::vector<const StudyRecord*> sorted = group.finished;
    // Stable: among equal errors the plan order decides.
    std::stable_sort(sorted.begin(), sorted.end(), [](const StudyRecord* a, const StudyRecord* b) {
        return a->best_error < b->best_error;
    });
    // The middle run, or the lower of the two middle ones: index 2 of 5 runs, index 1 of 4.
    return sorted[(sorted.size() - 1) / 2];
}

// One row for each record, failed runs included. Names and values are listed separately, so a
// column added to the header needs its value at the same place in the row; the parameters follow
// parameter_columns() in both.
std::string runs_csv(const std::vector<StudyRecord>& records) {
    std::vector<std::string> header = {"id", "picture", "setting", "replicate", "seed"};
    for (const std::string& name : parameter_columns()) {
        header.push_back(name);
    }
    for (const char* name :
         {"status",          "stop",          "iterations",    "evaluations",    "best_error",
          "best_error_ever", "psnr_original", "ssim_original", "psnr_reference", "ssim_reference",
          "wall_s",          "cpu_s",         "version",       "exit_status",    "reason",
          "max_rss_kib",     "cross_count0",  "cross_count1",  "cross_count2",   "cross_count3",
          "mut_count0",      "mut_count1"}) {
        header.push_back(name);
    }
    std::string out = csv_line(header);
    for (const StudyRecord& record : records) {
        const PlannedRun& run = record.run;
        std::vector<std::string> fields = {run.id, run.picture, run.setting,
                                           std::to_string(run.replicate), std::to_string(run.seed)};
        for (const std::string& name : parameter_columns()) {
            fields.push_back(parameter_text(run.params, name));
        }
        // A failed run has no result: its fields stay empty rather than read as zeros.
        const bool ok = record.status == "ok";
        // Blanks a field when the run failed while still adding it, so the row keeps its length.
        auto result = [&](const std::string& text) { return ok ? text : std::string(); };
        fields.push_back(record.status);
        fields.push_back(record.stop);
        fields.push_back(result(std::to_string(record.iterations)));
        fields.push_back(result(std::to_string(record.evaluations)));
        fields.push_back(result(exact(record.best_error)));
        fields.push_back(result(exact(record.best_error_ever)));
        fields.push_back(result(exact(record.psnr_original)));
        fields.push_back(result(exact(record.ssim_original)));
        fields.push_back(result(exact(record.psnr_reference)));
        fields.push_back(result(exact(record.ssim_reference)));
        // These are written for failed runs too: the time spent, the exit status and the reason
        // tell what happened to them.
        fields.push_back(exact(record.wall_s));
        fields.push_back(exact(record.cpu_s));
        fields.push_back(record.version);
        fields.push_back(std::to_string(record.exit_status));
        fields.push_back(record.reason);
        fields.push_back(std::to_string(record.max_rss_kib));
        for (int count : record.cross_count) {
            fields.push_back(result(std::to_string(count)));
        }
        for (int count : record.mut_count) {
            fields.push_back(result(std::to_string(count)));
        }
        out += csv_line(fields);
    }
    return out;
}

// One row for each group, with the header built first. The calls to add_summary below must follow
// the header's order, as nothing else ties a value to its column.
std::string summary_csv(const Analysis& analysis) {
    std::vector<std::string> header = {"picture", "setting", "planned", "runs", "failures"};
    for (const char* measure : {"error", "psnr", "ssim"}) {
        for (const char* part : kSummaryParts) {
            header.push_back(std::string(measure) + "_" + part);
        }
    }
    header.push_back("tolerance_runs");
    for (const char* part : kSummaryParts) {
        header.push_back(std::string("tolerance_iterations_") + part);
    }
    for (const char* part : kSummaryParts) {
        header.push_back(std::string("wall_s_") + part);
    }
    // Added later, at the end: the columns before keep their places.
    for (const char* measure : {"best_error_ever", "evaluations", "cpu_s"}) {
        for (const char* part : kSummaryParts) {
            header.push_back(std::string(measure) + "_" + part);
        }
    }
    std::string out = csv_line(header);
    for (const Group& group : analysis.groups) {
        // The groups cover every pair of picture and setting, also those the study does not have;
        // these are dropped. A planned group without records keeps its row, with zero counts and
        // empty figures.
        if (group.planned == 0 && group.records.empty()) {
            continue;
        }
        std::vector<std::string> fields = {
            analysis.pictures[group.picture], analysis.settings[group.setting],
            std::to_string(group.planned), std::to_string(group.records.size()),
            std::to_string(group.failures)};
        add_summary(fields, group.error);
        add_summary(fields, group.psnr);
        add_summary(fields, group.ssim);
        fields.push_back(std::to_string(group.reached_tolerance));
        add_summary(fields, group.tolerance_iterations);
        add_summary(fields, group.wall);
        // These three match the measures added last to the header: lowest error, evaluations and
        // processor time.
        add_summary(fields, group.lowest);
        add_summary(fields, group.evaluations);
        add_summary(fields, group.cpu);
        out += csv_line(fields);
    }
    return out;
}

// One row for each comparison with the best setting of a picture. The best setting has no row of
// its own, and a picture where a single setting finished has none at all.
std::string statistics_csv(const Analysis& analysis) {
    std::string out = csv_line({"picture", "setting", "best_setting", "n", "n_best", "error_median",
                                "best_error_median", "u", "p_value", "p_holm"});
    for (const Comparison& c : analysis.comparisons) {
        const Group& group = analysis.group(c.picture, c.setting);
        const Group& best = analysis.group(c.picture, c.best);
        out += csv_line({analysis.pictures[c.picture], analysis.settings[c.setting],
                         analysis.settings[c.best], std::to_string(group.error.n),
                         std::to_string(best.error.n), readable(group.error.median),
                         readable(best.error.median), readable(c.test.statistic),
                         readable(c.test.p_value), readable(c.p_holm)});
    }
    return out;
}

std::string friedman_csv(const Analysis& analysis) {
    // p_value: exact where the enumeration was done (method "exact"), the chi-square
    // approximation otherwise; smallest_p: the least any outcome could give (exact only).
    std::string out = csv_line({"setting", "average_rank", "pictures", "statistic", "p_value",
                                "method", "chi_square_p", "smallest_p"});
    // A file with the header alone tells a reader of the CSV that no test was made, without the
    // file being absent.
    if (!analysis.friedman) {
        return out;
    }
    const FriedmanTest& f = *analysis.friedman;
    // Only the average rank differs between rows; the figures of the test as a whole are repeated
    // in each so that every row can be read alone.
    for (std::size_t s = 0; s < analysis.settings.size(); ++s) {
        out += csv_line({analysis.settings[s], readable(f.average_ranks[s]),
                         std::to_string(analysis.friedman_blocks), readable(f.statistic),
                         readable(f.p_value), f.exact ? "exact" : "chi-square",
                         readable(f.chi_square_p), readable(f.smallest_p)});
    }
    return out;
}

// One row for each group and target. The target is written with all its digits, so it can be
// matched with the study's own value, while the costs are rounded for reading.
std::string fixed_target_csv(const Analysis& analysis) {
    std::string out = csv_line({"picture", "setting", "target", "target_source", "runs", "reached",
                                "ert_evaluations", "median_evaluations"});
    for (const Group& group : analysis.groups) {
        for (const TargetResult& t : group.targets) {
            // An expected running time can be infinite, and that is written as a word; a median
            // that is not a number leaves its field empty.
            out += csv_line({analysis.pictures[group.picture], analysis.settings[group.setting],
                             exact(t.target), analysis.study_targets ? "study" : "automatic",
                             std::to_string(t.runs), std::to_string(t.reached),
                             std::isinf(t.ert) ? "inf" : readable(t.ert),
                             readable(t.median_evaluations)});
        }
    }
    return out;
}

// Names for people and keys for the CSV file, in the same order as the scores in
// compute_baselines: index 0 is the reference, 1 the median filter, 2 the Gaussian one.
const char* const kBaselineNames[3] = {"Referencia", "Mediana 3×3", "Gaussiana σ = 1"};
const char* const kBaselineKeys[3] = {"reference", "median3x3", "gaussian"};

// Scores the reference and two simple filters, so that the runs' results have something to be
// measured against. The references are not read from the folder: they are made again by executing
// shortened copies of finished runs, which makes this one of the slower steps of the report.
std::vector<PictureBaselines> compute_baselines(const StudyData& data, const Analysis& analysis,
                                                std::vector<std::string>& errors) {
    std::vector<PictureBaselines> out;
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        // Indexed by measure, then by baseline. The measures are PSNR, SSIM, error against the
        // reference and error against the original, in the order in which they are summarized
        // below.
        std::vector<double> values[4][3];
        int references = 0;
        for (const StudyRecord& record : data.records) {
            // Stops once enough references have been made for this picture, in the order of the
            // records.
            if (references >= kBaselineRuns) {
                break;
            }
            if (record.status != "ok" || record.run.picture != analysis.pictures[p]) {
                continue;
            }
            // The reference is made before the first population: one iteration of one
            // candidate, with the run's seed, has the same reference as the whole run.
            PlannedRun first = record.run;
            first.params.max_iter = 1;
            first.params.pop_size = 1;
            const ExecutedRun made = execute_run(first);
            // A run that cannot be repeated is reported and skipped without counting, so the next
            // finished run of the picture takes its place.
            if (made.record.status != "ok" || made.original.empty()) {
                errors.push_back("no se pudo rehacer la referencia de la ejecución " +
                                 record.run.id + ": " + made.record.reason);
                continue;
            }
            // The errors are computed with the run's own comparison mode, so that they are on the
            // same scale as its result.
            const Baselines b =
                score_baselines(made.original, made.reference, record.run.params.compare_mode);
            const BaselineScore* scores[3] = {&b.reference, &b.median, &b.gaussian};
            for (int k = 0; k < 3; ++k) {
                values[0][k].push_back(scores[k]->psnr_original);
                values[1][k].push_back(scores[k]->ssim_original);
                values[2][k].push_back(scores[k]->error_reference);
                values[3][k].push_back(scores[k]->error_original);
            }
            ++references;
        }
        // A picture without references is left out, so the result can be shorter than the list of
        // pictures; its entries must be matched by `picture` and not by position.
        if (references == 0) {
            continue;
        }
        PictureBaselines pb;
        pb.picture = p;
        pb.references = references;
        for (int k = 0; k < 3; ++k) {
            pb.psnr[k] = summarize(values[0][k]);
            pb.ssim[k] = summarize(values[1][k]);
            pb.error_reference[k] = summarize(values[2][k]);
            pb.error_original[k] = summarize(values[3][k]);
        }
        out.push_back(pb);
    }
    return out;
}

// Three rows for each picture that has baselines. The four summaries must follow the order of the
// measures in the header.
std::string baselines_csv(const Analysis& analysis,
                          const std::vector<PictureBaselines>& baselines) {
    std::vector<std::string> header = {"picture", "baseline", "references"};
    for (const char* measure : {"psnr", "ssim", "error_reference", "error_original"}) {
        for (const char* part : kSummaryParts) {
            header.push_back(std::string(measure) + "_" + part);
        }
    }
    std::string out = csv_line(header);
    for (const PictureBaselines& b : baselines) {
        for (int k = 0; k < 3; ++k) {
            std::vector<std::string> fields = {analysis.pictures[b.picture], kBaselineKeys[k],
                                               std::to_string(b.references)};
            add_summary(fields, b.psnr[k]);
            add_summary(fields, b.ssim[k]);
            add_summary(fields, b.error_reference[k]);
            add_summary(fields, b.error_original[k]);
            out += csv_line(fields);
        }
    }
    return out;
}

// Per picture, the expected running time of each setting for each target: a row per
// target, a column per setting (the settings are usually fewer than the targets).
std::string latex_fixed_target(const Analysis& analysis) {
    std::string out;
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        const std::vector<double>& targets = analysis.targets[p];
        // The settings that get a column: those with at least one run in their results. The check
        // for an empty list protects front().
        std::vector<int> settings;
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const Group& group = analysis.group(p, s);
            if (!group.targets.empty() && group.targets.front().runs > 0) {
                settings.push_back(s);
            }
        }
        // A tabular without rows or columns would be of no use, so the picture gets no table.
        if (targets.empty() || settings.empty()) {
            continue;
        }
        out += "\n\\begin{table}[htbp]\n\\centering\n\\caption{" +
               latex_escape(analysis.pictures[p]) +
               ": tiempo de ejecución esperado (ERT, evaluaciones de la función de aptitud) "
               "hasta cada error objetivo, con las ejecuciones que lo alcanzaron entre "
               "paréntesis. Objetivos " +
               std::string(analysis.study_targets ? "del archivo del estudio."
                                                  : "espaciados logarítmicamente entre el "
                                                    "peor y el mejor menor error alcanzado.") +
               "}\n\\label{tab:ert-" + std::to_string(p + 1) + "}\n\\begin{tabular}{l" +
               std::string(settings.size(), 'r') + "}\n\\toprule\nObjetivo";
        for (int s : settings) {
            out += " & " + latex_escape(analysis.settings[s]);
        }
        out += " \\\\\n\\midrule\n";
        for (std::size_t t = 0; t < targets.size(); ++t) {
            out += latex_number(targets[t]);
            for (int s : settings) {
                // The position `t` stands for the same target here and in analysis.targets, as
                // analyze made one from the other.
                const TargetResult& result = analysis.group(p, s).targets[t];
                // The fraction tells how much the time rests on: "3/5" means that 3 of 5 runs
                // reached the target. An infinite time prints as the infinity sign.
                out += " & " + latex_number(result.ert) + " (" + std::to_string(result.reached) +
                       "/" + std::to_string(result.runs) + ")";
            }
            out += " \\\\\n";
        }
        out += "\\bottomrule\n\\end{tabular}\n\\end{table}\n";
    }
    return out;
}

// The text of table.tex. The same function makes the first three tables, told by a pointer to
// member which summary to show; PSNR is the one where higher is better. The tables by target
// follow, one for each picture that has data.
std::string latex_table(const Analysis& analysis) {
    return "% Tablas del estudio (necesitan \\usepackage{booktabs}): mediana y, entre\n"
           "% paréntesis, rango intercuartílico de cada ajuste en cada imagen.\n" +
           latex_tabular(analysis, &Group::error, false,
                         "Error de la última iteración (el de best.tif): mediana (rango "
                         "intercuartílico) por ajuste e imagen. En negrita, la menor mediana de "
                         "cada imagen.",
                         "tab:error") +
           "\n" +
           latex_tabular(analysis, &Group::lowest, false,
                         "Menor error alcanzado en cualquier iteración: mediana (rango "
                         "intercuartílico) por ajuste e imagen. En negrita, la menor mediana de "
                         "cada imagen.",
                         "tab:lowest-error") +
           "\n" +
           latex_tabular(analysis, &Group::psnr, true,
                         "PSNR frente al original (dB): mediana (rango intercuartílico) por "
                         "ajuste e imagen. En negrita, la mayor mediana de cada imagen.",
                         "tab:psnr") +
           latex_fixed_target(analysis);
}

// The warning about runs that are missing or failed, or an empty text when there is nothing to
// warn of. write_report prints it only when it is not empty.
std::string state_message(const Analysis& analysis) {
    std::string message;
    // Tested before the missing runs, since a study without any record has missing runs too and
    // would otherwise get the message that some are shown.
    if (analysis.recorded == 0) {
        message = "Ninguna de las " + std::to_string(analysis.planned) +
                  " ejecuciones planificadas tiene registro todavía: no hay nada que resumir.";
    } else if (analysis.missing() > 0) {
        message = "Estudio incompleto: " + std::to_string(analysis.missing()) + " de " +
                  std::to_string(analysis.planned) +
                  " ejecuciones planificadas no tienen registro todavía (en curso, "
                  "interrumpidas o sin empezar); el informe muestra las " +
                  std::to_string(analysis.recorded) + " que lo tienen.";
    }
    // Added to whatever is there already: an unfinished study with failures gets both sentences,
    // joined by a space.
    if (analysis.failed > 0) {
        message +=
            std::string(message.empty() ? "" : " ") +
            (analysis.failed == 1 ? std::string("1 ejecución falló")
                                  : std::to_string(analysis.failed) + " ejecuciones fallaron") +
            "; las cifras son de las que terminaron.";
    }
    return message;
}

// Returns 0 when everything was written and 1 otherwise. An unreadable plan ends it before any
// file is written; after that, a failure does not stop the steps that follow, so the user gets as
// much of the report as can be made.
int write_report(const std::string& dir, const ReportOptions& options, std::ostream& out,
                 std::ostream& err) {
    std::string error;
    std::optional<StudyData> data = load_study_folder(dir, error);
    if (!data) {
        err << "tarnix-study: " << error << "\n";
        return 1;
    }
    // Holds pointers into *data, so from here on the data must not be changed.
    const Analysis analysis = analyze(*data);
    bool complete = true;
    const std::string state = state_message(analysis);
    if (!state.empty()) {
        out << "Aviso: " << state << "\n";
    }
    // Files that could not be read are named here and on the page, but do not by themselves change
    // the exit status.
    for (const std::string& problem : data->problems) {
        err << "tarnix-study: no se pudo leer " << problem << "\n";
    }

    // The &= operator always evaluates its right side, unlike &&, so each file is attempted even
    // after an earlier one has failed.
    complete &= write_text(dir + "/runs.csv", runs_csv(data->records), err);
    complete &= write_text(dir + "/summary.csv", summary_csv(analysis), err);
    complete &= write_text(dir + "/statistics.csv", statistics_csv(analysis), err);
    complete &= write_text(dir + "/friedman.csv", friedman_csv(analysis), err);
    complete &= write_text(dir + "/table.tex", latex_table(analysis), err);
    complete &= write_text(dir + "/fixed_target.csv", fixed_target_csv(analysis), err);

    PageContent page;
    page.problems = data->problems;
    std::vector<std::string> errors;
    write_ioh_folder(dir + "/ioh", ioh_data_sets(*data, analysis, errors), errors);
    // The baselines execute runs again, so they are made only when the pictures are asked for.
    if (options.pictures) {
        page.baselines = compute_baselines(*data, analysis, errors);
        complete &=
            write_text(dir + "/baselines.csv", baselines_csv(analysis, page.baselines), err);
    }
    // This has to come before the loop, which has gnuplot run the scripts by name inside plots/.
    page.plots = write_plot_sources(*data, analysis, errors);
    for (Plot& plot : page.plots) {
        const ProgramRun run = run_program(options.gnuplot, {plot.name + ".gp"}, dir + "/plots");
        // If gnuplot cannot be started for one plot it cannot for the next either, so one note
        // replaces a message for each plot. The remaining plots stay undrawn, and the page shows
        // the note.
        if (!run.started) {
            page.plots_note = "No se dibujaron los gráficos: no se pudo ejecutar gnuplot (" +
                              options.gnuplot + ": " + run.output +
                              "). Instálelo (en Debian, el paquete gnuplot-nox) y repita el "
                              "informe; los datos y guiones de cada gráfico están en plots/.";
            errors.push_back(page.plots_note);
            break;
        }
        std::error_code ec;
        // Both conditions are needed: a status of 0 does not prove that there is an image, and an
        // image left by an earlier report may be there after a failed attempt.
        plot.drawn =
            run.status == 0 && std::filesystem::exists(dir + "/plots/" + plot.name + ".png", ec);
        if (!plot.drawn) {
            errors.push_back("gnuplot no pudo dibujar plots/" + plot.name + ".gp: " + run.output);
        }
    }
    if (options.pictures) {
        page.pictures = write_picture_grid(*data, analysis, out, errors);
    }
    // Printed once all the steps that can add messages are over. A single message is enough to
    // make the report count as incomplete.
    for (const std::string& message : errors) {
        err << "tarnix-study: " << message << "\n";
    }
    complete &= errors.empty();
    // Written last because the page takes in what the steps above left in `page`: problems,
    // baselines, plots and pictures.
    complete &= write_text(dir + "/report.html", report_page(*data, analysis, page), err);
    out << "Informe escrito en " << (std::filesystem::path(dir) / "report.html").string() << " ("
        << analysis.recorded << " de " << analysis.planned << " ejecuciones con registro";
    if (analysis.failed > 0) {
        out << ", " << analysis.failed << " fallidas";
    }
    out << ")\n";
    if (!complete) {
        err << "tarnix-study: el informe está incompleto (véanse los mensajes anteriores)\n";
    }
    return complete ? 0 : 1;
}
