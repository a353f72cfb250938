// The report's page; see report_page.h.
#include "reporting/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>

#include "text/number_text.h"
#include "report/html.h"
#include "text/table_columns.h"

namespace {

// Put inside the page's own <style>, so report.html needs no stylesheet beside it. The class names
// are those the section functions write into their tags, and renaming one means changing both
// places. `.range` is a block, which is what puts quartiles and intervals on a line below the main
// value of a cell.
const char kStyle[] =
    R"(body { font-family: sans-serif; margin: 1.5em auto; padding: 0 1em; max-width: 86em; color: #222; }
h1 { font-size: 1.6em; }
h2 { border-bottom: 1px solid #bbb; margin-top: 2em; }
.state { padding: 0.6em 1em; border-radius: 4px; }
.state.warning { background: #fff3cd; border: 1px solid #e0b400; }
.state.ok { background: #e6f4ea; border: 1px solid #5a9; }
table { border-collapse: collapse; margin: 0.5em 0 1em; }
th, td { padding: 0.25em 0.55em; border-bottom: 1px solid #ddd; text-align: right; }
td { white-space: nowrap; }
.range { display: block; color: #555; font-size: 0.85em; }
th { border-bottom: 2px solid #888; }
th:first-child, td:first-child { text-align: left; }
tr.best td { font-weight: bold; }
tr.baseline td { color: #555; font-style: italic; background: #f6f6f6; }
tr.model td { font-weight: bold; background: #eef; }
.wide { overflow-x: auto; }
.plots { display: grid; grid-template-columns: repeat(auto-fill, minmax(30em, 1fr)); gap: 1.5em; }
.pictures { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; }
figure.plot img { width: 100%; }
figure.picture { width: 12em; }
figure.picture img { width: 12em; image-rendering: pixelated; }
figcaption { font-size: 0.9em; }
.note { color: #555; }
)";

// Only NaN, a value that does not exist, becomes a dash. Infinity goes on to the pattern, so
// callers that can meet it (interval_text, measure_text, the ERT cells) replace it before they get
// here. The pattern must take exactly one double.
std::string format(const char* pattern, double value) {
    return std::isnan(value) ? "—" : printed(pattern, value);
}

// "median (q1–q3)" of a summary, or a dash.
std::string median_range(const Summary& summary, const char* pattern) {
    // A summary of no values has nothing to print, whatever its median and quartiles hold, so the
    // count decides.
    if (summary.n == 0) {
        return "—";
    }
    return format(pattern, summary.median) + " <span class=\"range\">(" +
           format(pattern, summary.q1) + "–" + format(pattern, summary.q3) + ")</span>";
}

// A bootstrap interval as "a–b" (∞ for an infinite end), or a dash.
std::string interval_text(const Interval& ci, const char* pattern) {
    // NaN stands for no interval, while an infinite end is a real result and is printed: an ERT
    // interval from 1200 to infinity reads "1.2e+03–∞" with the pattern "%.3g".
    if (std::isnan(ci.low) || std::isnan(ci.high)) {
        return "—";
    }
    auto end = [&](double v) { return std::isinf(v) ? std::string("∞") : format(pattern, v); };
    return end(ci.low) + "–" + end(ci.high);
}

// The median's cell with its interval under the quartiles.
std::string median_with_interval(const Summary& summary, const Interval& ci, const char* pattern) {
    std::string out = median_range(summary, pattern);
    // The interval is added only when there is one, so an analysis made without bootstrap shows
    // the quartiles alone and not an empty "IC:" in each cell.
    if (summary.n > 0 && !std::isnan(ci.low)) {
        out += " <span class=\"range\">IC: " + interval_text(ci, pattern) + "</span>";
    }
    return out;
}

// The singular is for exactly one; zero takes the plural, as in "0 ejecuciones".
std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `text` is taken as HTML and goes in as it is, because many cells carry a <span>. Text that comes
// from the study, such as the names of settings or pictures and the reasons of failures, has to go
// through text_cell instead.
std::string cell(const std::string& text) {
    return "<td>" + text + "</td>";
}
std::string text_cell(const std::string& text) {
    return cell(html_escape(text));
}

// The heading row of a page's table.
template <typename Row>
std::string header_row(const Columns<Row>& columns) {
    // The headers are inserted without escaping, so the text given to a column as its header must
    // already be valid HTML.
    std::string out = "<tr>";
    for (const std::string& header : column_headers(columns)) {
        out += "<th>" + header + "</th>";
    }
    return out + "</tr>\n";
}

// The row of `row` after `open` (its <tr>, which may carry a class): a column's text is
// its whole cell, <td> and all.
template <typename Row>
std::string table_row(const Columns<Row>& columns, const Row& row,
                      const std::string& open = "<tr>") {
    std::string out = open;
    // The loop variable hides the function cell() here. Nothing is wrapped, since each text
    // already brings its <td>; a column that returned bare text would break the row.
    for (const std::string& cell : column_texts(columns, row)) {
        out += cell;
    }
    return out + "</tr>\n";
}

// The two halves need different treatment: the file name is encoded as a URL for the attribute,
// and the visible text is escaped as HTML. Paths are relative to the study's folder, where
// report.html is written, so the folder can be moved with its links intact.
std::string link(const std::string& file, const std::string& text) {
    return "<a href=\"" + url_encode_path(file) + "\">" + html_escape(text) + "</a>";
}

// An empty state_message is what says the study is complete, the same test write_report uses for
// its notice on the console. The list of unreadable records is added under either state.
std::string state_section(const Analysis& analysis, const PageContent& content) {
    std::string message = state_message(analysis);
    std::string out;
    if (message.empty()) {
        out = "<p class=\"state ok\" id=\"estado\">Estudio completo: " +
              std::to_string(analysis.planned) +
              " ejecuciones planificadas, todas terminadas.</p>\n";
    } else {
        out = "<p class=\"state warning\" id=\"estado\">" + html_escape(message) + "</p>\n";
    }
    if (!content.problems.empty()) {
        out +=
            "<p class=\"state warning\">Registros que no se pudieron leer (cuentan como "
            "pendientes):</p>\n<ul>\n";
        for (const std::string& problem : content.problems) {
            out += "<li>" + html_escape(problem) + "</li>\n";
        }
        out += "</ul>\n";
    }
    return out;
}

// The PSNR of a baseline: a picture identical to the original has none (it would be
// infinite), and says so.
std::string baseline_psnr(const PictureBaselines& b, int k) {
    // Looked at before the summary because with all references identical no PSNR was kept, and
    // median_range would give a dash that hides the reason. With 2 identical of 10, the text is
    // instead the median of the other 8 followed by "(sin 2 idénticas a la original)".
    if (b.identical[k] == b.references) {
        return b.references == 1 ? "idéntica a la original" : "idénticas a la original";
    }
    std::string text = median_range(b.psnr[k], "%.2f");
    if (b.identical[k] > 0) {
        text += " <span class=\"range\">(sin " + std::to_string(b.identical[k]) +
                (b.identical[k] == 1 ? " idéntica" : " idénticas") + " a la original)</span>";
    }
    return text;
}

// A row of the summary: a setting's (`group`), or a baseline's (`baselines` and the
// `kind` of kBaselineNames).
struct SummaryRow {
    // Exactly one of the two pointers is set. The cells test `group` first and otherwise follow
    // `baselines` without a check, so a row with neither would crash. The pointers own nothing:
    // they refer into the Analysis and the PageContent, which outlive the row.
    const Group* group = nullptr;
    const PictureBaselines* baselines = nullptr;
    int kind = 0;
};

// A column of the summary: its cell in a setting's row, and in a baseline's ("—" where a
// baseline has no value).
Column<SummaryRow> summary_column(
    std::string header, std::function<std::string(const Group&)> setting_cell,
    std::function<std::string(const PictureBaselines&, int)> baseline_cell = {}) {
    // Both functions are moved into the column's own lambda, so the returned column does not
    // depend on this call's parameters.
    return {std::move(header), [setting_cell = std::move(setting_cell),
                                baseline_cell = std::move(baseline_cell)](const SummaryRow& row) {
                if (row.group != nullptr) {
                    return setting_cell(*row.group);
                }
                // A column made without a baseline cell holds an empty function, which tests false
                // and gives the dash. This is how the columns that have no meaning for a baseline,
                // such as the clock or the evaluations, still fill their place in its row.
                return baseline_cell ? baseline_cell(*row.baselines, row.kind) : cell("—");
            }};
}

// The summary's columns: medians and quartiles of a setting's finished runs.
Columns<SummaryRow> summary_columns(const Analysis& analysis) {
    using B = PictureBaselines;
    // The first column keeps a reference to `analysis`, so the columns must not outlive it. The
    // order of this list is the order of the table, for headings and cells alike.
    return {
        summary_column(
            "Ajuste",
            [&analysis](const Group& g) { return text_cell(analysis.settings[g.setting]); },
            [](const B&, int k) { return text_cell(kBaselineNames[k]); }),
        // Runs with a record of those planned, and the failed among them.
        summary_column("Ejecuciones",
                       [](const Group& g) {
                           // Records over planned runs, with the failures counted among the
                           // records: "9 de 10 (1 fallida)" means nine records, one of them
                           // failed, and one run still without a record.
                           std::string runs = std::to_string(g.records.size()) + " de " +
                                              std::to_string(g.planned);
                           if (g.failures > 0) {
                               runs += " <span class=\"range\">(" + std::to_string(g.failures) +
                                       (g.failures == 1 ? " fallida" : " fallidas") + ")</span>";
                           }
                           return cell(runs);
                       }),
        summary_column(
            "Error de la última iteración",
            [](const Group& g) {
                // The baselines' cell in this column is their error against the reference, not
                // against the original, because that is what a run's candidates are measured by.
                // Only so can the rows be compared.
                return cell(median_with_interval(g.error, g.error_median_ci, "%.4g"));
            },
            [](const B& b, int k) { return cell(median_range(b.error_reference[k], "%.4g")); }),
        summary_column("Menor error alcanzado",
                       [](const Group& g) {
                           // Baselines get a dash here: they have no iterations from which a
                           // lowest error could be taken.
                           return cell(median_with_interval(g.lowest, g.lowest_median_ci, "%.4g"));
                       }),
        summary_column(
            "PSNR (dB)",
            [](const Group& g) {
                return cell(median_with_interval(g.psnr, g.psnr_median_ci, "%.2f"));
            },
            [](const B& b, int k) { return cell(baseline_psnr(b, k)); }),
        summary_column(
            "SSIM", [](const Group& g) { return cell(median_range(g.ssim, "%.4f")); },
            [](const B& b, int k) { return cell(median_range(b.ssim[k], "%.4f")); }),
        // How many reached the tolerance, and in how many iterations.
        summary_column("Iteraciones hasta la tolerancia",
                       [](const Group& g) {
                           // The total is the finished runs, not the planned ones, and the median
                           // covers only the runs that reached the tolerance. So "7 de 10: 120"
                           // says that seven of ten finished runs got there, and that the median
                           // of those seven is 120 iterations.
                           std::string tolerance = std::to_string(g.reached_tolerance) + " de " +
                                                   std::to_string(g.finished.size());
                           if (g.reached_tolerance > 0) {
                               tolerance += ": " + median_range(g.tolerance_iterations, "%.0f");
                           }
                           return cell(tolerance);
                       }),
        summary_column("Evaluaciones",
                       [](const Group& g) { return cell(median_range(g.evaluations, "%.3g")); }),
        summary_column("Reloj (s)",
                       [](const Group& g) { return cell(median_range(g.wall, "%.3g")); }),
        summary_column("CPU (s)", [](const Group& g) { return cell(median_range(g.cpu, "%.3g")); }),
    };
}

// First the explanations, each optional one only when the tables below contain what it explains,
// then one table per picture with the settings grouped by model of reference and their baselines
// under each group.
std::string summary_section(const Analysis& analysis, const PageContent& content) {
    std::string out =
        "<h2 id=\"resumen\">Resumen por imagen y ajuste</h2>\n"
        "<p>Mediana y, entre paréntesis, primer y tercer cuartil de las ejecuciones "
        "terminadas (Ejecuciones: con registro de las planificadas). <em>Error de la última "
        "iteración</em>: el del mejor candidato de la "
        "última iteración, la imagen de best.tif; <em>menor error alcanzado</em>: el más bajo "
        "de cualquier iteración, donde acaba la curva de convergencia (el mejor candidato no "
        "está protegido de los cruces y mutaciones). El PSNR (dB) y el SSIM miden la imagen "
        "de best.tif frente a la original. Una evaluación es el cálculo del error de un "
        "candidato: pop_size por iteración, la primera población incluida. Reloj y CPU: "
        "tiempo por ejecución, en segundos. En negrita, el ajuste de menor mediana del error "
        "de la última iteración, salvo donde un aviso bajo la tabla dice que se ordenan por "
        "otra medida.</p>\n";
    // Zero resamples means no intervals were computed, so the paragraph about them is left out.
    // The confidence is kept as a fraction and printed as a percentage: 0.95 gives "95 %".
    if (analysis.bootstrap.resamples > 0) {
        out += "<p>IC: intervalo de confianza del " +
               format("%.0f", 100 * analysis.bootstrap.confidence) +
               " % de la mediana, por bootstrap de percentiles (" +
               std::to_string(analysis.bootstrap.resamples) +
               " remuestreos de las ejecuciones, semilla " +
               std::to_string(analysis.bootstrap.seed) +
               "): con pocas ejecuciones es ancho, y dos ajustes cuyos intervalos se solapan "
               "pueden no diferir.</p>\n";
    }
    if (!content.baselines.empty()) {
        out +=
            "<p>En cursiva, las referencias de comparación: la referencia misma (la imagen "
            "degradada de la que parte cada ejecución) y dos filtros sencillos de ella, su "
            "mediana de 3×3 y un desenfoque gaussiano de σ = 1, "
            "medidos como la mejor imagen de una ejecución: PSNR y SSIM frente a la original "
            "y, como error, el del algoritmo frente a la referencia. Un ajuste que no las "
            "supera no ha restaurado nada que un filtro no haga.</p>\n";
    }
    out +=
        "<p>Tiempo total de las ejecuciones con registro: " + format("%.1f", analysis.wall_total) +
        " s de reloj, " + format("%.1f", analysis.cpu_total) + " s de CPU.</p>\n";
    // One set of columns serves all the pictures, because a cell reads what it needs from the row
    // it is given and not from the picture.
    const Columns<SummaryRow> columns = summary_columns(analysis);
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        out += "<h3>" + html_escape(analysis.pictures[p]) +
               "</h3>\n<div class=\"wide\"><table class=\"summary\">\n" + header_row(columns);
        // Each setting beside the baselines of its own model of reference; the models
        // are named when the picture's settings have more than one.
        std::vector<std::vector<int>> by_model(analysis.models.size());
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            // Settings neither planned nor recorded for this picture get no row; the grid of
            // pictures and settings need not be full.
            const Group& group = analysis.group(p, s);
            if (group.planned > 0 || !group.records.empty()) {
                // The position of the setting's model in analysis.models is its index in by_model.
                // This relies on that list holding the model of every setting: a missing one would
                // give an index past the end.
                const auto model = std::find(analysis.models.begin(), analysis.models.end(),
                                             analysis.setting_models[s]);
                by_model[model - analysis.models.begin()].push_back(s);
            }
        }
        // Counts the models with at least one setting in this picture, not the models of the whole
        // study. With a single one the extra heading rows would say nothing, so they are left out.
        const bool several = std::count_if(by_model.begin(), by_model.end(),
                                           [](const auto& m) { return !m.empty(); }) > 1;
        for (std::size_t m = 0; m < by_model.size(); ++m) {
            if (by_model[m].empty()) {
                continue;
            }
            if (several) {
                // The heading spans the whole table by the number of columns, so adding a column
                // to summary_columns needs no change here.
                out += "<tr class=\"model\"><td colspan=\"" + std::to_string(columns.size()) +
                       "\">Referencias de " + html_escape(analysis.model_labels[m]) +
                       "</td></tr>\n";
            }
            for (int s : by_model[m]) {
                // best[p] is an index in analysis.settings, the same numbering as `s`. It is
                // negative when the picture has no finished runs, and then no row is bold.
                out += table_row(columns, SummaryRow{&analysis.group(p, s)},
                                 analysis.best[p] == s ? "<tr class=\"best\">" : "<tr>");
            }
            // The baselines below the settings they are measured with.
            for (const PictureBaselines& b : content.baselines) {
                // The picture and model tests are part of the loop's condition, so baselines of
                // another picture or model give no rows, and a matching one gives three, one per
                // kind.
                for (int k = 0; b.picture == p && b.model == static_cast<int>(m) && k < 3; ++k) {
                    out +=
                        table_row(columns, SummaryRow{nullptr, &b, k}, "<tr class=\"baseline\">");
                }
            }
        }
        out += "</table></div>\n";
        for (const PictureBaselines& b : content.baselines) {
            if (b.picture == p) {
                // The note tells how many references are behind the baseline rows. The model is
                // named only when the table has several, since then there is one note for each.
                // Index 0 of error_original is the reference itself, before any filter.
                out += "<p class=\"note\">Referencias de comparación" +
                       (several ? " (" + html_escape(analysis.model_labels[b.model]) + ")"
                                : std::string()) +
                       " sobre las referencias de " +
                       count(b.references, "ejecución", "ejecuciones") +
                       " (cada ejecución tiene la suya, según su semilla). Error de la referencia "
                       "frente a la original, en la escala del algoritmo: " +
                       format("%.4g", b.error_original[0].median) + ".</p>\n";
            }
        }
        // Empty when the picture's settings are ordered by the usual measure; otherwise it is the
        // notice the introduction promises below the table.
        const std::string criterion = criterion_text(analysis.criteria[p]);
        if (!criterion.empty()) {
            out += "<p class=\"state warning criterion\">" + html_escape(criterion) + "</p>\n";
        }
    }
    return out;
}

// One table per picture, with a column per target error and a row per setting. The introduction
// says where the targets come from, depending on whether the study file gave them.
std::string fixed_target_section(const Analysis& analysis) {
    std::string out =
        "<h2 id=\"objetivos\">Evaluaciones hasta un error objetivo</h2>\n"
        "<p>Por cada error objetivo, las ejecuciones que lo alcanzaron (su menor error llegó "
        "a él o por debajo), el tiempo de ejecución esperado (ERT: las evaluaciones de todas "
        "las ejecuciones, hasta el objetivo las que lo alcanzaron y enteras las demás, "
        "divididas entre las que lo alcanzaron; ∞ si ninguna) y, entre paréntesis, la mediana "
        "de las evaluaciones de las que lo alcanzaron; debajo, el intervalo de confianza "
        "bootstrap del ERT (∞ arriba cuando algún remuestreo no alcanzó el objetivo). " +
        std::string(analysis.study_targets
                        ? "Objetivos del archivo del estudio (targets)."
                        : "Objetivos espaciados logarítmicamente entre el peor y el mejor menor "
                          "error alcanzado de cada imagen; el archivo del estudio puede dar "
                          "los suyos con targets = [...].") +
        " Datos en " + link("fixed_target.csv", "fixed_target.csv") +
        "; las trayectorias, en el formato de IOHanalyzer, en " + link("ioh", "ioh/") +
        " (cárguese esa carpeta).</p>\n";
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        // Each picture has its own targets, so the headings are built anew for each table. A
        // picture without targets gets neither heading nor table.
        const std::vector<double>& targets = analysis.targets[p];
        if (targets.empty()) {
            continue;
        }
        out += "<h3>" + html_escape(analysis.pictures[p]) +
               "</h3>\n<div class=\"wide\"><table class=\"fixed-target\">\n<tr><th>Ajuste</th>";
        for (double target : targets) {
            out += "<th>" + format("%.4g", target) + "</th>";
        }
        out += "</tr>\n";
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const Group& group = analysis.group(p, s);
            // The runs behind the first target tell whether the setting has any in this picture.
            // The emptiness test must come first, as front() of an empty vector is undefined.
            if (group.targets.empty() || group.targets.front().runs == 0) {
                continue;
            }
            out += "<tr>" + text_cell(analysis.settings[s]);
            for (std::size_t i = 0; i < group.targets.size(); ++i) {
                const TargetResult& t = group.targets[i];
                std::string interval;
                // ert_ci is matched to the targets by position but may be shorter, or empty when
                // no bootstrap was done, hence the check of the index before the value is read.
                if (i < group.ert_ci.size() && !std::isnan(group.ert_ci[i].low)) {
                    interval =
                        " <span class=\"range\">IC: " + interval_text(group.ert_ci[i], "%.3g") +
                        "</span>";
                }
                // For example, if two runs reach the target after 100 and 200 evaluations and a
                // third spends 600 without reaching it, the ERT is (100 + 200 + 600) / 2 = 450,
                // and the cell reads "450 2/3 (150)", where 150 is the median of the two that
                // reached it. With none reaching it the ERT is infinite and shown as ∞.
                out += cell((std::isinf(t.ert) ? std::string("∞") : format("%.3g", t.ert)) + " " +
                            std::to_string(t.reached) + "/" + std::to_string(t.runs) +
                            " <span class=\"range\">(" + format("%.3g", t.median_evaluations) +
                            ")</span>" + interval);
            }
            out += "</tr>\n";
        }
        out += "</table></div>\n";
    }
    return out;
}

// Every pair of settings after Friedman, and whether the pictures are enough to tell.
std::string post_hoc_section(const Analysis& analysis, const PostHocTests& tests) {
    // The number of settings gives both the count in the text and, less one, the largest
    // difference two average ranks can have.
    const std::size_t k = analysis.settings.size();
    std::string out =
        "<h3>Entre imágenes: todos los pares de ajustes</h3>\n"
        "<p>Prueba de Nemenyi sobre los rangos medios: dos ajustes difieren con α = 0.05 "
        "cuando sus rangos medios se separan en la diferencia crítica o más, CD = " +
        format("%.3f", tests.critical_difference) +
        " (q<sub>α</sub> = " + format("%.3f", tests.q_alpha) + ", " + std::to_string(k) +
        " ajustes, " + std::to_string(tests.blocks) +
        " imágenes); véase el diagrama de diferencia crítica entre los gráficos. Junto a "
        "ella, la prueba de rangos con signo de Wilcoxon de cada par sobre las mismas medianas "
        "de cada imagen, con "
        "los valores p ajustados por el método de Holm entre todos los pares. Datos en " +
        link("post_hoc.csv", "post_hoc.csv") + ".</p>\n";
    // Average ranks lie between 1 and k, so they differ by at most k − 1: with 3 settings, by 2. A
    // critical difference of 2 or more can then separate a pair in hardly any case worth
    // reporting, so the page warns and says how many pictures would be enough.
    if (!tests.informative) {
        out += "<p class=\"state warning\" id=\"cd-aviso\">Con " + std::to_string(tests.blocks) +
               " imágenes la diferencia crítica (" + format("%.3f", tests.critical_difference) +
               ") no es menor que la mayor diferencia posible entre rangos medios (" +
               std::to_string(k - 1) +
               "): la prueba de Nemenyi no puede separar ningún par y el diagrama de diferencia "
               "crítica no informa. Hacen falta al menos " +
               std::to_string(tests.blocks_needed) + " imágenes.</p>\n";
    }
    // The smallest two-sided p of the signed-rank test over n pictures is 2 / 2^n, when all
    // differences have the same sign: 0.0625 with 5 pictures and 0.03125 with 6. That is where the
    // 6 in the message comes from.
    if (tests.smallest_wilcoxon_p > 0.05) {
        out += "<p class=\"state warning\" id=\"wilcoxon-aviso\">Con " +
               std::to_string(tests.blocks) +
               " imágenes la prueba de rangos con signo no puede dar p por debajo de 0.05 (la "
               "menor posible es " +
               format("%.4g", tests.smallest_wilcoxon_p) + "): hacen falta al menos 6.</p>\n";
    }
    using P = PairComparison;
    // `first` and `second` of a pair are indexes in analysis.settings. The lambdas that look names
    // up hold a reference to `analysis`, which lasts longer than this local table.
    const Columns<P> columns = {
        {"Ajuste", [&analysis](const P& pair) { return text_cell(analysis.settings[pair.first]); }},
        {"Frente a",
         [&analysis](const P& pair) { return text_cell(analysis.settings[pair.second]); }},
        {"Diferencia de rangos medios",
         [](const P& pair) { return cell(format("%.3f", pair.rank_difference)); }},
        {"p (Nemenyi)", [](const P& pair) { return cell(format("%.4g", pair.nemenyi_p)); }},
        {"Wilcoxon con signo: p",
         [](const P& pair) {
             // The mark tells an exact p from an approximate one, as one table can hold both.
             return cell(format("%.4g", pair.wilcoxon.p_value) +
                         (pair.wilcoxon.exact ? " <span class=\"range\">(exacta)</span>" : ""));
         }},
        {"p (Holm)", [](const P& pair) { return cell(format("%.4g", pair.wilcoxon_holm)); }},
        {"Diferencia con α = 0.05",
         [](const P& pair) {
             // Each test is judged by its own p, Wilcoxon's after the Holm adjustment. "ambas" has
             // to be tried first, since either of the later conditions also holds in that case.
             // With 0.03 for Nemenyi and 0.08 for Holm the cell says "Nemenyi".
             return text_cell(pair.nemenyi_p < 0.05 && pair.wilcoxon_holm < 0.05 ? "ambas"
                              : pair.nemenyi_p < 0.05                            ? "Nemenyi"
                              : pair.wilcoxon_holm < 0.05                        ? "Wilcoxon"
                                                                                 : "no");
         }},
    };
    out += "<table class=\"post-hoc\">\n" + header_row(columns);
    for (const PairComparison& pair : tests.pairs) {
        // One of the two tests is enough for a bold row, so bold does not mean that both agree;
        // the last column tells which one found the difference.
        const bool differ = pair.nemenyi_p < 0.05 || pair.wilcoxon_holm < 0.05;
        out += table_row(columns, pair, differ ? "<tr class=\"best\">" : "<tr>");
    }
    return out + "</table>\n";
}

// A median of what a picture's settings are compared on, as the page shows it.
std::string measure_text(CriterionKind kind, double median) {
    // The two kinds that are errors leave the switch and share the pattern below. There is no
    // default, so a compiler that checks enum switches can point out a kind added later without
    // its text here.
    switch (kind) {
        case CriterionKind::running_time:
            // An infinite median means the typical run never reached the tolerance, which the page
            // says in words.
            return std::isinf(median) ? "no alcanzó la tolerancia" : format("%.3g", median);
        case CriterionKind::psnr:
            // The stored median is on the scale used for comparing settings; measured_value turns
            // it back into the PSNR a reader expects, so it must not be printed directly.
            return format("%.2f", measured_value(kind, median));
        case CriterionKind::error_at_budget:
        case CriterionKind::final_error:
            break;
    }
    return format("%.4g", median);
}

// Has to follow the same kinds as measure_text: this names the column and that fills its cells,
// both from the picture's criterion.
const char* measure_heading(CriterionKind kind) {
    switch (kind) {
        case CriterionKind::running_time:
            return "Mediana de las evaluaciones hasta la tolerancia";
        case CriterionKind::error_at_budget:
            return "Mediana del menor error con el presupuesto común";
        case CriterionKind::psnr:
            return "Mediana del PSNR (dB)";
        case CriterionKind::final_error:
            break;
    }
    return "Mediana del error de la última iteración";
}

// Two parts: within each picture, every compared setting against the best one; then across
// pictures, the Friedman test with its average ranks and, where there is one, the comparison of
// all pairs.
std::string statistics_section(const Analysis& analysis) {
    std::string out =
        "<h2 id=\"estadistica\">Estadística</h2>\n"
        "<p>En cada imagen, cada ajuste frente al mejor, el de menor mediana del error de la "
        "última iteración o el mejor por la medida que dice la nota de la imagen: prueba "
        "de suma de rangos de Wilcoxon (Mann-Whitney, bilateral, aproximación normal), con "
        "los valores p ajustados por el método de Holm dentro de la imagen. A12: el tamaño "
        "del efecto de Vargha y Delaney, la probabilidad de que una ejecución del ajuste "
        "quede peor que una del mejor por esa medida, con más error o, donde se comparan "
        "por las evaluaciones hasta la tolerancia, más lenta (0.5: no difieren; los empates "
        "cuentan medio), con su magnitud (despreciable, pequeño, mediano, grande).</p>\n";
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        out += "<h3>" + html_escape(analysis.pictures[p]) + "</h3>\n";
        // A negative index means there is no best setting. It must be left here, before the index
        // is used to look up the name.
        if (analysis.best[p] < 0) {
            out +=
                "<p class=\"note\">Ningún ajuste tiene ejecuciones terminadas en esta "
                "imagen.</p>\n";
            continue;
        }
        out += "<p>Mejor ajuste: <strong>" + html_escape(analysis.settings[analysis.best[p]]) +
               "</strong>.</p>\n";
        const Criterion& criterion = analysis.criteria[p];
        // The introduction already explains the usual measure, so a note is needed only where the
        // picture's settings were compared on another one.
        if (criterion.kind != CriterionKind::final_error) {
            out += "<p class=\"note\">" + html_escape(criterion_text(criterion)) + "</p>\n";
        }
        using C = Comparison;
        // Finds the group a comparison belongs to. The picture is captured by value, and the
        // columns below copy this lambda, so each keeps its own picture index.
        const auto group = [&analysis, p](const C& c) -> const Group& {
            return analysis.group(p, c.setting);
        };
        // Built again for each picture, unlike the summary's columns, because one heading and the
        // way its cells are printed depend on the picture's criterion.
        const Columns<C> columns = {
            {"Ajuste", [&analysis](const C& c) { return text_cell(analysis.settings[c.setting]); }},
            {"Ejecuciones", [group](const C& c) { return cell(std::to_string(group(c).error.n)); }},
            {measure_heading(criterion.kind),
             [group, kind = criterion.kind](const C& c) {
                 // The median of the measure the settings were compared on, which need not be the
                 // error; measure_text chooses digits and wording to suit it.
                 return cell(measure_text(kind, group(c).measure.median));
             }},
            {"U", [](const C& c) { return cell(format("%.6g", c.test.statistic)); }},
            {"p", [](const C& c) { return cell(format("%.4g", c.test.p_value)); }},
            {"p (Holm)", [](const C& c) { return cell(format("%.4g", c.p_holm)); }},
            {"Diferencia con α = 0.05",
             [](const C& c) { return cell(c.p_holm < 0.05 ? "sí" : "no"); }},
            {"A12", [](const C& c) { return cell(format("%.3f", c.test.a12)); }},
            {"Efecto", [](const C& c) { return text_cell(a12_magnitude(c.test.a12)); }},
        };
        std::string rows;
        // The comparisons of all pictures are in one list, so those of the others are passed over.
        // The rows are gathered before any heading is written, so a picture with a single usable
        // setting gets a note and not an empty table.
        for (const Comparison& c : analysis.comparisons) {
            if (c.picture == p) {
                rows += table_row(columns, c);
            }
        }
        if (rows.empty()) {
            out +=
                "<p class=\"note\">No hay otro ajuste con ejecuciones terminadas con el que "
                "compararlo.</p>\n";
            continue;
        }
        out += "<table class=\"statistics\">\n" + header_row(columns) + rows + "</table>\n";
    }

    out += "<h3>Entre imágenes: prueba de Friedman</h3>\n";
    // Without a Friedman test there are no ranks and nothing to follow up, so the section ends
    // here with the conditions the test needs.
    if (!analysis.friedman) {
        out +=
            "<p class=\"note\">La prueba de Friedman necesita al menos 2 ajustes y 2 "
            "imágenes en las que todos los ajustes tengan ejecuciones terminadas.</p>\n";
        return out;
    }
    const FriedmanTest& friedman = *analysis.friedman;
    // What the ranks were taken on may differ from the error, so both the name of the medians and
    // the meaning of rank 1 come from friedman_ranked_on.
    const RankedOn ranked_on = friedman_ranked_on(analysis);
    out += "<p>Sobre " + ranked_on.medians + " de cada ajuste en " +
           std::to_string(analysis.friedman_blocks) + " imágenes (rango 1 " + ranked_on.first +
           "): estadístico = " + format("%.4g", friedman.statistic) + ". ";
    // When the p is exact, the χ² approximation is given beside it so a reader can see how far
    // apart they are. Its degrees of freedom are the settings less one.
    if (friedman.exact) {
        out += "p exacta = " + format("%.4g", friedman.p_value) +
               " (enumerando todas las ordenaciones de los rangos de cada imagen; la "
               "aproximación χ² con " +
               std::to_string(analysis.settings.size() - 1) + " grados de libertad daría " +
               format("%.4g", friedman.chi_square_p) + ").</p>\n";
        // With few pictures even full agreement may not be significant. Without ties, 3 settings
        // have 6 orderings, so 2 pictures agree by chance with p = 1/6 ≈ 0.167 and the warning
        // appears, while 3 pictures give 1/36 ≈ 0.028 and it does not.
        if (friedman.smallest_p > 0.05) {
            out += "<p class=\"state warning\" id=\"friedman-aviso\">Con " +
                   std::to_string(analysis.friedman_blocks) + " imágenes y " +
                   std::to_string(analysis.settings.size()) +
                   " ajustes ninguna diferencia puede ser significativa: la menor p posible es " +
                   format("%.4g", friedman.smallest_p) +
                   " (todas las imágenes ordenando los ajustes igual), por encima de 0.05. "
                   "Hacen falta más imágenes.</p>\n";
        }
    } else {
        out += "p = " + format("%.4g", friedman.p_value) + " por la aproximación χ² con " +
               std::to_string(analysis.settings.size() - 1) +
               " grados de libertad (demasiadas ordenaciones para enumerarlas).</p>\n";
    }
    // A row per setting, by its index.
    const Columns<std::size_t> columns = {
        {"Ajuste", [&analysis](std::size_t s) { return text_cell(analysis.settings[s]); }},
        {"Rango medio",
         [&friedman](std::size_t s) { return cell(format("%.3f", friedman.average_ranks[s])); }},
    };
    out += "<table class=\"friedman\">\n" + header_row(columns);
    // Here the row is only the setting's index; the columns look up the name and the average rank,
    // so both lists must follow the order of analysis.settings.
    for (std::size_t s = 0; s < analysis.settings.size(); ++s) {
        out += table_row(columns, s);
    }
    out += "</table>\n";
    // The pairs are compared only when the analysis made those tests, and always after the average
    // ranks they start from.
    if (analysis.post_hoc) {
        out += post_hoc_section(analysis, *analysis.post_hoc);
    }
    return out;
}

// Per setting, the running times over every picture and target, and their area.
std::string all_pictures_section(const Analysis& analysis, const PageContent& content) {
    // Computed by write_figures before the plots, so the table here, the two CSV files linked
    // below and the plot of all pictures come from the same numbers.
    const AllPicturesEcdf& ecdf = content.all_pictures;
    std::string out =
        "<h2 id=\"todas\">Todas las imágenes a la vez</h2>\n"
        "<p>Por ajuste, la distribución empírica de las evaluaciones hasta cada error objetivo "
        "sobre todos los pares (ejecución, objetivo) de todas las imágenes, y su área "
        "normalizada: la media, sobre los pares, de la parte del eje logarítmico de "
        "evaluaciones (de " +
        format("%.0f", ecdf.from) + " a " + format("%.0f", ecdf.to) +
        ", las mismas para todos los ajustes) en la que el par ya estaba alcanzado. 1 si "
        "todos se alcanzaron al empezar, 0 si ninguno: una medida en cualquier momento, "
        "mayor cuanto antes se alcanzan los objetivos. Datos en " +
        link("ecdf_all.csv", "ecdf_all.csv") + " y " + link("ecdf_area.csv", "ecdf_area.csv") +
        ".</p>\n";
    if (ecdf.settings.empty()) {
        return out + "<p class=\"note\">Ninguna ejecución terminada tiene trayectoria.</p>\n";
    }
    // Starts below the smallest possible area, 0, so that a study in which nothing was reached
    // still finds its maximum among the settings.
    double best_area = -1;
    for (const SettingEcdf& setting : ecdf.settings) {
        best_area = std::max(best_area, setting.area);
    }
    using S = SettingEcdf;
    const Columns<S> columns = {
        {"Ajuste", [&analysis](const S& s) { return text_cell(analysis.settings[s.setting]); }},
        {"Imágenes", [](const S& s) { return cell(std::to_string(s.pictures)); }},
        {"Pares alcanzados",
         [](const S& s) {
             return cell(std::to_string(s.reached) + " de " + std::to_string(s.pairs));
         }},
        {"Área", [](const S& s) { return cell(format("%.4f", s.area)); }},
    };
    out += "<table class=\"ecdf-area\">\n" + header_row(columns);
    for (const SettingEcdf& setting : ecdf.settings) {
        // Comparing doubles for equality works here because best_area is a copy of one of these
        // same values, not a new calculation. Settings that tie for the largest area are all in
        // bold.
        out +=
            table_row(columns, setting, setting.area == best_area ? "<tr class=\"best\">" : "<tr>");
    }
    out += "</table>\n";
    // Explains why no plot of this distribution appears under all pictures:
    // write_all_pictures_plots makes its plots for two pictures or more.
    if (analysis.pictures.size() < 2) {
        out +=
            "<p class=\"note\">Con una sola imagen, su gráfico de evaluaciones hasta los "
            "objetivos es ya esta distribución.</p>\n";
    }
    return out;
}

std::string plots_section(const Analysis& analysis, const PageContent& content) {
    std::string out =
        "<h2 id=\"graficos\">Gráficos</h2>\n"
        "<p>Cada gráfico tiene a su lado, en plots/, sus datos (.dat) y su guion de gnuplot "
        "(.gp), para rehacerlo con otro estilo.</p>\n";
    // The note is filled when gnuplot could not be run at all. It does not end the section,
    // because the data and scripts are still worth linking.
    if (!content.plots_note.empty()) {
        out += "<p class=\"state warning\">" + html_escape(content.plots_note) + "</p>\n";
    }
    if (content.plots.empty()) {
        return out + "<p class=\"note\">No hay datos que dibujar todavía.</p>\n";
    }
    // Starts at -1, the index the plots over all pictures carry, so these come first under their
    // own heading; then each picture in the analysis's order.
    for (int p = -1; p < static_cast<int>(analysis.pictures.size()); ++p) {
        std::string figures;
        for (const Plot& plot : content.plots) {
            if (plot.picture != p) {
                continue;
            }
            const std::string base = "plots/" + plot.name;
            std::string files = link(base + ".dat", "datos") + ", " + link(base + ".gp", "guion");
            // Only a plot marked as drawn gets an <img>, which avoids a broken picture on the
            // page. The others keep their caption with the links to data and script, from which
            // they can be drawn by hand.
            if (plot.drawn) {
                const std::string image = url_encode_path(base + ".png");
                figures += "<figure class=\"plot\"><a href=\"" + image + "\"><img src=\"" + image +
                           "\" alt=\"" + html_escape(plot.caption) + "\"></a><figcaption>" +
                           html_escape(plot.caption) + " (" + files + ")</figcaption></figure>\n";
            } else {
                figures += "<figure class=\"plot\"><figcaption>" + html_escape(plot.caption) +
                           ": sin dibujar (" + files + ")</figcaption></figure>\n";
            }
        }
        // The heading is written once there is something to put under it, so a picture without
        // plots leaves no trace. The test on `p` also keeps -1 from being used as an index.
        if (!figures.empty()) {
            out += "<h3>" +
                   (p < 0 ? std::string("Todas las imágenes") : html_escape(analysis.pictures[p])) +
                   "</h3>\n<div class=\"plots\">\n" + figures + "</div>\n";
        }
    }
    return out;
}

std::string pictures_section(const Analysis& analysis, const PageContent& content) {
    std::string out =
        "<h2 id=\"imagenes\">Imágenes</h2>\n"
        "<p>La imagen original, la referencia con la que se comparan los candidatos (la de "
        "la ejecución mediana del mejor ajuste) y la mejor imagen de la ejecución mediana "
        "de cada ajuste.</p>\n";
    // The list is empty both when no run has finished and when the report was asked for without
    // pictures, and the page cannot tell which, so the note names the two cases.
    if (content.pictures.empty()) {
        return out +
               "<p class=\"note\">No hay imágenes: ninguna ejecución terminada, o el "
               "informe se pidió sin ellas.</p>\n";
    }
    for (const PictureRow& row : content.pictures) {
        out += "<h3>" + html_escape(analysis.pictures[row.picture]) +
               "</h3>\n<div class=\"pictures\">\n";
        for (const PictureCell& picture : row.cells) {
            // The caption is used twice, as the alternative text and below the picture, and must
            // be escaped in both: a quote in a setting's name would otherwise end the attribute.
            out += "<figure class=\"picture\"><img src=\"" + url_encode_path(picture.file) +
                   "\" alt=\"" + html_escape(picture.caption) + "\"><figcaption>" +
                   html_escape(picture.caption) + "</figcaption></figure>\n";
        }
        out += "</div>\n";
    }
    return out;
}

// "2026-12-15 00:13 UTC"
std::string utc_text(long long seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    // gmtime_r fills this local structure and not a shared one. UTC makes the page read the same
    // on whatever machine it is written. The text takes 20 characters and its terminator, well
    // within the 32 of the buffer.
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

// The distinct values of `field` over the records, in the order first met.
std::string distinct(const StudyData& data, std::string StudyRecord::*field) {
    // A vector searched from the start, not a set, because the order of first appearance is to be
    // kept; the distinct versions or machines of a study are expected to be few.
    std::vector<std::string> values;
    for (const StudyRecord& record : data.records) {
        const std::string& value = record.*field;
        // Records that lack the field are passed over, so they show only when no record has it:
        // then the list is empty and the text says it is not known. A mixture lists just the known
        // values, joined by "; ".
        if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
            values.push_back(value);
        }
    }
    std::string out;
    for (const std::string& value : values) {
        out += (out.empty() ? "" : "; ") + value;
    }
    return out.empty() ? "no consta (registros de una versión anterior)" : out;
}

// Where the results come from: the program, the machines, when, and which pictures.
std::string provenance_section(const StudyData& data, const PageContent& content) {
    // Without records there is no program, machine or date to tell, so the paragraph is left out.
    if (data.records.empty()) {
        return "";
    }
    std::string out =
        "<p class=\"provenance\" id=\"procedencia\">Procedencia: programa " +
        html_escape(distinct(data, &StudyRecord::version)) + "; máquina " +
        html_escape(distinct(data, &StudyRecord::machine)) + "; registros escritos " +
        (data.first_written == data.last_written ? "el " + utc_text(data.last_written)
                                                 : "entre el " + utc_text(data.first_written) +
                                                       " y el " + utc_text(data.last_written)) +
        (content.version.empty() ? std::string() : "; informe de " + html_escape(content.version)) +
        ". Imágenes (SHA-256):";
    std::vector<std::string> seen;
    // Goes over the plan and not the records, so a picture whose runs are all still pending is
    // listed too. The hash shown is that of the first planned run of each picture.
    for (const PlannedRun& run : data.plan) {
        if (std::find(seen.begin(), seen.end(), run.picture) != seen.end()) {
            continue;
        }
        seen.push_back(run.picture);
        // `seen` already holds the current picture, so a size of 1 marks the first of the list,
        // which follows a space and not a comma.
        out += std::string(seen.size() == 1 ? " " : ", ") + html_escape(run.picture) + " (" +
               (run.picture_sha256.empty() ? std::string("no consta") : run.picture_sha256) + ")";
    }
    return out + ".</p>\n";
}

std::string failures_section(const StudyData& data) {
    using R = StudyRecord;
    // The replicate and the seed are here so that a failed run can be identified and repeated.
    const Columns<R> columns = {
        {"Ejecución", [](const R& r) { return text_cell(r.run.id); }},
        {"Imagen", [](const R& r) { return text_cell(r.run.picture); }},
        {"Ajuste", [](const R& r) { return text_cell(r.run.setting); }},
        {"Réplica", [](const R& r) { return cell(std::to_string(r.run.replicate)); }},
        {"Semilla", [](const R& r) { return cell(std::to_string(r.run.seed)); }},
        {"Motivo", [](const R& r) { return text_cell(r.reason); }},
    };
    std::string rows;
    for (const StudyRecord& record : data.records) {
        // Whatever is not "ok" counts as a failure. Runs without a record are not in this list;
        // the state at the top of the page speaks of those.
        if (record.status != "ok") {
            rows += table_row(columns, record);
        }
    }
    if (rows.empty()) {
        return "";
    }
    return "<h2 id=\"fallos\">Ejecuciones fallidas</h2>\n<table class=\"failures\">\n" +
           header_row(columns) + rows + "</table>\n";
}

// The engine's options the study's runs use, each set with its number of runs, in the
// order of the plan; nothing for a study whose runs use none.
std::string options_section(const StudyData& data) {
    // A vector of pairs and not a map, since a map would order the sets by their text and lose the
    // order of the plan.
    std::vector<std::pair<std::string, std::size_t>> sets;
    bool any = false;
    for (const PlannedRun& run : data.plan) {
        std::string text;
        for (const std::string& word : run_option_texts(run.options)) {
            text += (text.empty() ? "" : " ") + word;
        }
        // Runs without options are counted as well, under an empty text. `any` remembers whether
        // some run had options, so that a study with none at all can leave the paragraph out.
        any = any || !text.empty();
        // Two runs share a set when their options give the same words in the same order, since the
        // joined text is what is compared.
        auto same = std::find_if(sets.begin(), sets.end(),
                                 [&text](const auto& set) { return set.first == text; });
        if (same == sets.end()) {
            sets.emplace_back(text, 1);
        } else {
            ++same->second;
        }
    }
    if (!any) {
        return "";
    }
    std::string out = "<p>Opciones de restauración del motor: ";
    for (std::size_t k = 0; k < sets.size(); ++k) {
        // The set without options is shown as "ninguna". If 20 planned runs use one set and 10 use
        // none, the sentence ends with the first set "en 20 ejecuciones; ninguna en 10
        // ejecuciones".
        out += (k == 0 ? "" : "; ") +
               (sets[k].first.empty() ? std::string("ninguna")
                                      : "<code>" + html_escape(sets[k].first) + "</code>") +
               " en " + count(sets[k].second, "ejecución", "ejecuciones");
    }
    return out + ".</p>\n";
}

}  // namespace

std::string report_page(const StudyData& data, const Analysis& analysis,
                        const PageContent& content) {
    // The study's name is its folder's, however the folder was given ("mut/", ".").
    std::error_code ec;
    // From /data/mut, the folder "." becomes "/data/mut/." and, normalized, "/data/mut/". A path
    // ending in a slash has an empty filename, so the step below takes its parent, "/data/mut",
    // and the name is "mut". The error_code overload reports a failure without throwing, and the
    // error is not looked at, as only the title depends on it.
    std::filesystem::path folder = std::filesystem::absolute(data.dir, ec).lexically_normal();
    if (folder.filename().empty()) {
        folder = folder.parent_path();
    }
    const std::string name = folder.filename().string();
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Informe del estudio " +
        html_escape(name) + "</title>\n<style>\n" + kStyle +
        "</style>\n</head>\n<body>\n<h1>Informe del estudio " + html_escape(name) + "</h1>\n";
    out += state_section(analysis, content);
    // baselines.csv is linked only when there are baselines to show; the other tables are linked
    // in any case, since write_report writes them whatever the options.
    out += "<p>" + count(analysis.pictures.size(), "imagen", "imágenes") + ", " +
           count(analysis.settings.size(), "ajuste", "ajustes") + ", " +
           std::to_string(analysis.recorded) + " de " + std::to_string(analysis.planned) +
           " ejecuciones con registro, " + std::to_string(analysis.failed) +
           (analysis.failed == 1 ? " fallida" : " fallidas") +
           ".</p>\n<p>Archivos: " + link("runs.csv", "runs.csv") +
           " (una fila por "
           "ejecución), " +
           link("summary.csv", "summary.csv") + ", " + link("statistics.csv", "statistics.csv") +
           ", " + link("friedman.csv", "friedman.csv") + ", " +
           link("post_hoc.csv", "post_hoc.csv") + ", " +
           link("fixed_target.csv", "fixed_target.csv") + ", " +
           link("ecdf_all.csv", "ecdf_all.csv") + ", " + link("ecdf_area.csv", "ecdf_area.csv") +
           ", " +
           (content.baselines.empty() ? std::string()
                                      : link("baselines.csv", "baselines.csv") + ", ") +
           link("table.tex", "table.tex") + " (tablas de LaTeX con booktabs), " +
           link("ioh", "ioh/") + " (para IOHanalyzer).</p>\n";
    // The sections come as finished HTML and are only joined. One with nothing to say, such as
    // provenance, options or failures, returns an empty string and leaves no heading. The
    // statistics come before the plots, whose critical-difference diagram they refer to.
    out += provenance_section(data, content);
    out += options_section(data);
    out += summary_section(analysis, content);
    out += fixed_target_section(analysis);
    out += all_pictures_section(analysis, content);
    out += statistics_section(analysis);
    out += plots_section(analysis, content);
    out += pictures_section(analysis, content);
    out += failures_section(data);
    return out + "</body>\n</html>\n";
}
