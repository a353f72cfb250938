// The report's tables; see report_tables.h.
#include "report_tables.h"

#include <algorithm>
#include <cmath>

#include "csv.h"
#include "number_text.h"
#include "study_options.h"
#include "study_parameters.h"

namespace {

// A number of a CSV file: %.17g, or an empty field when it is not a number.
std::string exact(double value) {
    return std::isnan(value) ? "" : exact_text(value);
}

// Ten significant digits, for derived statistics meant to be read; values that must be recovered
// bit for bit go through exact. Infinity is not filtered here, so columns that may hold it use
// interval_end or finite_text.
std::string readable(double value) {
    return std::isnan(value) ? "" : printed("%.10g", value);
}

// An end of a bootstrap interval: an ERT's may be infinite (too few resamples reached
// the target), which a file leaves empty, as no number is right there.
std::string interval_end(double value) {
    return std::isinf(value) ? "" : readable(value);
}

// A number, or an empty field when it is not finite.
std::string finite_text(double value) {
    return std::isfinite(value) ? printed("%.10g", value) : "";
}

// The columns of summary.csv for one summary: NAME_median, NAME_q1, ...
const char* const kSummaryParts[] = {"median", "q1", "q3", "mean", "sd"};

// Appends five fields in the order of kSummaryParts; changing one list without the other would
// shift values under wrong names. An empty summary still appends five, all blank, so the columns
// after it stay in place.
void add_summary(std::vector<std::string>& fields, const Summary& summary) {
    for (double value : {summary.median, summary.q1, summary.q3, summary.mean, summary.sd}) {
        fields.push_back(summary.n > 0 ? readable(value) : "");
    }
}

// A number for the LaTeX table: four significant digits, in scientific notation outside
// 0.001 .. 10000.
std::string latex_number(double value) {
    // NaN and infinity have to leave first: the logarithm below would turn them into an exponent
    // that cannot be converted to int.
    if (std::isnan(value)) {
        return "--";
    }
    if (std::isinf(value)) {
        return value > 0 ? "$\\infty$" : "$-\\infty$";
    }
    const double magnitude = std::fabs(value);
    // Zero is tested by itself because it fails the lower bound and its logarithm is minus
    // infinity. Example: 0.01234 stays 0.01234, while 12340 goes on to the scientific form.
    if (value == 0 || (magnitude >= 1e-3 && magnitude < 1e4)) {
        return printed("%.4g", value);
    }
    // The exponent comes from the magnitude and the mantissa from the signed value, so negative
    // numbers keep their sign. For 12340, log10 is about 4.09, which gives exponent 4 and mantissa
    // 1.234.
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    double mantissa = value / std::pow(10.0, exponent);
    // Three decimals would print such a mantissa as 10.000. Example: 99999 gives 9.9999 and
    // exponent 4, which becomes 0.99999 and 5, printed as 1.000 times ten to the 5.
    if (std::fabs(mantissa) >= 9.9995) {  // rounds up to 10.00
        mantissa /= 10;
        ++exponent;
    }
    // The pattern leaves the brace of the exponent open, and the text appended after it closes
    // both the brace and the math mode.
    return printed("$%.3f\\times 10^{", mantissa) + std::to_string(exponent) + "}$";
}

// Makes names usable in LaTeX text: pop_size becomes pop\_size. It works in one pass over the
// input, so the backslashes it adds are not escaped again. Bytes outside the listed characters
// pass unchanged, UTF-8 letters included.
std::string latex_escape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            // A backslash before this character would mean a line break, and before ~ or ^ an
            // accent, so these three need named commands. The empty braces end the command's name,
            // which would otherwise absorb a following letter or space.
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
// With `chosen`, the bold is its setting of each picture instead.
std::string latex_tabular(const Analysis& analysis, Summary Group::*field, bool higher_is_better,
                          const std::string& caption, const std::string& label,
                          const std::vector<int>* chosen = nullptr) {
    // The caption and label are inserted unescaped, so callers must pass valid LaTeX; setting and
    // picture names are escaped here.
    const int pictures = static_cast<int>(analysis.pictures.size());
    const int settings = static_cast<int>(analysis.settings.size());
    // -1 means that no setting has been chosen, and such a picture gets no bold cell.
    std::vector<int> best(pictures, -1);
    // The given list replaces the default, so it must have an entry per picture; a negative entry
    // marks none.
    if (chosen != nullptr) {
        best = *chosen;
    }
    // The search runs only without a given choice, which is why the loop condition tests the
    // pointer.
    for (int p = 0; chosen == nullptr && p < pictures; ++p) {
        for (int s = 0; s < settings; ++s) {
            const Summary& summary = analysis.group(p, s).*field;
            // A NaN median must not become the first candidate: comparisons with it are false, so
            // no later setting could replace it.
            if (summary.n == 0 || std::isnan(summary.median)) {
                continue;
            }
            const Summary* current = best[p] < 0 ? nullptr : &(analysis.group(p, best[p]).*field);
            // The comparison is strict, so of two equal medians the setting with the lower index
            // keeps the bold.
            if (current == nullptr || (higher_is_better ? summary.median > current->median
                                                        : summary.median < current->median)) {
                best[p] = s;
            }
        }
    }
    // The column specification has one l for the setting and one c per picture, which matches the
    // cells written below: 3 pictures give lccc.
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
            // A group without values still needs its ampersand and a placeholder, or the following
            // pictures would move one column to the left.
            if (summary.n == 0) {
                out += " & --";
                continue;
            }
            // The bracket holds the width q3 - q1, not the two quartiles as on the page. A median
            // of 0.5 with quartiles 0.4 and 0.7 gives 0.5 (0.3).
            const std::string cell =
                latex_number(summary.median) + " (" + latex_number(summary.q3 - summary.q1) + ")";
            // \textbf does not reach numbers set in math mode, such as those in scientific
            // notation, so \boldmath is added for them.
            out += best[p] == s ? " & \\textbf{\\boldmath " + cell + "}" : " & " + cell;
        }
        out += " \\\\\n";
    }
    return out + "\\bottomrule\n\\end{tabular}\n\\end{table}\n";
}

}  // namespace

// One row per record, failed ones included. Header and fields are built in separate passes and
// must follow the same order. Whether the option columns exist is decided once for the whole file,
// so the rows have equal length even when just some runs use options.
std::string runs_csv(const std::vector<StudyRecord>& records) {
    // The options' columns, and the local search's count, only where a run uses options.
    const bool with_options =
        std::any_of(records.begin(), records.end(),
                    [](const StudyRecord& record) { return !record.run.options.none(); });
    std::vector<std::string> header = {"id", "picture", "setting", "replicate", "seed"};
    // Parameter names come from the same function for the header and for the fields below, so a
    // new parameter appears in both without changes here.
    for (const std::string& name : parameter_columns()) {
        header.push_back(name);
    }
    if (with_options) {
        for (const std::string& name : option_columns()) {
            header.push_back(name);
        }
    }
    for (const char* name :
         {"status", "stop", "iterations", "evaluations", "best_error", "best_error_ever",
          "psnr_original", "ssim_original", "psnr_reference", "ssim_reference", "wall_s", "cpu_s",
          "version", "exit_status", "reason", "max_rss_kib"}) {
        header.push_back(name);
    }
    // The written operators' counts, the picture's digest and the machine, then the local
    // search's count where a run uses options.
    const int counts = with_options ? OperatorCounts::kAll : OperatorCounts::kWritten;
    for (int k = 0; k < OperatorCounts::kWritten; ++k) {
        header.push_back(OperatorCounts::name(k));
    }
    header.push_back("picture_sha256");
    header.push_back("machine");
    // Without options counts equals kWritten, so this loop adds no columns; the matching loop over
    // the fields has the same bounds.
    for (int k = OperatorCounts::kWritten; k < counts; ++k) {
        header.push_back(OperatorCounts::name(k));
    }
    std::string out = csv_line(header);
    for (const StudyRecord& record : records) {
        const PlannedRun& run = record.run;
        std::vector<std::string> fields = {run.id, run.picture, run.setting,
                                           std::to_string(run.replicate), std::to_string(run.seed)};
        for (const std::string& name : parameter_columns()) {
            fields.push_back(parameter_text(run.params, name));
        }
        // Depends on the file and not on this run: a run without options must still fill these
        // columns to keep its row aligned.
        if (with_options) {
            for (const std::string& name : option_columns()) {
                fields.push_back(option_text(run.options, name));
            }
        }
        // A failed run has no result: its fields stay empty rather than read as zeros.
        const bool ok = record.status == "ok";
        // Wraps the fields that describe a result. Status, stop, times, version, exit status,
        // reason and memory are written without it, because they also help to understand a run
        // that failed.
        auto result = [&](const std::string& text) { return ok ? text : std::string(); };
        fields.push_back(record.status);
        fields.push_back(record.stop);
        fields.push_back(result(std::to_string(record.iterations)));
        fields.push_back(result(std::to_string(record.evaluations)));
        // Errors and quality measures are written with 17 significant digits, enough to recover
        // the same double, so that an analysis based on this file starts from identical values.
        fields.push_back(result(exact(record.best_error)));
        fields.push_back(result(exact(record.best_error_ever)));
        fields.push_back(result(exact(record.psnr_original)));
        fields.push_back(result(exact(record.ssim_original)));
        fields.push_back(result(exact(record.psnr_reference)));
        fields.push_back(result(exact(record.ssim_reference)));
        fields.push_back(exact(record.wall_s));
        fields.push_back(exact(record.cpu_s));
        fields.push_back(record.version);
        fields.push_back(std::to_string(record.exit_status));
        fields.push_back(record.reason);
        fields.push_back(std::to_string(record.max_rss_kib));
        for (int k = 0; k < OperatorCounts::kWritten; ++k) {
            fields.push_back(result(std::to_string(record.counts.at(k))));
        }
        fields.push_back(run.picture_sha256);
        fields.push_back(record.machine);
        // Operators beyond the written ones come after the machine, in the place the header gave
        // them. For a failed run they are blank too.
        for (int k = OperatorCounts::kWritten; k < counts; ++k) {
            fields.push_back(result(std::to_string(record.counts.at(k))));
        }
        out += csv_line(fields);
    }
    return out;
}

// One row per group of picture and setting, 52 columns wide: 5 to identify and count, 40 for eight
// summaries of five values, 1 for the runs that reached the tolerance and 6 for interval ends.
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
    // The bootstrap intervals of three medians.
    for (const char* measure : {"error", "best_error_ever", "psnr"}) {
        header.push_back(std::string(measure) + "_median_ci_low");
        header.push_back(std::string(measure) + "_median_ci_high");
    }
    std::string out = csv_line(header);
    // The groups carry their own picture and setting indices, so the rows follow the stored order.
    // Combinations neither planned nor recorded are skipped, as on the page.
    for (const Group& group : analysis.groups) {
        if (group.planned == 0 && group.records.empty()) {
            continue;
        }
        std::vector<std::string> fields = {
            analysis.pictures[group.picture], analysis.settings[group.setting],
            std::to_string(group.planned), std::to_string(group.records.size()),
            std::to_string(group.failures)};
        // These calls must follow the header's order, which is not that of the page: time comes
        // before the lowest error. The column best_error_ever takes its values from lowest.
        add_summary(fields, group.error);
        add_summary(fields, group.psnr);
        add_summary(fields, group.ssim);
        fields.push_back(std::to_string(group.reached_tolerance));
        add_summary(fields, group.tolerance_iterations);
        add_summary(fields, group.wall);
        add_summary(fields, group.lowest);
        add_summary(fields, group.evaluations);
        add_summary(fields, group.cpu);
        // The three intervals match the measures error, best_error_ever and psnr of the header,
        // low end before high end.
        for (const Interval& ci :
             {group.error_median_ci, group.lowest_median_ci, group.psnr_median_ci}) {
            fields.push_back(interval_end(ci.low));
            fields.push_back(interval_end(ci.high));
        }
        out += csv_line(fields);
    }
    return out;
}

// One row per comparison of a setting with the best of its picture, so the best setting has no row
// of its own unless the analysis compares it.
std::string statistics_csv(const Analysis& analysis) {
    // criterion: what the settings of the picture were ranked and tested on
    // (analysis.h); measure_median: its median, empty when that is a miss of the tolerance.
    std::string out = csv_line({"picture", "setting", "best_setting", "n", "n_best", "error_median",
                                "best_error_median", "u", "p_value", "p_holm", "criterion",
                                "measure_median", "best_measure_median", "a12"});
    for (const Comparison& c : analysis.comparisons) {
        const Group& group = analysis.group(c.picture, c.setting);
        const Group& best = analysis.group(c.picture, c.best);
        // The criterion belongs to the picture, so both sides of a row are read with the same
        // kind. The error medians are written whatever the criterion, so where another measure
        // decides, the best setting can show the higher error.
        const CriterionKind kind = analysis.criteria[c.picture].kind;
        out += csv_line(
            {analysis.pictures[c.picture], analysis.settings[c.setting], analysis.settings[c.best],
             std::to_string(group.error.n), std::to_string(best.error.n),
             readable(group.error.median), readable(best.error.median), readable(c.test.statistic),
             readable(c.test.p_value), readable(c.p_holm), criterion_key(kind),
             finite_text(measured_value(kind, group.measure.median)),
             finite_text(measured_value(kind, best.measure.median)), readable(c.test.a12)});
    }
    return out;
}

// The test yields one result for the study but a rank per setting, so the values of the test
// repeat in each row and just the name and rank change.
std::string friedman_csv(const Analysis& analysis) {
    // p_value: exact where the enumeration was done (method "exact"), the chi-square
    // approximation otherwise; smallest_p: the least any outcome could give (exact only).
    std::string out = csv_line({"setting", "average_rank", "pictures", "statistic", "p_value",
                                "method", "chi_square_p", "smallest_p"});
    // A study that does not allow the test gives a file with its header alone, which readers can
    // load as an empty table.
    if (!analysis.friedman) {
        return out;
    }
    const FriedmanTest& f = *analysis.friedman;
    for (std::size_t s = 0; s < analysis.settings.size(); ++s) {
        out += csv_line({analysis.settings[s], readable(f.average_ranks[s]),
                         std::to_string(analysis.friedman_blocks), readable(f.statistic),
                         readable(f.p_value), f.exact ? "exact" : "chi-square",
                         readable(f.chi_square_p), readable(f.smallest_p)});
    }
    return out;
}

// One row per pair of settings, with two tests side by side: the difference of mean ranks against
// the critical difference, and a Wilcoxon test with its Holm-adjusted p. Without these tests the
// file holds just its header.
std::string post_hoc_csv(const Analysis& analysis) {
    std::string out = csv_line({"setting", "other_setting", "pictures", "rank_difference",
                                "critical_difference", "nemenyi_p", "wilcoxon_statistic",
                                "wilcoxon_p", "wilcoxon_method", "wilcoxon_holm"});
    if (!analysis.post_hoc) {
        return out;
    }
    const PostHocTests& tests = *analysis.post_hoc;
    for (const PairComparison& pair : tests.pairs) {
        // The number of pictures and the critical difference belong to the whole set of pairs and
        // are repeated, so that a row can be read alone. A pair is notable in the Nemenyi sense
        // when its rank difference exceeds the critical one.
        out += csv_line({analysis.settings[pair.first], analysis.settings[pair.second],
                         std::to_string(tests.blocks), readable(pair.rank_difference),
                         readable(tests.critical_difference), readable(pair.nemenyi_p),
                         readable(pair.wilcoxon.statistic), readable(pair.wilcoxon.p_value),
                         pair.wilcoxon.exact ? "exact" : "normal", readable(pair.wilcoxon_holm)});
    }
    return out;
}

// The long form of the page's tables: one row per picture, setting and target. Groups without
// targets add no rows.
std::string fixed_target_csv(const Analysis& analysis) {
    std::string out =
        csv_line({"picture", "setting", "target", "target_source", "runs", "reached",
                  "ert_evaluations", "median_evaluations", "ert_ci_low", "ert_ci_high"});
    for (const Group& group : analysis.groups) {
        for (std::size_t i = 0; i < group.targets.size(); ++i) {
            const TargetResult& t = group.targets[i];
            // ert_ci may be shorter than the list of targets, or empty. The bound is checked so
            // that a target without an interval gets a default one instead of a read past the end.
            const Interval ci = i < group.ert_ci.size() ? group.ert_ci[i] : Interval{};
            // The target is written exactly so that it can be matched against other data. An
            // infinite ERT becomes an empty field; the reached column, at 0, tells why.
            out += csv_line({analysis.pictures[group.picture], analysis.settings[group.setting],
                             exact(t.target), analysis.study_targets ? "study" : "automatic",
                             std::to_string(t.runs), std::to_string(t.reached),
                             std::isinf(t.ert) ? "" : readable(t.ert),
                             readable(t.median_evaluations), interval_end(ci.low),
                             interval_end(ci.high)});
        }
    }
    return out;
}

// Each entry gives three rows, one per baseline, with k selecting the same baseline in the keys,
// the summaries and the count of identical pictures. The model label is found through the entry's
// own index, as it is not a property of the picture alone.
std::string baselines_csv(const Analysis& analysis,
                          const std::vector<PictureBaselines>& baselines) {
    std::vector<std::string> header = {"picture", "baseline", "references"};
    for (const char* measure : {"psnr", "ssim", "error_reference", "error_original"}) {
        for (const char* part : kSummaryParts) {
            header.push_back(std::string(measure) + "_" + part);
        }
    }
    header.push_back("reference_model");
    header.push_back("identical_to_original");
    std::string out = csv_line(header);
    for (const PictureBaselines& b : baselines) {
        for (int k = 0; k < 3; ++k) {
            std::vector<std::string> fields = {analysis.pictures[b.picture], kBaselineKeys[k],
                                               std::to_string(b.references)};
            // The order of these four summaries repeats that of the measures in the header; here
            // the SSIM comes before the errors.
            add_summary(fields, b.psnr[k]);  // without the pictures identical to the original
            add_summary(fields, b.ssim[k]);
            add_summary(fields, b.error_reference[k]);
            add_summary(fields, b.error_original[k]);
            fields.push_back(analysis.model_labels[b.model]);
            fields.push_back(std::to_string(b.identical[k]));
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
        // The columns are chosen per picture, so tables of one study may differ in width. Settings
        // without runs are dropped here, before the column specification is written, since its
        // length depends on them.
        std::vector<int> settings;
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const Group& group = analysis.group(p, s);
            if (!group.targets.empty() && group.targets.front().runs > 0) {
                settings.push_back(s);
            }
        }
        if (targets.empty() || settings.empty()) {
            continue;
        }
        // Each table begins with a line break, which sets it apart from the text before it, so
        // latex_table adds none. The label uses the picture's position: if the second of three
        // pictures has no targets, the labels are tab:ert-1 and tab:ert-3.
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
                // Indexing by t needs each listed group to hold one result per target of the
                // picture, in the same order; the filter above checks just that the list is not
                // empty. A target reached by none of 5 runs prints the infinity sign and (0/5).
                const TargetResult& result = analysis.group(p, s).targets[t];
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
    // One picture ranked by another measure is enough to change the wording, because the caption
    // covers the whole table. The shorter text holds when the pictures all use the final error.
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

// Joins the error, lowest error and PSNR tables with those of the targets. The error table is
// given analysis.best, so its bold agrees with the page even where another criterion decided; the
// next two find their own best median, the lowest and the highest.
std::string latex_table(const Analysis& analysis) {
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
