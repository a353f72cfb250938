// Writing a study's report; see report.h.
#include "reporting/report.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "analysis/all_pictures.h"
#include "analysis/analysis.h"
#include "running/execute.h"
#include "image/atomic_file.h"
#include "reporting/ioh_data_sets.h"
#include "reporting/picture_grid.h"
#include "reporting/plots.h"
#include "records/provenance.h"
#include "reporting/report_baselines.h"
#include "reporting/report_page.h"
#include "reporting/report_tables.h"
#include "text/spanish_messages.h"

namespace {

// Returns false instead of stopping when a file cannot be written, so the callers can go on with
// the rest of the report and only remember that something is missing. The message on `err` names
// the path and the system's reason.
bool write_text(const std::string& path, const std::string& content, std::ostream& err) {
    if (write_file_atomically(path, content)) {
        return true;
    }
    err << "tarnix-study: no se pudo escribir " << path << ": " << spanish_errno(errno) << "\n";
    return false;
}

// The tables; false when one could not be written (said on `err`).
bool write_tables(const StudyData& data, const Analysis& analysis, std::ostream& err) {
    const std::string& dir = data.dir;
    bool written = write_text(dir + "/runs.csv", runs_csv(data.records), err);
    // `&=` does not short-circuit as `&&` would: after one failed file the remaining tables are
    // still written, and a single failure is enough to make the result false.
    written &= write_text(dir + "/summary.csv", summary_csv(analysis), err);
    written &= write_text(dir + "/statistics.csv", statistics_csv(analysis), err);
    written &= write_text(dir + "/friedman.csv", friedman_csv(analysis), err);
    written &= write_text(dir + "/post_hoc.csv", post_hoc_csv(analysis), err);
    written &= write_text(dir + "/table.tex", latex_table(analysis), err);
    written &= write_text(dir + "/fixed_target.csv", fixed_target_csv(analysis), err);
    return written;
}

// What the page shows beside the tables: IOHanalyzer's folder, the baselines, the plots
// (those over all pictures first), the all-pictures distribution of running times
// (ecdf_all.csv, ecdf_area.csv) and the pictures. What went wrong is in `errors`; false
// when a table could not be written (said on `err`).
bool write_figures(const StudyData& data, const Analysis& analysis, const ReportOptions& options,
                   std::ostream& out, std::ostream& err, PageContent& page,
                   std::vector<std::string>& errors) {
    const std::string& dir = data.dir;
    bool written = true;
    page.problems = data.problems;
    write_ioh_folder(dir + "/ioh", ioh_data_sets(data, analysis, errors), errors);
    if (options.pictures) {
        // This executes runs again, so it goes with the pictures option. Without it page.baselines
        // stays empty, and the page then shows no baseline rows and no link to baselines.csv.
        page.baselines = compute_baselines(data, analysis, errors);
        written = write_text(dir + "/baselines.csv", baselines_csv(analysis, page.baselines), err);
    }
    page.plots = write_plot_sources(data, analysis, errors);
    // The distribution has to be ready here: the two tables below, the plots over all pictures and
    // the page's own section read this one result.
    page.all_pictures = all_pictures_ecdf(analysis);
    written &= write_text(dir + "/ecdf_all.csv", ecdf_all_csv(analysis, page.all_pictures), err);
    written &= write_text(dir + "/ecdf_area.csv", ecdf_area_csv(analysis, page.all_pictures), err);
    std::vector<Plot> all_pictures_plots =
        write_all_pictures_plots(data, analysis, page.all_pictures, errors);
    // Joined to the other plots before drawing, so one call to draw_plots handles them together
    // and its `drawn` marks land in the list the page reads.
    page.plots.insert(page.plots.begin(), all_pictures_plots.begin(), all_pictures_plots.end());
    page.plots_note = draw_plots(dir, options.gnuplot, page.plots, errors);
    if (options.pictures) {
        page.pictures = write_picture_grid(data, analysis, out, errors);
    }
    return written;
}

}  // namespace

int write_report(const std::string& dir, const ReportOptions& options, std::ostream& out,
                 std::ostream& err) {
    std::string error;
    std::optional<StudyData> data = load_study_folder(dir, error);
    if (!data) {
        err << "tarnix-study: " << error << "\n";
        return 1;
    }
    // Runs of a picture that has changed since are never pooled with new ones.
    std::set<std::string> checked;
    // Compares the hash each planned run recorded with the picture's hash now. A mismatch returns
    // before the analysis, so no file of the report is touched.
    for (const PlannedRun& run : data->plan) {
        // A path already seen is skipped, so its file is hashed once: 3 settings with 10
        // replicates plan 30 runs of a picture but cost one hash.
        if (!checked.insert(run.picture_path).second) {
            continue;
        }
        const std::string why = changed_picture_message(run.picture_path, run.picture_sha256,
                                                        picture_sha256(run.picture_path));
        if (!why.empty()) {
            err << "tarnix-study: " << why << "\n";
            return 1;
        }
    }
    const Analysis analysis = analyze(*data, options.bootstrap);
    const std::string state = state_message(analysis);
    if (!state.empty()) {
        out << "Aviso: " << state << "\n";
    }
    // Unreadable records are only told here. They do not clear `complete`, so by themselves they
    // do not turn the exit status into 1.
    for (const std::string& problem : data->problems) {
        err << "tarnix-study: no se pudo leer " << problem << "\n";
    }
    bool complete = write_tables(*data, analysis, err);
    PageContent page;
    page.version = study_version();
    std::vector<std::string> errors;
    complete &= write_figures(*data, analysis, options, out, err, page, errors);
    for (const std::string& message : errors) {
        err << "tarnix-study: " << message << "\n";
    }
    // Messages in `errors` make the report incomplete even when the tables were written, as with a
    // plot that gnuplot could not draw.
    complete &= errors.empty();
    // The page goes last because it shows what the earlier steps filled in: the plots marked as
    // drawn, the note about gnuplot, the baselines and the pictures. An incomplete report still
    // gets its page.
    const bool page_written =
        write_text(dir + "/report.html", report_page(*data, analysis, page), err);
    complete &= page_written;
    if (!page_written) {
        err << "tarnix-study: no se escribió el informe\n";
        return 1;
    }
    out << "Informe escrito en " << (std::filesystem::path(dir) / "report.html").string() << " ("
        << analysis.recorded << " de " << analysis.planned << " ejecuciones con registro";
    if (analysis.failed > 0) {
        out << ", " << analysis.failed << (analysis.failed == 1 ? " fallida" : " fallidas");
    }
    out << ")\n";
    if (!complete) {
        err << "tarnix-study: el informe está incompleto (véanse los mensajes anteriores)\n";
    }
    return complete ? 0 : 1;
}
