// The report's tables; see report_tables.h.
#include "reporting/report_tables.h"

#include <algorithm>
#include <cmath>

#include "text/csv.h"
#include "text/number_text.h"
#include "plan/study_options.h"
#include "plan/study_parameters.h"

namespace {

// A number of a CSV file: %.17g, or an empty field when it is not a number.
std::string exact(double value) {
    // Seventeen significant digits are enough to read the same double back, so 0.1 + 0.2 is
    // written as 0.30000000000000004 and a later analysis of the file loses nothing.
    return std::isnan(value) ? "" : exact_text(value);
}

// Ten significant digits for derived figures: 1/6 becomes 0.1666666667. NaN leaves the field
// empty, but an infinity passes through as text, so a column whose value may be infinite goes
// through interval_end or finite_text, or tests for it first.
std::string readable(double value) {
    return std::isnan(value) ? "" : printed("%.10g", value);
}

// An end of a bootstrap interval: an ERT's may be infinite (too few resamples reached
// the target), which a file leaves empty, as no number is right there.
std::string interval_end(double value) {
    // NaN is not infinite, so it falls through to readable, which also leaves it empty.
    return std::isinf(value) ? "" : readable(value);
}

// A number, or an empty field when it is not finite.
std::string finite_text(double value) {
    return std::isfinite(value) ? printed("%.10g", value) : "";
}

// The columns of a summary, NAME_median, NAME_q1, ..., each empty without values.
struct SummaryPart {
    // The suffix put after the measure's name: "error" and "median" give the column error_median.
    const char* name;
    // A pointer to member, so that one loop can read each statistic without a function per column.
    double Summary::*value;
};
// The order here is the order of the columns in the files: changing it moves the columns of every
// measure in summary.csv and baselines.csv.
const SummaryPart kSummaryParts[] = {{"median", &Summary::median},
                                     {"q1", &Summary::q1},
                                     {"q3", &Summary::q3},
                                     {"mean", &Summary::mean},
                                     {"sd", &Summary::sd}};

// Works for any row type: summary_of takes a row and gives its Summary. Both summary.csv (rows are
// groups) and baselines.csv (rows are a picture and a kind) build their columns here, so their
// names and empty fields follow the same rule.
template <typename Row, typename SummaryOf>
void add_summary_columns(Columns<Row>& columns, const std::string& measure, SummaryOf summary_of) {
    for (const SummaryPart& part : kSummaryParts) {
        // The function runs later, when rows are written, so it keeps its own copies of summary_of
        // and part; a reference to the parameter would dangle once this call returns.
        columns.push_back({measure + "_" + part.name, [summary_of, part](const Row& row) {
                               const Summary& summary = summary_of(row);
                               // With n at 0 the statistics mean nothing, whatever they hold, so
                               // the field is empty. With n above 0 a statistic may still be NaN,
                               // such as the deviation of a single run, and readable empties that
                               // one alone.
                               return summary.n > 0 ? readable(summary.*part.value) : "";
                           }});
    }
}

// The columns of a summary held by a group.
void add_group_summary(Columns<Group>& columns, const std::string& measure,
                       Summary Group::*member) {
    // The return type is spelled out because a lambda would otherwise deduce a plain Summary and
    // copy it for every field written.
    add_summary_columns(columns, measure,
                        [member](const Group& group) -> const Summary& { return group.*member; });
}

// A number for the LaTeX table: four significant digits, in scientific notation outside
// 0.001 .. 10000.
std::string latex_number(double value) {
    // The same mark that latex_tabular puts in a cell without runs.
    if (std::isnan(value)) {
        return "--";
    }
    // Unlike the CSV files, the LaTeX tables do show an infinity: a target that no run reached
    // reads as an infinite running time.
    if (std::isinf(value)) {
        return value > 0 ? "$\\infty$" : "$-\\infty$";
    }
    const double magnitude = std::fabs(value);
    // Zero must be caught here, since its logarithm below would be minus infinity. The range is
    // tested on the magnitude, so negative numbers follow the same rule: 0.02 stays 0.02, while
    // 31200 goes on to become 3.120 times ten to the 4.
    if (value == 0 || (magnitude >= 1e-3 && magnitude < 1e4)) {
        return printed("%.4g", value);
    }
    // It takes floor, not truncation, to get a mantissa of at least 1 for small numbers: for 6e-6
    // the logarithm is about -5.2, floor gives -6 and the mantissa is 6.000, where truncating to
    // -5 would give 0.600.
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    double mantissa = value / std::pow(10.0, exponent);
    // The mantissa is printed with three decimals, so 99996, with mantissa 9.9996 and exponent 4,
    // would print as 10.000. Dividing gives 0.99996, which prints as 1.000, with exponent 5.
    if (std::fabs(mantissa) >= 9.9995) {  // rounds up to 10.00
        mantissa /= 10;
        ++exponent;
    }
    // The result carries its own dollar signs, so it can stand in running text or a cell but not
    // inside another formula.
    return printed("$%.3f\\times 10^{", mantissa) + std::to_string(exponent) + "}$";
}

// Makes a name from the study printable in LaTeX: p_mut becomes p\_mut. It is a single pass over
// the input, so the backslashes and braces it adds are not escaped again; calling it twice on the
// same text would do that. Bytes of UTF-8 letters take the default branch and are copied
// unchanged.
std::string latex_escape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            // These three cannot take a plain backslash: doubled it is a line break, and before a
            // tilde or a circumflex it sets an accent. The empty braces end the command's name, so
            // a following space is kept.
            case '\\':
                out += "\\textbackslash{}";
                break;
            case '~':
                out += "\\textasciitilde{}";
                break;
            case '^':
                out += "\\textasciicircum{}";
                break;
            // For these a backslash in front is enough to print the character itself.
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
// With `chosen`, the bold is its setting of each picture instead.
std::string latex_tabular(const Analysis& analysis, Summary Group::*field, bool higher_is_better,
                          const std::string& caption, const std::string& label,
                          const std::vector<int>* chosen = nullptr) {
    // Signed counts, as the indices below are compared with best, where -1 stands for no setting.
    const int pictures = static_cast<int>(analysis.pictures.size());
    const int settings = static_cast<int>(analysis.settings.size());
    // A picture whose settings all lack values keeps -1, which matches no row, so nothing in its
    // column is bold.
    std::vector<int> best(pictures, -1);
    if (chosen != nullptr) {
        // The given vector replaces the one just sized, so it must hold an entry for every
        // picture: the rows below read best[p] for each of them.
        best = *chosen;
    }
    // The search is skipped as a whole when the choice was given.
    for (int p = 0; chosen == nullptr && p < pictures; ++p) {
        for (int s = 0; s < settings; ++s) {
            const Summary& summary = analysis.group(p, s).*field;
            // A NaN must not become the current best: every comparison with it is false, so no
            // later setting could take its place.
            if (summary.n == 0 || std::isnan(summary.median)) {
                continue;
            }
            // Null until the picture has its first usable median, which is then taken without a
            // comparison.
            const Summary* current = best[p] < 0 ? nullptr : &(analysis.group(p, best[p]).*field);
            // The comparison is strict, so a tie keeps the earlier setting: medians 3, 2, 2 with
            // lower better put the bold on the second.
            if (current == nullptr || (higher_is_better ? summary.median > current->median
                                                        : summary.median < current->median)) {
                best[p] = s;
            }
        }
    }
    // The caption and label go in as they are, so the caller must pass valid LaTeX; only the names
    // of pictures and settings are escaped here. The column layout has one left column for the
    // setting and one centred column per picture, which each row below must fill.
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
            // The cell is still written, or the later pictures' values would shift one column to
            // the left.
            if (summary.n == 0) {
                out += " & --";
                continue;
            }
            // Errors 0.01, 0.02 and 0.03 have quartiles 0.015 and 0.025, so the cell reads 0.02
            // (0.01).
            const std::string cell =
                latex_number(summary.median) + " (" + latex_number(summary.q3 - summary.q1) + ")";
            // \textbf alone does not reach formulas, and latex_number writes its powers of ten as
            // formulas; \boldmath makes those bold too.
            out += best[p] == s ? " & \\textbf{\\boldmath " + cell + "}" : " & " + cell;
        }
        out += " \\\\\n";
    }
    return out + "\\bottomrule\n\\end{tabular}\n\\end{table}\n";
}

// A column of a run's result: empty for a failed run, which has no result, rather than
// read as zeros.
Column<StudyRecord> result_column(std::string header,
                                  std::function<std::string(const StudyRecord&)> field) {
    // Only the exact status "ok" counts as a result. Columns that still make sense for a failed
    // run, such as its times, exit status and reason, are built without this wrapper.
    return {std::move(header), [field = std::move(field)](const StudyRecord& record) {
                return record.status == "ok" ? field(record) : std::string();
            }};
}

// The header and the value come from the same index k, so a count cannot end up under another
// operator's name.
Column<StudyRecord> count_column(int k) {
    return result_column(OperatorCounts::name(k), [k](const StudyRecord& record) {
        return std::to_string(record.counts.at(k));
    });
}

// A row of fixed_target.csv: a target of a group.
struct TargetRow {
    // Both pointers look into the Analysis, so rows must not outlive it; they are built and
    // written within one call.
    const Group* group;
    const TargetResult* result;
    Interval ci;
};

// A row of baselines.csv: a kind of baseline (kBaselineKeys) of a picture.
struct BaselineRow {
    const PictureBaselines* baselines;
    // Index into kBaselineKeys and into the arrays of three in PictureBaselines, so it stays in 0
    // .. 2.
    int kind;
};

}  // namespace

// The table is built as a list of columns, each a header and a function from record to field, and
// written in one go at the end. The order of the insertions below is therefore the order of the
// columns in the file.
std::string runs_csv(const std::vector<StudyRecord>& records) {
    using R = StudyRecord;
    // The options' columns, and the local search's count, only where a run uses options.
    const bool with_options =
        std::any_of(records.begin(), records.end(),
                    [](const StudyRecord& record) { return !record.run.options.none(); });
    Columns<R> columns = {
        {"id", [](const R& r) { return r.run.id; }},
        {"picture", [](const R& r) { return r.run.picture; }},
        {"setting", [](const R& r) { return r.run.setting; }},
        {"replicate", [](const R& r) { return std::to_string(r.run.replicate); }},
        {"seed", [](const R& r) { return std::to_string(r.run.seed); }},
    };
    // The setting columns are written for a PlannedRun; the function given here takes the run out
    // of each record so that they can serve this table.
    append_columns(columns, setting_columns(with_options),
                   [](const R& r) -> const PlannedRun& { return r.run; });
    const Columns<R> outcome = {
        {"status", [](const R& r) { return r.status; }},
        {"stop", [](const R& r) { return r.stop; }},
        result_column("iterations", [](const R& r) { return std::to_string(r.iterations); }),
        result_column("evaluations", [](const R& r) { return std::to_string(r.evaluations); }),
        result_column("best_error", [](const R& r) { return exact(r.best_error); }),
        result_column("best_error_ever", [](const R& r) { return exact(r.best_error_ever); }),
        result_column("psnr_original", [](const R& r) { return exact(r.psnr_original); }),
        result_column("ssim_original", [](const R& r) { return exact(r.ssim_original); }),
        result_column("psnr_reference", [](const R& r) { return exact(r.psnr_reference); }),
        result_column("ssim_reference", [](const R& r) { return exact(r.ssim_reference); }),
        {"wall_s", [](const R& r) { return exact(r.wall_s); }},
        {"cpu_s", [](const R& r) { return exact(r.cpu_s); }},
        {"version", [](const R& r) { return r.version; }},
        {"exit_status", [](const R& r) { return std::to_string(r.exit_status); }},
        {"reason", [](const R& r) { return r.reason; }},
        {"max_rss_kib", [](const R& r) { return std::to_string(r.max_rss_kib); }},
    };
    columns.insert(columns.end(), outcome.begin(), outcome.end());
    // The written operators' counts, the picture's digest and the machine, then the local
    // search's count where a run uses options.
    for (int k = 0; k < OperatorCounts::kWritten; ++k) {
        columns.push_back(count_column(k));
    }
    columns.push_back({"picture_sha256", [](const R& r) { return r.run.picture_sha256; }});
    columns.push_back({"machine", [](const R& r) { return r.machine; }});
    // Without options both bounds of the loop below are kWritten, so it adds nothing.
    const int counts = with_options ? OperatorCounts::kAll : OperatorCounts::kWritten;
    for (int k = OperatorCounts::kWritten; k < counts; ++k) {
        columns.push_back(count_column(k));
    }
    return csv_table(columns, records);
}

// One row per group. The functions that turn indices into names hold a reference to the analysis,
// which is fine because the columns are gone before this returns.
std::string summary_csv(const Analysis& analysis) {
    Columns<Group> columns = {
        {"picture", [&analysis](const Group& g) { return analysis.pictures[g.picture]; }},
        {"setting", [&analysis](const Group& g) { return analysis.settings[g.setting]; }},
        {"planned", [](const Group& g) { return std::to_string(g.planned); }},
        {"runs", [](const Group& g) { return std::to_string(g.records.size()); }},
        {"failures", [](const Group& g) { return std::to_string(g.failures); }},
    };
    add_group_summary(columns, "error", &Group::error);
    add_group_summary(columns, "psnr", &Group::psnr);
    add_group_summary(columns, "ssim", &Group::ssim);
    // This is the number of runs behind the tolerance_iterations summary that follows; at 0 those
    // columns are empty.
    columns.push_back(
        {"tolerance_runs", [](const Group& g) { return std::to_string(g.reached_tolerance); }});
    add_group_summary(columns, "tolerance_iterations", &Group::tolerance_iterations);
    add_group_summary(columns, "wall_s", &Group::wall);
    // Added later, at the end: the columns before keep their places.
    add_group_summary(columns, "best_error_ever", &Group::lowest);
    add_group_summary(columns, "evaluations", &Group::evaluations);
    add_group_summary(columns, "cpu_s", &Group::cpu);
    // The bootstrap intervals of three medians.
    const std::pair<const char*, Interval Group::*> intervals[] = {
        {"error", &Group::error_median_ci},
        {"best_error_ever", &Group::lowest_median_ci},
        {"psnr", &Group::psnr_median_ci}};
    // Each measure gives a low and a high column. The name is made a std::string first, since two
    // C strings cannot be joined with a plus.
    for (const auto& [measure, ci] : intervals) {
        columns.push_back({std::string(measure) + "_median_ci_low",
                           [ci](const Group& g) { return interval_end((g.*ci).low); }});
        columns.push_back({std::string(measure) + "_median_ci_high",
                           [ci](const Group& g) { return interval_end((g.*ci).high); }});
    }
    // Header and rows are written separately, not through csv_table, because some groups are left
    // out below.
    std::string out = csv_header(columns);
    for (const Group& group : analysis.groups) {
        // Drops a pair of picture and setting that the study neither planned nor ran. A planned
        // group with no record yet keeps its row, with runs at 0 and empty statistics, so
        // unfinished work stays visible.
        if (group.planned != 0 || !group.records.empty()) {
            out += csv_row(columns, group);
        }
    }
    return out;
}

// One row per comparison, each naming a picture, a setting and that picture's best setting by
// index. The helpers below look up the two groups and the criterion, and the columns copy the
// helpers, which themselves hold only a reference to the analysis.
std::string statistics_csv(const Analysis& analysis) {
    const auto group = [&analysis](const Comparison& c) -> const Group& {
        return analysis.group(c.picture, c.setting);
    };
    const auto best = [&analysis](const Comparison& c) -> const Group& {
        return analysis.group(c.picture, c.best);
    };
    // The criterion belongs to the picture, not to the setting, so both medians of a row are
    // converted with the same kind.
    const auto kind = [&analysis](const Comparison& c) {
        return analysis.criteria[c.picture].kind;
    };
    // criterion: what the settings of the picture were ranked and tested on
    // (analysis.h); measure_median: its median, empty when that is a miss of the tolerance.
    const Columns<Comparison> columns = {
        {"picture", [&analysis](const Comparison& c) { return analysis.pictures[c.picture]; }},
        {"setting", [&analysis](const Comparison& c) { return analysis.settings[c.setting]; }},
        {"best_setting", [&analysis](const Comparison& c) { return analysis.settings[c.best]; }},
        {"n", [group](const Comparison& c) { return std::to_string(group(c).error.n); }},
        {"n_best", [best](const Comparison& c) { return std::to_string(best(c).error.n); }},
        {"error_median", [group](const Comparison& c) { return readable(group(c).error.median); }},
        {"best_error_median",
         [best](const Comparison& c) { return readable(best(c).error.median); }},
        {"u", [](const Comparison& c) { return readable(c.test.statistic); }},
        {"p_value", [](const Comparison& c) { return readable(c.test.p_value); }},
        {"p_holm", [](const Comparison& c) { return readable(c.p_holm); }},
        {"criterion", [kind](const Comparison& c) { return std::string(criterion_key(kind(c))); }},
        {"measure_median",
         [group, kind](const Comparison& c) {
             // finite_text rather than readable, so that a median standing for a miss leaves an
             // empty field instead of an infinity.
             return finite_text(measured_value(kind(c), group(c).measure.median));
         }},
        {"best_measure_median",
         [best, kind](const Comparison& c) {
             return finite_text(measured_value(kind(c), best(c).measure.median));
         }},
        {"a12", [](const Comparison& c) { return readable(c.test.a12); }},
    };
    return csv_table(columns, analysis.comparisons);
}

std::string friedman_csv(const Analysis& analysis) {
    // A row per setting, by its index. p_value: exact where the enumeration was done
    // (method "exact"), the chi-square approximation otherwise; smallest_p: the least any
    // outcome could give (exact only).
    const FriedmanTest* f = analysis.friedman ? &*analysis.friedman : nullptr;
    const Columns<std::size_t> columns = {
        {"setting", [&analysis](std::size_t s) { return analysis.settings[s]; }},
        {"average_rank", [f](std::size_t s) { return readable(f->average_ranks[s]); }},
        {"pictures", [&analysis](std::size_t) { return std::to_string(analysis.friedman_blocks); }},
        {"statistic", [f](std::size_t) { return readable(f->statistic); }},
        {"p_value", [f](std::size_t) { return readable(f->p_value); }},
        {"method", [f](std::size_t) { return std::string(f->exact ? "exact" : "chi-square"); }},
        {"chi_square_p", [f](std::size_t) { return readable(f->chi_square_p); }},
        {"smallest_p", [f](std::size_t) { return readable(f->smallest_p); }},
    };
    std::vector<std::size_t> settings;
    // The null test belongs to the loop's condition: without the test no index is added and the
    // file is a header alone.
    for (std::size_t s = 0; f != nullptr && s < analysis.settings.size(); ++s) {
        settings.push_back(s);
    }
    return csv_table(columns, settings);
}

std::string post_hoc_csv(const Analysis& analysis) {
    using P = PairComparison;
    // As in friedman_csv, null without the tests, and used by the columns only when there are
    // pairs to write.
    const PostHocTests* tests = analysis.post_hoc ? &*analysis.post_hoc : nullptr;
    const Columns<P> columns = {
        {"setting", [&analysis](const P& pair) { return analysis.settings[pair.first]; }},
        {"other_setting", [&analysis](const P& pair) { return analysis.settings[pair.second]; }},
        {"pictures", [tests](const P&) { return std::to_string(tests->blocks); }},
        {"rank_difference", [](const P& pair) { return readable(pair.rank_difference); }},
        {"critical_difference", [tests](const P&) { return readable(tests->critical_difference); }},
        {"nemenyi_p", [](const P& pair) { return readable(pair.nemenyi_p); }},
        {"wilcoxon_statistic", [](const P& pair) { return readable(pair.wilcoxon.statistic); }},
        {"wilcoxon_p", [](const P& pair) { return readable(pair.wilcoxon.p_value); }},
        {"wilcoxon_method",
         [](const P& pair) { return std::string(pair.wilcoxon.exact ? "exact" : "normal"); }},
        {"wilcoxon_holm", [](const P& pair) { return readable(pair.wilcoxon_holm); }},
    };
    // An empty list stands in when there are no tests, so the file still has its header.
    return csv_table(columns, tests != nullptr ? tests->pairs : std::vector<P>{});
}

// One row per group and target, in the order of the groups and then of their targets. A target
// that no run reached has an empty running time, and the reached column, at 0, says why.
std::string fixed_target_csv(const Analysis& analysis) {
    using T = TargetRow;
    const Columns<T> columns = {
        {"picture", [&analysis](const T& t) { return analysis.pictures[t.group->picture]; }},
        {"setting", [&analysis](const T& t) { return analysis.settings[t.group->setting]; }},
        {"target", [](const T& t) { return exact(t.result->target); }},
        {"target_source",
         [&analysis](const T&) {
             return std::string(analysis.study_targets ? "study" : "automatic");
         }},
        {"runs", [](const T& t) { return std::to_string(t.result->runs); }},
        {"reached", [](const T& t) { return std::to_string(t.result->reached); }},
        {"ert_evaluations",
         [](const T& t) { return std::isinf(t.result->ert) ? "" : readable(t.result->ert); }},
        {"median_evaluations", [](const T& t) { return readable(t.result->median_evaluations); }},
        {"ert_ci_low", [](const T& t) { return interval_end(t.ci.low); }},
        {"ert_ci_high", [](const T& t) { return interval_end(t.ci.high); }},
    };
    std::vector<T> rows;
    for (const Group& group : analysis.groups) {
        for (std::size_t i = 0; i < group.targets.size(); ++i) {
            // The intervals may be fewer than the targets; a target beyond them gets a default
            // Interval instead of a read past the end.
            rows.push_back({&group, &group.targets[i],
                            i < group.ert_ci.size() ? group.ert_ci[i] : Interval{}});
        }
    }
    return csv_table(columns, rows);
}

// Three rows per picture, one for each kind of baseline; the list may be empty, which leaves the
// header alone.
std::string baselines_csv(const Analysis& analysis,
                          const std::vector<PictureBaselines>& baselines) {
    using B = BaselineRow;
    Columns<B> columns = {
        {"picture", [&analysis](const B& b) { return analysis.pictures[b.baselines->picture]; }},
        {"baseline", [](const B& b) { return std::string(kBaselineKeys[b.kind]); }},
        {"references", [](const B& b) { return std::to_string(b.baselines->references); }},
    };
    // psnr without the pictures identical to the original.
    const std::pair<const char*, Summary(PictureBaselines::*)[3]> measures[] = {
        {"psnr", &PictureBaselines::psnr},
        {"ssim", &PictureBaselines::ssim},
        {"error_reference", &PictureBaselines::error_reference},
        {"error_original", &PictureBaselines::error_original}};
    for (const auto& [measure, member] : measures) {
        // The member is an array of three summaries, so the pointer to member is applied first and
        // then indexed by the row's kind; the parentheses are needed for that order.
        add_summary_columns(columns, measure, [member](const B& b) -> const Summary& {
            return (b.baselines->*member)[b.kind];
        });
    }
    columns.push_back({"reference_model", [&analysis](const B& b) {
                           return analysis.model_labels[b.baselines->model];
                       }});
    columns.push_back({"identical_to_original",
                       [](const B& b) { return std::to_string(b.baselines->identical[b.kind]); }});
    std::vector<B> rows;
    for (const PictureBaselines& b : baselines) {
        // The bound matches the arrays of three in PictureBaselines.
        for (int k = 0; k < 3; ++k) {
            // The row keeps the address of an element of the caller's vector, which is why the
            // loop takes b by reference: the address of a copy would dangle.
            rows.push_back({&b, k});
        }
    }
    return csv_table(columns, rows);
}

// Per picture, the expected running time of each setting for each target: a row per
// target, a column per setting (the settings are usually fewer than the targets).
std::string latex_fixed_target(const Analysis& analysis) {
    std::string out;
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        const std::vector<double>& targets = analysis.targets[p];
        std::vector<int> settings;
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const Group& group = analysis.group(p, s);
            // Emptiness is tested first, as front() on an empty vector is undefined. The first
            // target's count of runs then decides for the whole group: a setting without runs gets
            // no column.
            if (!group.targets.empty() && group.targets.front().runs > 0) {
                settings.push_back(s);
            }
        }
        // The picture gets no table at all, rather than one without rows or columns. The labels
        // count pictures, not tables, so skipping the second picture leaves tab:ert-1 and
        // tab:ert-3.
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
                // The group's targets are read by the picture's index t, so the two lists must
                // have the same order and every kept setting must hold as many targets as the
                // picture.
                const TargetResult& result = analysis.group(p, s).targets[t];
                // A running time of 31200 reached by two of three runs reads as 3.120 times ten to
                // the 4, then (2/3); a target never reached shows the infinity sign and (0/3).
                out += " & " + latex_number(result.ert) + " (" + std::to_string(result.reached) +
                       "/" + std::to_string(result.runs) + ")";
            }
            out += " \\\\\n";
        }
        out += "\\bottomrule\n\\end{tabular}\n\\end{table}\n";
    }
    return out;
}

// What the bold of the error's table marks.
static std::string best_words(const Analysis& analysis) {
    // One picture ranked by another measure is enough for the long wording, since the caption
    // covers the whole table; the short one is true only when every picture is ranked by its final
    // error.
    for (const Criterion& criterion : analysis.criteria) {
        if (criterion.kind != CriterionKind::final_error) {
            return "el mejor ajuste de cada imagen: el de menor mediana, salvo donde la página "
                   "los ordena por otra medida (las evaluaciones hasta la tolerancia cuando "
                   "la mayoría de las ejecuciones paró en ella, el menor error con el mismo "
                   "presupuesto cuando los presupuestos difieren, el PSNR cuando las "
                   "referencias son de modelos distintos).";
        }
    }
    return "la menor mediana de cada imagen.";
}

// Joins the error, lowest error and PSNR tables and then the running times of each picture. Only
// the error table is given analysis.best, so its bold agrees with the ranking used elsewhere even
// where that is not the lowest median; the other two find their own best, the PSNR table by the
// highest.
std::string latex_table(const Analysis& analysis) {
    // The percent signs make these lines LaTeX comments, so the file can be included as it is.
    return "% Tablas del estudio (necesitan \\usepackage{booktabs}): mediana y, entre\n"
           "% paréntesis, rango intercuartílico de cada ajuste en cada imagen.\n" +
           latex_tabular(analysis, &Group::error, false,
                         "Error de la última iteración (el de best.tif): mediana (rango "
                         "intercuartílico) por ajuste e imagen. En negrita, " +
                             best_words(analysis),
                         "tab:error", &analysis.best) +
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
