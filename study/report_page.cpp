// The report's page; see report_page.h.
#include "report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "number_text.h"
#include "report/html.h"

namespace {

// Inserted unescaped into the page's style element, so the page needs no separate stylesheet. The
// class names here must match those the section functions write: best and baseline on table rows,
// range on the small quartile text, warning and ok on the state boxes.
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

// NaN stands for a value that could not be computed and becomes a dash. Infinity is not caught
// here, so a caller that wants the ∞ sign tests for it first, as fixed_target_section does.
std::string format(const char* pattern, double value) {
    return std::isnan(value) ? "—" : printed(pattern, value);
}

// "median (q1–q3)" of a summary, or a dash.
std::string median_range(const Summary& summary, const char* pattern) {
    // With no values the quartiles mean nothing, so one dash replaces the whole text instead of a
    // dash for each number.
    if (summary.n == 0) {
        return "—";
    }
    // The result carries markup, so it must go through cell and not text_cell, which would show
    // the span tags as text. With "%.2f", a median of 30.5 and quartiles 29 and 31.25 give 30.50
    // followed by (29.00–31.25) in the range style.
    return format(pattern, summary.median) + " <span class=\"range\">(" +
           format(pattern, summary.q1) + "–" + format(pattern, summary.q3) + ")</span>";
}

// Takes both forms because Spanish plurals are not formed by one suffix. Zero takes the plural: 0
// imágenes, 1 imagen, 2 imágenes.
std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Inserts the text as it is, so that cells can hold spans. Text from the study, such as setting
// names or failure reasons, has to go through text_cell.
std::string cell(const std::string& text) {
    return "<td>" + text + "</td>";
}
std::string text_cell(const std::string& text) {
    return cell(html_escape(text));
}

// The names are written unescaped, which suits the fixed literals passed here. Their number and
// order must match the cells of the rows that follow, as nothing checks it.
std::string header_row(std::initializer_list<const char*> names) {
    std::string out = "<tr>";
    for (const char* name : names) {
        out += std::string("<th>") + name + "</th>";
    }
    return out + "</tr>\n";
}

// The two arguments need different encodings: the file is percent-encoded for the URL, the text is
// escaped for HTML. Callers therefore pass both raw; encoding a path beforehand would encode its
// percent signs again.
std::string link(const std::string& file, const std::string& text) {
    return "<a href=\"" + url_encode_path(file) + "\">" + html_escape(text) + "</a>";
}

// Puts the study's condition at the top of the page. The analysis decides between the green and
// the yellow box, and the list of unreadable records is added independently of that choice.
std::string state_section(const Analysis& analysis, const PageContent& content) {
    std::string message = state_message(analysis);
    std::string out;
    // An empty message from state_message is the sign of a complete study. The green text states
    // that all planned runs finished, so it relies on that function returning text whenever
    // something is pending or failed.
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

// Writes one table per picture, with a row per setting followed by the baseline rows and their
// notes. The figures come ready from the analysis; this function chooses the precision and which
// rows appear.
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
        "de la última iteración.</p>\n";
    // The explanation of the italic rows is tied to the same list that produces them, so a report
    // without baselines does not describe rows it lacks.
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
    // Picture and setting indices are signed because analysis.best uses a negative value for a
    // picture without a best setting.
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        out +=
            "<h3>" + html_escape(analysis.pictures[p]) +
            "</h3>\n<div class=\"wide\"><table class=\"summary\">\n" +
            header_row({"Ajuste", "Ejecuciones", "Error de la última iteración",
                        "Menor error alcanzado", "PSNR (dB)", "SSIM",
                        "Iteraciones hasta la tolerancia", "Evaluaciones", "Reloj (s)", "CPU (s)"});
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const Group& group = analysis.group(p, s);
            // Leaves out a combination the study does not contain. One that is planned but has no
            // record yet stays, showing for instance 0 de 10 and dashes, so pending work remains
            // visible.
            if (group.planned == 0 && group.records.empty()) {
                continue;
            }
            // When the picture has no best setting, best[p] is negative and matches no s, so no
            // row is bold.
            out += analysis.best[p] == s ? "<tr class=\"best\">" : "<tr>";
            // Runs with a record of those planned, and the failed among them.
            std::string runs =
                std::to_string(group.records.size()) + " de " + std::to_string(group.planned);
            if (group.failures > 0) {
                runs += " <span class=\"range\">(" + std::to_string(group.failures) +
                        (group.failures == 1 ? " fallida" : " fallidas") + ")</span>";
            }
            // How many reached the tolerance, and in how many iterations.
            std::string tolerance = std::to_string(group.reached_tolerance) + " de " +
                                    std::to_string(group.finished.size());
            // The count is out of the finished runs, not the planned ones, and the median covers
            // the runs that reached the tolerance. If 7 of 10 did, the cell reads 7 de 10:
            // followed by the median and quartiles; if none did, it stops at 0 de 10.
            if (group.reached_tolerance > 0) {
                tolerance += ": " + median_range(group.tolerance_iterations, "%.0f");
            }
            // These ten cells follow the order of the header above. Errors and times use
            // significant digits because their scale varies between studies, while PSNR and SSIM
            // use fixed decimals so that rows line up for comparison.
            out += text_cell(analysis.settings[s]) + cell(runs) +
                   cell(median_range(group.error, "%.4g")) +
                   cell(median_range(group.lowest, "%.4g")) +
                   cell(median_range(group.psnr, "%.2f")) + cell(median_range(group.ssim, "%.4f")) +
                   cell(tolerance) + cell(median_range(group.evaluations, "%.3g")) +
                   cell(median_range(group.wall, "%.3g")) + cell(median_range(group.cpu, "%.3g")) +
                   "</tr>\n";
        }
        // The baselines are one flat list for the study, so each picture's table scans it for its
        // own entries. They come after the settings, which keeps them apart from the ranking.
        for (const PictureBaselines& b : content.baselines) {
            if (b.picture != p) {
                continue;
            }
            // k selects the same baseline in kBaselineNames and in the three summary arrays. The
            // row must still have ten cells: the columns that describe a search, such as
            // iterations or evaluations, get a dash because a filter has none.
            for (int k = 0; k < 3; ++k) {
                out += "<tr class=\"baseline\">" + text_cell(kBaselineNames[k]) + cell("—") +
                       cell(median_range(b.error_reference[k], "%.4g")) + cell("—") +
                       cell(median_range(b.psnr[k], "%.2f")) +
                       cell(median_range(b.ssim[k], "%.4f")) + cell("—") + cell("—") + cell("—") +
                       cell("—") + "</tr>\n";
            }
        }
        out += "</table></div>\n";
        // A second pass over the same entries, because a paragraph cannot stand inside the table
        // and must wait until it is closed. Index 0 is the reference itself, as the first of the
        // three baselines.
        for (const PictureBaselines& b : content.baselines) {
            if (b.picture == p) {
                out += "<p class=\"note\">Referencias de comparación sobre las referencias de " +
                       count(b.references, "ejecución", "ejecuciones") +
                       " (cada ejecución tiene la suya, según su semilla). Error de la referencia "
                       "frente a la original, en la escala del algoritmo: " +
                       format("%.4g", b.error_original[0].median) + ".</p>\n";
            }
        }
    }
    return out;
}

// Shows how costly it is to reach given error levels, one table per picture with targets as
// columns. The introduction changes with study_targets, so the reader knows whether the levels
// were set in the study or derived from its results.
std::string fixed_target_section(const Analysis& analysis) {
    std::string out =
        "<h2 id=\"objetivos\">Evaluaciones hasta un error objetivo</h2>\n"
        "<p>Por cada error objetivo, las ejecuciones que lo alcanzaron (su menor error llegó "
        "a él o por debajo), el tiempo de ejecución esperado (ERT: las evaluaciones de todas "
        "las ejecuciones, hasta el objetivo las que lo alcanzaron y enteras las demás, "
        "divididas entre las que lo alcanzaron; ∞ si ninguna) y, entre paréntesis, la mediana "
        "de las evaluaciones de las que lo alcanzaron. " +
        std::string(analysis.study_targets
                        ? "Objetivos del archivo del estudio (targets)."
                        : "Objetivos espaciados logarítmicamente entre el peor y el mejor menor "
                          "error alcanzado de cada imagen; el archivo del estudio puede dar "
                          "los suyos con targets = [...].") +
        " Datos en " + link("fixed_target.csv", "fixed_target.csv") +
        "; las trayectorias, en el formato de IOHanalyzer, en " + link("ioh", "ioh/") +
        " (cárguese esa carpeta).</p>\n";
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        const std::vector<double>& targets = analysis.targets[p];
        // Without targets there would be a table with a single column, so the picture is left out
        // together with its heading.
        if (targets.empty()) {
            continue;
        }
        out += "<h3>" + html_escape(analysis.pictures[p]) +
               "</h3>\n<div class=\"wide\"><table class=\"fixed-target\">\n<tr><th>Ajuste</th>";
        // The column headings come from the picture's targets, but the cells below come from each
        // group's results. Both lists must have the same length and order, or values would stand
        // under the wrong target.
        for (double target : targets) {
            out += "<th>" + format("%.4g", target) + "</th>";
        }
        out += "</tr>\n";
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const Group& group = analysis.group(p, s);
            // A setting without runs has nothing to report. Testing the first target is enough if
            // the number of runs is the same for each target of a group, which this relies on.
            if (group.targets.empty() || group.targets.front().runs == 0) {
                continue;
            }
            out += "<tr>" + text_cell(analysis.settings[s]);
            for (const TargetResult& t : group.targets) {
                // Infinity is tested first, as it means that no run reached the target. Example:
                // two runs reach it after 100 and 200 evaluations and a third spends 600 without
                // reaching it; the ERT is 900 / 2 = 450, so the cell reads 450 2/3 (150).
                out += cell((std::isinf(t.ert) ? std::string("∞") : format("%.3g", t.ert)) + " " +
                            std::to_string(t.reached) + "/" + std::to_string(t.runs) +
                            " <span class=\"range\">(" + format("%.3g", t.median_evaluations) +
                            ")</span>");
            }
            out += "</tr>\n";
        }
        out += "</table></div>\n";
    }
    return out;
}

// Has two parts: within each picture, the settings against the best one; then, across pictures,
// the Friedman test. The first part goes on to the next picture when it lacks data, so the second
// is reached in any case.
std::string statistics_section(const Analysis& analysis) {
    std::string out =
        "<h2 id=\"estadistica\">Estadística</h2>\n"
        "<p>En cada imagen, cada ajuste frente al de menor mediana del error de la última "
        "iteración: prueba "
        "de suma de rangos de Wilcoxon (Mann-Whitney, bilateral, aproximación normal), con "
        "los valores p ajustados por el método de Holm dentro de la imagen.</p>\n";
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        out += "<h3>" + html_escape(analysis.pictures[p]) + "</h3>\n";
        // This test has to come before settings is indexed with best[p], which is negative when no
        // setting has finished runs.
        if (analysis.best[p] < 0) {
            out +=
                "<p class=\"note\">Ningún ajuste tiene ejecuciones terminadas en esta "
                "imagen.</p>\n";
            continue;
        }
        out += "<p>Mejor ajuste: <strong>" + html_escape(analysis.settings[analysis.best[p]]) +
               "</strong>.</p>\n";
        // Rows are collected before the table is opened, so that a picture with nothing to compare
        // gets a sentence instead of an empty table.
        std::string rows;
        for (const Comparison& c : analysis.comparisons) {
            if (c.picture != p) {
                continue;
            }
            const Group& group = analysis.group(p, c.setting);
            // The verdict uses the unrounded Holm value and a strict limit. A p of 0.04999996 is
            // printed as 0.05 and still gives sí, while exactly 0.05 gives no. A NaN also gives
            // no, since a comparison with NaN is false.
            rows += "<tr>" + text_cell(analysis.settings[c.setting]) +
                    cell(std::to_string(group.error.n)) + cell(format("%.4g", group.error.median)) +
                    cell(format("%.6g", c.test.statistic)) + cell(format("%.4g", c.test.p_value)) +
                    cell(format("%.4g", c.p_holm)) + cell(c.p_holm < 0.05 ? "sí" : "no") +
                    "</tr>\n";
        }
        if (rows.empty()) {
            out +=
                "<p class=\"note\">No hay otro ajuste con ejecuciones terminadas con el que "
                "compararlo.</p>\n";
            continue;
        }
        out += "<table class=\"statistics\">\n" +
               header_row({"Ajuste", "Ejecuciones", "Mediana del error de la última iteración", "U",
                           "p", "p (Holm)", "Diferencia con α = 0,05"}) +
               rows + "</table>\n";
    }

    out += "<h3>Entre imágenes: prueba de Friedman</h3>\n";
    // The test is optional in the analysis, so it must be checked before it is dereferenced. This
    // is the last part of the section, hence the direct return.
    if (!analysis.friedman) {
        out +=
            "<p class=\"note\">La prueba de Friedman necesita al menos 2 ajustes y 2 "
            "imágenes en las que todos los ajustes tengan ejecuciones terminadas.</p>\n";
        return out;
    }
    const FriedmanTest& friedman = *analysis.friedman;
    out +=
        "<p>Sobre la mediana del error de la última iteración de cada ajuste en " +
        std::to_string(analysis.friedman_blocks) +
        " imágenes (rango 1 el menor error): estadístico = " + format("%.4g", friedman.statistic) +
        ". ";
    // The exact p is given when the orderings could be enumerated, with the χ² value beside it for
    // comparison. The degrees of freedom are the settings minus one: 4 settings give 3.
    if (friedman.exact) {
        out += "p exacta = " + format("%.4g", friedman.p_value) +
               " (enumerando todas las ordenaciones de los rangos de cada imagen; la "
               "aproximación χ² con " +
               std::to_string(analysis.settings.size() - 1) + " grados de libertad daría " +
               format("%.4g", friedman.chi_square_p) + ").</p>\n";
        // Warns when the study is too small for any result to be significant. Without ties, k
        // settings and b pictures give a least p of 1 / (k!)^(b-1): 2 settings on 5 pictures give
        // 1/16 = 0.0625, which warns, and on 6 pictures 1/32 = 0.03125, which does not.
        if (friedman.smallest_p > 0.05) {
            out += "<p class=\"state warning\" id=\"friedman-aviso\">Con " +
                   std::to_string(analysis.friedman_blocks) + " imágenes y " +
                   std::to_string(analysis.settings.size()) +
                   " ajustes ninguna diferencia puede ser significativa: la menor p posible es " +
                   format("%.4g", friedman.smallest_p) +
                   " (todas las imágenes ordenando los ajustes igual), por encima de 0,05. "
                   "Hacen falta más imágenes.</p>\n";
        }
    } else {
        out += "p = " + format("%.4g", friedman.p_value) + " por la aproximación χ² con " +
               std::to_string(analysis.settings.size() - 1) +
               " grados de libertad (demasiadas ordenaciones para enumerarlas).</p>\n";
    }
    out += "<table class=\"friedman\">\n" + header_row({"Ajuste", "Rango medio"});
    // average_ranks is read by setting index, so it must hold one rank per setting in the order of
    // analysis.settings.
    for (std::size_t s = 0; s < analysis.settings.size(); ++s) {
        out += "<tr>" + text_cell(analysis.settings[s]) +
               cell(format("%.3f", friedman.average_ranks[s])) + "</tr>\n";
    }
    return out + "</table>\n";
}

// Groups the plots by picture and links each to its data and script. A plot that could not be
// drawn keeps its links, so it can still be made later from those files.
std::string plots_section(const Analysis& analysis, const PageContent& content) {
    std::string out =
        "<h2 id=\"graficos\">Gráficos</h2>\n"
        "<p>Cada gráfico tiene a su lado, en plots/, sus datos (.dat) y su guion de gnuplot "
        "(.gp), para rehacerlo con otro estilo.</p>\n";
    // Comes before the check for an empty list, so the note is shown even when there are no plots.
    if (!content.plots_note.empty()) {
        out += "<p class=\"state warning\">" + html_escape(content.plots_note) + "</p>\n";
    }
    if (content.plots.empty()) {
        return out + "<p class=\"note\">No hay datos que dibujar todavía.</p>\n";
    }
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        std::string figures;
        for (const Plot& plot : content.plots) {
            if (plot.picture != p) {
                continue;
            }
            // The base stays unencoded because link encodes its argument. The image address is
            // used directly in attributes, so it is encoded separately below.
            const std::string base = "plots/" + plot.name;
            std::string files = link(base + ".dat", "datos") + ", " + link(base + ".gp", "guion");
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
        // The heading depends on having collected a figure, so a picture without plots leaves no
        // empty heading.
        if (!figures.empty()) {
            out += "<h3>" + html_escape(analysis.pictures[p]) + "</h3>\n<div class=\"plots\">\n" +
                   figures + "</div>\n";
        }
    }
    return out;
}

// Shows rows of images that were prepared beforehand; this function neither reads nor checks the
// files, it writes their relative addresses. Captions serve twice, as alternative text and as
// visible text, and are escaped in both places.
std::string pictures_section(const Analysis& analysis, const PageContent& content) {
    std::string out =
        "<h2 id=\"imagenes\">Imágenes</h2>\n"
        "<p>La imagen original, la referencia con la que se comparan los candidatos (la de "
        "la ejecución mediana del mejor ajuste) y la mejor imagen de la ejecución mediana "
        "de cada ajuste.</p>\n";
    if (content.pictures.empty()) {
        return out +
               "<p class=\"note\">No hay imágenes: ninguna ejecución terminada, o el "
               "informe se pidió sin ellas.</p>\n";
    }
    // Rows keep the order of the content and find their title by picture index, so pictures
    // without a row are simply absent.
    for (const PictureRow& row : content.pictures) {
        out += "<h3>" + html_escape(analysis.pictures[row.picture]) +
               "</h3>\n<div class=\"pictures\">\n";
        for (const PictureCell& picture : row.cells) {
            out += "<figure class=\"picture\"><img src=\"" + url_encode_path(picture.file) +
                   "\" alt=\"" + html_escape(picture.caption) + "\"><figcaption>" +
                   html_escape(picture.caption) + "</figcaption></figure>\n";
        }
        out += "</div>\n";
    }
    return out;
}

// Reads the records directly instead of the groups, because it needs the seed and reason of
// individual runs. Whatever status is not "ok" counts as failed here.
std::string failures_section(const StudyData& data) {
    std::string rows;
    for (const StudyRecord& record : data.records) {
        if (record.status == "ok") {
            continue;
        }
        rows += "<tr>" + text_cell(record.run.id) + text_cell(record.run.picture) +
                text_cell(record.run.setting) + cell(std::to_string(record.run.replicate)) +
                cell(std::to_string(record.run.seed)) + text_cell(record.reason) + "</tr>\n";
    }
    // With no failures the whole section disappears, heading included.
    if (rows.empty()) {
        return "";
    }
    return "<h2 id=\"fallos\">Ejecuciones fallidas</h2>\n<table class=\"failures\">\n" +
           header_row({"Ejecución", "Imagen", "Ajuste", "Réplica", "Semilla", "Motivo"}) + rows +
           "</table>\n";
}

// The engine's options the study's runs use, each set with its number of runs, in the
// order of the plan; nothing for a study whose runs use none.
std::string options_section(const StudyData& data) {
    // A vector with a linear search instead of a map, so that the sets keep the order in which the
    // plan first uses them. The few distinct sets of a study make the search cheap.
    std::vector<std::pair<std::string, std::size_t>> sets;
    bool any = false;
    for (const PlannedRun& run : data.plan) {
        std::string text;
        for (const std::string& word : run_option_texts(run.options)) {
            text += (text.empty() ? "" : " ") + word;
        }
        // Remembers whether some run has options. The sets alone do not tell at a glance, since
        // runs without options also form one, with empty text.
        any = any || !text.empty();
        // The joined text is the key, so two runs share a set when their option words are equal
        // and in the same order. Runs with texts "", "a", "" give two sets: "" with 2 runs and "a"
        // with 1.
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
    // The empty text is shown as ninguna. The example of three runs above reads: ninguna en 2
    // ejecuciones; a en 1 ejecución.
    for (std::size_t k = 0; k < sets.size(); ++k) {
        out += (k == 0 ? "" : "; ") +
               (sets[k].first.empty() ? std::string("ninguna")
                                      : "<code>" + html_escape(sets[k].first) + "</code>") +
               " en " + count(sets[k].second, "ejecución", "ejecuciones");
    }
    return out + ".</p>\n";
}

}  // namespace

// Builds the whole page as one string and leaves writing it to the caller. Links and image
// addresses are relative, so the page has to be stored in the folder that holds the CSV files,
// plots/ and ioh/.
std::string report_page(const StudyData& data, const Analysis& analysis,
                        const PageContent& content) {
    // The study's name is its folder's, however the folder was given ("mut/", ".").
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing and then returns an
    // empty path, so the title would lack a name but the page would still be made.
    std::filesystem::path folder = std::filesystem::absolute(data.dir, ec).lexically_normal();
    // After normalising, both "mut/" and "." inside that folder end in a separator, as in /s/mut/,
    // and the last component is empty. The parent path drops the separator, so the name becomes
    // mut.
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
    // Links baselines.csv only when there are baselines, the same condition that governs their
    // rows in the summary.
    out += "<p>" + count(analysis.pictures.size(), "imagen", "imágenes") + ", " +
           count(analysis.settings.size(), "ajuste", "ajustes") + ", " +
           std::to_string(analysis.recorded) + " de " + std::to_string(analysis.planned) +
           " ejecuciones con registro, " + std::to_string(analysis.failed) +
           " fallidas.</p>\n<p>Archivos: " + link("runs.csv", "runs.csv") +
           " (una fila por "
           "ejecución), " +
           link("summary.csv", "summary.csv") + ", " + link("statistics.csv", "statistics.csv") +
           ", " + link("friedman.csv", "friedman.csv") + ", " +
           link("fixed_target.csv", "fixed_target.csv") + ", " +
           (content.baselines.empty() ? std::string()
                                      : link("baselines.csv", "baselines.csv") + ", ") +
           link("table.tex", "table.tex") + " (tablas de LaTeX con booktabs), " +
           link("ioh", "ioh/") + " (para IOHanalyzer).</p>\n";
    // The sections are independent strings, so their order here is just the reading order. The
    // options and failures sections may be empty and then add nothing.
    out += options_section(data);
    out += summary_section(analysis, content);
    out += fixed_target_section(analysis);
    out += statistics_section(analysis);
    out += plots_section(analysis, content);
    out += pictures_section(analysis, content);
    out += failures_section(data);
    return out + "</body>\n</html>\n";
}
