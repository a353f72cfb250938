// The report's plots; see plots.h.
#include "reporting/plots.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "image/atomic_file.h"
#include "text/number_text.h"
#include "running/process.h"
#include "text/spanish_messages.h"
#include "records/study_data.h"

namespace {

// A text inside double quotes of a gnuplot script.
std::string gnuplot_string(const std::string& text) {
    // Quotes and backslashes get a backslash, because inside gnuplot's double quotes a bare quote
    // would end the text and a backslash would start an escape. Line breaks become spaces so the
    // text stays on one line of the script: a"b comes out as "a\"b" with its quotes.
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
        }
        out += (ch == '\n' || ch == '\r') ? ' ' : ch;
    }
    return out + "\"";
}

// The settings of a plot, as a gnuplot array named "setting".
std::string setting_array(const Analysis& analysis, const std::vector<int>& settings) {
    // The array holds just the settings the plot has data for, in the order of their data blocks.
    // gnuplot counts arrays from 1 and data blocks from 0, which is why the scripts pair
    // setting[i] with index (i-1). Adding a setting here without a block, or the reverse, would
    // shift every later name onto the wrong curve.
    std::string out = "array setting[" + std::to_string(settings.size()) + "] = [";
    for (std::size_t i = 0; i < settings.size(); ++i) {
        out += (i ? ", " : "") + gnuplot_string(analysis.settings[settings[i]]);
    }
    return out + "]\n";
}

// The same settings as tic labels named "label", a line per swept parameter, and a
// bottom margin that holds them.
std::string label_array(const Analysis& analysis, const std::vector<int>& settings) {
    // The label with the most spaces decides the margin, since each space becomes a line break
    // below. A setting written as "a=1 b=2" has one space, so two lines, and the margin is set to
    // 4.
    std::size_t lines = 1;
    for (int setting : settings) {
        const std::string& text = analysis.settings[setting];
        lines = std::max<std::size_t>(lines, 1 + std::count(text.begin(), text.end(), ' '));
    }
    std::string out = "set bmargin " + std::to_string(lines + 2) + "\narray label[" +
                      std::to_string(settings.size()) + "] = [";
    for (std::size_t i = 0; i < settings.size(); ++i) {
        std::string text = gnuplot_string(analysis.settings[settings[i]]);
        // This runs after gnuplot_string on purpose: the two characters \n must reach gnuplot as
        // its own escape, and quoting them afterwards would double the backslash and print it. The
        // search resumes at the replaced position, which no longer holds a space, so the loop
        // ends.
        for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at)) {
            text.replace(at, 1, "\\n");
        }
        out += (i ? ", " : "") + text;
    }
    return out + "]\n";
}

// The lines every script starts with: what it draws, how to draw it again, the terminal.
std::string script_head(const std::string& name, const std::string& what,
                        const std::string& columns) {
    // A right margin wide enough for the last tick label, and the key below the x label
    // with a line of space between them.
    return "# " + what + "\n# Datos: " + name + ".dat, un bloque por ajuste (" + columns +
           ").\n# Para dibujarlo de nuevo, en esta carpeta: gnuplot " + name +
           ".gp\nset encoding utf8\nset terminal pngcairo noenhanced size 800,560 font "
           "\",12\"\nset output '" +
           name + ".png'\nset grid\nset rmargin 6\nset key below height 1.5\n";
}

// The picture's file name, for titles: "prueba.jpg" for "../samples/prueba.jpg".
std::string file_name(const std::string& picture) {
    // filename() is empty for a path that ends in a slash, and then the whole text is used so that
    // a title never starts with nothing.
    const std::string name = std::filesystem::path(picture).filename().string();
    return name.empty() ? picture : name;
}

// Ticks of large counts read 10k, 1M...
const char kCountFormat[] = "%.0s%c";

// The text of a tick at `value` on an axis whose ticks are `step` apart: as many
// significant digits as tell neighbouring ticks apart, counts as 300k or 2.5M.
std::string tick_label(double value, double step, bool count) {
    // With a value of 2500000 and a step of 500000, the divisor is 1e6, the shown number 2.5 and
    // the step 0.5 in the same unit. The unit is chosen for each tick by its own size, so one axis
    // can carry both 500k and 1M.
    double divisor = 1;
    const char* suffix = "";
    if (count && std::fabs(value) >= 1e6) {
        divisor = 1e6;
        suffix = "M";
    } else if (count && std::fabs(value) >= 1e3) {
        divisor = 1e3;
        suffix = "k";
    }
    const double shown = value / divisor;
    int digits = 1;
    // Zero has no logarithm, so it keeps the single digit and prints as 0.
    if (shown != 0) {
        // Whole numbers up to six digits in full, as %g writes them.
        const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(shown))));
        // The digits must reach from the leading digit of the number down to the leading digit of
        // the step. For 2.5 with a step of 0.5 the exponents are 0 and -1, which gives 0 + 1 + 1 =
        // 2 digits and "2.5M". For 300 with a step of 100 that rule gives one digit, but the
        // whole-number rule gives three; with one, %g would write 3e+02.
        digits =
            std::max({1, std::min(exponent + 1, 6),
                      exponent - static_cast<int>(std::floor(std::log10(step / divisor))) + 1});
    }
    char text[48];
    // Fifteen significant digits is as far as a double reliably holds a decimal number, so a very
    // fine step can't ask for noise digits.
    std::snprintf(text, sizeof text, "%.*g%s", std::min(digits, 15), shown, suffix);
    return text;
}

// A tick step of 1, 2 or 5 times a power of ten near `wanted`, or the next one below.
double round_step(double wanted, bool smaller) {
    // The wanted step is split into a power of ten and a factor m from 1 up to 10, so 151.2
    // becomes 1.512 times 100. `wanted` has to be positive, since its logarithm is taken.
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    const double m = wanted / power;
    if (smaller) {
        // The comparisons are strict so that a step that is already round still shrinks: 5 goes to
        // 2, 2 to 1 and 1 to 0.5. Without that, a caller asking again for a smaller step would get
        // the same one back.
        return m > 5 ? 5 * power : m > 2 ? 2 * power : m > 1 ? power : power / 2;
    }
    // The limits lie roughly midway between the candidates: 1.512 times 100 passes 1.5 and becomes
    // 200, while 1.4 times 100 would become 100.
    return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * power;
}

// The explicit ticks of an axis, labelled.
std::string tick_list(const char* axis, const std::vector<double>& ticks, double step, bool count) {
    // Each tick is written as a label and a position, as in "10k" 10000. They are formatted
    // separately, so shortening the label doesn't move the tick. `step` is used only to choose the
    // digits of the labels.
    std::string out = std::string("set ") + axis + "tics (";
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        out += (i ? ", " : "") + gnuplot_string(tick_label(ticks[i], step, count)) + " " +
               exact_text(ticks[i]);
    }
    return out + ")\n";
}

// A linear axis fitted to `low`..`high` with a little room, and ticks at multiples of a
// round step: at least three, labelled with the digits that tell them apart.
std::string linear_range(const char* axis, double low, double high, bool count) {
    // The room is 4% of the span on each side. It is added before the step is chosen, so the ticks
    // are fitted to the axis as drawn and not to the bare data.
    const double room = (high - low) * 0.04;
    double from = low - room;
    const double to = high + room;
    // Quantities that can't be negative shouldn't get an axis that starts below zero just because
    // of the added room: 0..100 would start at -4 and is brought back to 0.
    if (low >= 0 && from < 0) {
        from = 0;
    }
    // Aiming at five intervals gives a handful of ticks. For 200..900 the axis is 172..928, a
    // fifth of it is 151.2, the step rounds to 200 and the ticks fall at 200, 400, 600 and 800.
    double step = round_step((to - from) / 5, false);
    std::vector<double> ticks;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ticks.clear();
        // At most a few dozen: a range narrower than a double's resolution stops here.
        for (double k = std::ceil(from / step); k * step <= to && ticks.size() < 40; ++k) {
            // Each tick is a whole multiple of the step instead of the previous tick plus the
            // step, so rounding errors don't pile up along the axis.
            ticks.push_back(k * step);
        }
        // Leaving the loop here keeps `step` equal to the spacing of the ticks just made, which
        // tick_label needs to choose enough digits. The step is reduced only when another attempt
        // is wanted.
        if (ticks.size() >= 3) {
            break;
        }
        step = round_step(step, true);
    }
    return std::string("set ") + axis + "range [" + exact_text(from) + ":" + exact_text(to) +
           "]\n" + tick_list(axis, ticks, step, count);
}

}  // namespace

// Builds the gnuplot lines that set one axis, logarithmic from a decade of data on and linear
// below that, through linear_range. It returns an empty text when the range can't go on a log
// axis, and the script then leaves that axis to gnuplot's own scaling. Callers can therefore
// append the result without checking it.
std::string log_range(const char* axis, double low, double high, bool count) {
    // The tests are written as negations so that a NaN fails them too. They also catch the start
    // values of the callers' searches, `low` at infinity and `high` at 0, when no data was seen.
    if (!(low > 0) || !(high >= low) || !std::isfinite(high)) {
        return "";
    }
    // A single value has no span to scale, so it is widened to between half and double: 8 becomes
    // 4..16. That is under a decade, so it goes on to the linear axis.
    if (high == low) {
        low /= 2;
        high *= 2;
    }
    if (high < 10 * low) {
        // Under a decade a log axis has too few round values to label: a linear one.
        return linear_range(axis, low, high, count);
    }
    // On a log axis equal distances are equal ratios, so the 4% of room is a factor and not a
    // difference. For 1..10000 it is 10000 to the power 0.04, about 1.45, and the axis runs from
    // about 0.69 to 14454.
    const double room = std::pow(high / low, 0.04);
    const double from = low / room, to = high * room;
    std::string out = std::string("set logscale ") + axis + "\nset " + axis + "range [" +
                      exact_text(from) + ":" + exact_text(to) + "]\n";
    // From a decade on, ticks at 1, 2 and 5 times the powers of ten give three labels at
    // least; gnuplot's own, at the powers of ten, do from three decades on.
    const std::vector<std::vector<int>> steps = {{1}, {1, 2, 5}};
    // The first pass only counts the powers of ten in range; if there are three or more, no tick
    // line is written and gnuplot places its own. Otherwise the second pass writes explicit ticks.
    // For 3..60 the axis is about 2.7..67.6 with only 10 as a power of ten, so the second pass
    // writes 5, 10, 20 and 50.
    for (const std::vector<int>& digits : steps) {
        std::vector<double> ticks;
        // The exponents are rounded outwards to include the decades that are only partly on the
        // axis, and the range test below drops the ticks that fall outside.
        for (int e = static_cast<int>(std::floor(std::log10(from)));
             e <= static_cast<int>(std::ceil(std::log10(to))); ++e) {
            for (int d : digits) {
                const double tick = d * std::pow(10.0, e);
                if (tick >= from && tick <= to) {
                    ticks.push_back(tick);
                }
            }
        }
        // The list of three digits is the last one, so it is accepted even with fewer than three
        // ticks; otherwise the axis could end up with no tick line at all.
        if (ticks.size() >= 3 || digits.size() == 3) {
            if (digits.size() > 1) {
                out += std::string("set ") + axis + "tics (";
                for (std::size_t i = 0; i < ticks.size(); ++i) {
                    // The tick is passed as its own step because neighbours on a log axis have no
                    // common spacing. One significant digit is enough for 1, 2 and 5 times a power
                    // of ten, so 20000 reads 20k and 0.05 stays 0.05.
                    out += (i ? ", " : "") + gnuplot_string(tick_label(ticks[i], ticks[i], count)) +
                           " " + exact_text(ticks[i]);
                }
                out += ")\n";
            }
            break;
        }
    }
    return out;
}

namespace {

// Finite values of `records`' field.
std::vector<double> finite_values(const std::vector<const StudyRecord*>& records,
                                  double StudyRecord::*field) {
    // NaN and infinities are dropped, since they have no place on an axis and NaN would also break
    // the sort in ecdf. The result can be shorter than `records` or empty, and the callers skip a
    // setting with nothing left.
    std::vector<double> values;
    for (const StudyRecord* record : records) {
        if (std::isfinite(record->*field)) {
            values.push_back(record->*field);
        }
    }
    return values;
}

// Builds the data and script of each plot and lists in `plots` those that were written. The plot
// methods share one scheme: a data block per setting that has data, the matching entry in a local
// list of settings, then the script, then add(). It keeps references to the study, the analysis
// and the error list, so it must not outlive them.
struct PlotWriter {
    const StudyData& data;
    const Analysis& analysis;
    std::string folder;
    std::vector<std::string>& errors;
    std::vector<Plot> plots;

    // Both files share `name`, which is also how the script finds its data and how draw_plots
    // finds the script and the picture. `picture` is the index of the picture the plot belongs to,
    // or -1 when it covers all of them.
    void add(int picture, const std::string& name, const std::string& caption,
             const std::string& data_text, const std::string& script) {
        // The data goes first and the script is written only if that worked, so a failed data file
        // doesn't get a new script beside it.
        const bool ok = write_file_atomically(folder + "/" + name + ".dat", data_text) &&
                        write_file_atomically(folder + "/" + name + ".gp", script);
        if (!ok) {
            // A plot that couldn't be written is reported but not listed, so draw_plots doesn't
            // try to run it, and the remaining plots still go ahead.
            errors.push_back("no se pudieron escribir los datos o el guion de " + folder + "/" +
                             name + ": " + spanish_errno(errno));
            return;
        }
        // The plot starts as not drawn; draw_plots sets the flag once gnuplot has made the
        // picture.
        plots.push_back({name, caption, picture, false});
    }

    // Draws the median error with its quartile band against evaluations. Each setting's runs are
    // merged by convergence_curve over iterations, and the iterations are then multiplied by the
    // population size so that settings with different populations can be compared by the work they
    // did.
    void convergence(int p, const std::string& slug) {
        const std::string& picture = analysis.pictures[p];
        std::string text;
        std::vector<int> settings;
        double lowest = INFINITY, highest = 0, first = INFINITY, last = 0;
        std::set<std::uint32_t> pop_sizes;
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const Group& group = analysis.group(p, s);
            std::vector<const Trajectory*> runs;
            for (const RunCost& cost : group.costs) {
                if (!cost.trajectory->empty()) {
                    runs.push_back(cost.trajectory);
                }
            }
            // Without runs the curve is empty and the setting is left out. Past this check the
            // group has at least one cost, which is what makes front() below valid.
            const std::vector<CurvePoint> curve = convergence_curve(runs);
            if (curve.empty()) {
                continue;
            }
            // The first run's population size stands for the whole group: it scales all of the
            // setting's points and is the number printed in its heading.
            const double pop = group.costs.front().pop_size;
            pop_sizes.insert(group.costs.front().pop_size);
            // The previous block already ended its last line, so the two extra line breaks leave
            // two blank lines. gnuplot needs two to start a new data block for `index`; a single
            // one would only interrupt the curve.
            text += (settings.empty() ? "" : "\n\n") + std::string("# ajuste: ") +
                    analysis.settings[s] + " (" + std::to_string(runs.size()) +
                    " ejecuciones, pop_size " + exact_text(pop) +
                    ")\n# evaluaciones mediana q1 q3 iteración\n";
            for (const CurvePoint& point : curve) {
                // Iteration 50 with a population of 40 is drawn at 2000 evaluations. The iteration
                // is kept as the fifth column for readers of the data; the script doesn't plot it.
                const double evaluations = point.iteration * pop;
                text += exact_text(evaluations) + " " + exact_text(point.median) + " " +
                        exact_text(point.q1) + " " + exact_text(point.q3) + " " +
                        exact_text(point.iteration) + "\n";
                // The limits come from the quartiles and not from the median, so the whole band
                // fits on the axis.
                lowest = std::min(lowest, point.q1);
                highest = std::max(highest, point.q3);
                first = std::min(first, evaluations);
                last = std::max(last, evaluations);
            }
            settings.push_back(s);
        }
        if (settings.empty()) {
            return;
        }
        const std::string name = "convergence-" + slug;
        std::string script = script_head(
            name,
            "Convergencia en " + picture +
                ": la mediana del menor error alcanzado hasta cada evaluación, con la banda "
                "entre el primer y el tercer cuartil, sobre un eje de evaluaciones "
                "logarítmico.",
            "evaluaciones, mediana, primer cuartil, tercer cuartil, iteración");
        script += setting_array(analysis, settings);
        script += "set title " +
                  gnuplot_string(file_name(picture) + ": menor error alcanzado por evaluación") +
                  "\nset xlabel \"Evaluaciones de la función de aptitud\"\nset ylabel "
                  "\"Menor error alcanzado\"\nset format x \"" +
                  kCountFormat + "\"\n" + log_range("x", first, last, true);
        std::string caption = file_name(picture) +
                              ": mediana del menor error alcanzado hasta cada evaluación, con la "
                              "banda intercuartílica";
        // Iterations and evaluations differ by a constant factor only when all the settings drawn
        // share one population size. Dividing both ends by it then gives a top axis that lines up
        // with the bottom one: 40..40000 evaluations with 40 per iteration is 1..1000 iterations.
        // With several sizes no single top axis would be true, so the caption gives the conversion
        // instead.
        if (pop_sizes.size() == 1) {
            // One population size: the iterations on the top axis.
            const double pop = *pop_sizes.begin();
            script += "set x2label \"Iteraciones (pop_size " + exact_text(pop) +
                      ")\"\nset x2tics\nset xtics nomirror\nset format x2 \"" + kCountFormat +
                      "\"\n" + log_range("x2", first / pop, last / pop, true);
        } else {
            caption += " (iteraciones = evaluaciones / pop_size de cada ajuste)";
        }
        // An error of exactly 0 can't be shown on a log scale, so in that case the vertical axis
        // is left to gnuplot.
        if (lowest > 0) {
            script += log_range("y", lowest, highest);
        }
        // The bands are plotted before the lines so that no band covers a median. Both loops use
        // linecolor i, which ties each band to its line, and only the lines appear in the key.
        script +=
            "plot for [i=1:|setting|] '" + name +
            ".dat' index (i-1) using 1:3:4 with filledcurves fillstyle transparent solid "
            "0.2 noborder linecolor i notitle, \\\n     for [i=1:|setting|] '" +
            name +
            ".dat' index (i-1) using 1:2 with lines linewidth 2 linecolor i title setting[i]\n";
        add(p, name, caption, text, script);
    }

    // The gnuplot lines of an ECDF of running times below its head: the title, both axes
    // (evaluations on a log scale from `first` to `last`) and a step curve per setting
    // from NAME.dat.
    static std::string running_time_ecdf_body(const std::string& name, const std::string& title,
                                              double first, double last) {
        // The text refers to the array `setting`, so setting_array has to come before it in the
        // script. The vertical axis ends at 1.02 so that a curve that reaches 1 isn't hidden by
        // the border.
        return "set title " + gnuplot_string(title) +
               "\nset xlabel \"Evaluaciones de la función de aptitud\"\nset ylabel "
               "\"Fracción de (ejecución, objetivo) alcanzados\"\nset format x \"" +
               kCountFormat + "\"\n" + log_range("x", first, last, true) +
               "set yrange [0:1.02]\n"
               "plot for [i=1:|setting|] '" +
               name +
               ".dat' index (i-1) using 1:2 with steps linewidth 2 linecolor i title "
               "setting[i]\n";
    }

    // Draws, per setting, the share of (run, target) pairs reached within a number of evaluations.
    // A picture without targets has no such pairs and gets no plot.
    void running_time_ecdf_plot(int p, const std::string& slug) {
        const std::string& picture = analysis.pictures[p];
        const std::vector<double>& targets = analysis.targets[p];
        if (targets.empty()) {
            return;
        }
        std::string text;
        std::vector<int> settings;
        double first = INFINITY, last = 0;
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const std::vector<EcdfPoint> ecdf =
                running_time_ecdf(analysis.group(p, s).costs, targets);
            if (ecdf.empty()) {
                continue;
            }
            text += (settings.empty() ? "" : "\n\n") + std::string("# ajuste: ") +
                    analysis.settings[s] + "\n# evaluaciones fracción\n";
            for (const EcdfPoint& point : ecdf) {
                text += exact_text(point.evaluations) + " " + exact_text(point.share) + "\n";
                // A point at 0 evaluations is written to the data but doesn't count for the start
                // of the axis, which is logarithmic and needs a positive limit.
                if (point.evaluations > 0) {
                    first = std::min(first, point.evaluations);
                }
                last = std::max(last, point.evaluations);
            }
            settings.push_back(s);
        }
        // If no setting had a point above 0 evaluations, `first` is still infinity and the
        // comparison fails; there is no axis to draw on, so there is no plot.
        if (settings.empty() || !(first <= last)) {
            return;
        }
        const std::string name = "ecdf-rt-" + slug;
        std::string script = script_head(
            name,
            "Distribución empírica de las evaluaciones hasta los " +
                std::to_string(targets.size()) + " errores objetivo en " + picture +
                ": la fracción de los pares (ejecución, objetivo) alcanzados con ese número de "
                "evaluaciones o menos.",
            "evaluaciones, fracción de pares (ejecución, objetivo)");
        script += setting_array(analysis, settings);
        script += running_time_ecdf_body(
            name, file_name(picture) + ": evaluaciones hasta " + std::to_string(targets.size()) +
                      " errores objetivo",
            first, last);
        add(p, name,
            file_name(picture) + ": distribución empírica de las evaluaciones hasta los " +
                std::to_string(targets.size()) + " errores objetivo, agregada sobre ellos",
            text, script);
    }

    // Serves any numeric field of a record: `field` picks the value, `kind` starts the file name,
    // and `label` goes on the axis and in the title. Only finished runs with a finite value count,
    // so the error and PSNR plots of one picture may show different numbers of points.
    void box(int p, const std::string& slug, const std::string& kind, double StudyRecord::*field,
             const std::string& label, const std::string& caption) {
        const std::string& picture = analysis.pictures[p];
        std::string text;
        std::vector<int> settings;
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            const std::vector<double> values = finite_values(analysis.group(p, s).finished, field);
            if (values.empty()) {
                continue;
            }
            text += (settings.empty() ? "" : "\n\n") + std::string("# ajuste: ") +
                    analysis.settings[s] + "\n";
            for (double value : values) {
                text += exact_text(value) + "\n";
            }
            settings.push_back(s);
        }
        if (settings.empty()) {
            return;
        }
        const std::string name = kind + "-" + slug;
        std::string script = script_head(name,
                                         "Diagrama de caja de " + label + " por ajuste en " +
                                             picture + ", con cada ejecución como un punto.",
                                         "un valor por ejecución");
        // The names go under the boxes and not in a key, so this plot uses the labels broken into
        // lines, along with the bottom margin that fits them.
        script += label_array(analysis, settings);
        // Box i is centred at x = i, and the range from 0.5 to the count plus 0.5 leaves half a
        // unit beside the outer boxes. The tick list is emptied first and then filled with one
        // name per box, or gnuplot's numbers would stay. Outliers are switched off in the boxes
        // because the second plot already draws each run as a point, and the jitter spreads points
        // that would overlap.
        script += "set title " + gnuplot_string(file_name(picture) + ": " + label) +
                  "\nset ylabel " + gnuplot_string(label) +
                  "\nunset key\nset style fill solid 0.3 border -1\n"
                  "set style boxplot nooutliers\nset boxwidth 0.5\n"
                  "set jitter spread 0.3\nset pointsize 0.6\n"
                  "set xrange [0.5:|label|+0.5]\n"
                  "set xtics ()\n"
                  "do for [i=1:|label|] { set xtics add (label[i] i) }\n"
                  "plot for [i=1:|label|] '" +
                  name +
                  ".dat' index (i-1) using (i):1 with boxplot linecolor i, \\\n"
                  "     for [i=1:|label|] '" +
                  name + ".dat' index (i-1) using (i):1 with points pointtype 7 linecolor i\n";
        add(p, name, file_name(picture) + ": " + caption, text, script);
    }

    // Draws, per setting, the share of its finished runs whose error is at or below each value. It
    // works on the final errors alone, unlike running_time_ecdf_plot, which follows the
    // evaluations spent.
    void ecdf(int p, const std::string& slug) {
        const std::string& picture = analysis.pictures[p];
        std::string text;
        std::vector<int> settings;
        double lowest = INFINITY, highest = 0;
        for (int s = 0; s < static_cast<int>(analysis.settings.size()); ++s) {
            std::vector<double> values =
                finite_values(analysis.group(p, s).finished, &StudyRecord::best_error);
            if (values.empty()) {
                continue;
            }
            // Sorting is what turns a value's position into its share, and it also puts the
            // setting's extremes at the two ends.
            std::sort(values.begin(), values.end());
            lowest = std::min(lowest, values.front());
            highest = std::max(highest, values.back());
            // The extra row with share 0 at the smallest error makes the curve rise from the
            // bottom there; without it the curve would start in mid-air at 1/n.
            text += (settings.empty() ? "" : "\n\n") + std::string("# ajuste: ") +
                    analysis.settings[s] + "\n# error fraction\n" + exact_text(values[0]) + " 0\n";
            for (std::size_t i = 0; i < values.size(); ++i) {
                // For errors 2, 2 and 5 the rows are 2 0, 2 0.333, 2 0.667 and 5 1. Equal errors
                // give rows at the same x, which the step style draws as one taller jump.
                text += exact_text(values[i]) + " " +
                        exact_text(static_cast<double>(i + 1) / values.size()) + "\n";
            }
            settings.push_back(s);
        }
        if (settings.empty()) {
            return;
        }
        const std::string name = "ecdf-" + slug;
        std::string script = script_head(
            name,
            "Función de distribución empírica del error de la última iteración de cada ajuste en " +
                picture +
                ": la fracción de sus ejecuciones que acabaron con un error menor o igual.",
            "error de la última iteración, fracción de ejecuciones");
        script += setting_array(analysis, settings);
        // With a lowest error of 0, log_range adds nothing and gnuplot scales the error axis
        // itself.
        script +=
            "set title " +
            gnuplot_string(file_name(picture) + ": distribución del error de la última iteración") +
            "\nset xlabel \"Error de la última iteración\"\nset ylabel \"Fracción de "
            "ejecuciones\"\n" +
            log_range("x", lowest, highest) +
            "set yrange [0:1.02]\n"
            "plot for [i=1:|setting|] '" +
            name +
            ".dat' index (i-1) using 1:2 with steps linewidth 2 linecolor i title "
            "setting[i]\n";
        add(p, name,
            file_name(picture) + ": distribución empírica del error de la última iteración", text,
            script);
    }

    // Every setting's distribution of running times over all pictures and targets.
    void all_pictures_ecdf_plot(const AllPicturesEcdf& ecdf) {
        std::string text;
        std::vector<int> settings;
        double first = INFINITY, last = 0;
        for (const SettingEcdf& setting : ecdf.settings) {
            // Each entry carries its own index into the analysis, which is used for the name
            // instead of its position in the list. The order of the entries decides the colours
            // and the key.
            text += (settings.empty() ? "" : "\n\n") + std::string("# ajuste: ") +
                    analysis.settings[setting.setting] + " (área " + printed("%.4f", setting.area) +
                    ")\n# evaluaciones fracción\n";
            for (const EcdfPoint& point : setting.points) {
                text += exact_text(point.evaluations) + " " + exact_text(point.share) + "\n";
                if (point.evaluations > 0) {
                    first = std::min(first, point.evaluations);
                }
                last = std::max(last, point.evaluations);
            }
            settings.push_back(setting.setting);
        }
        // As in the plot of a single picture, this also stops when no point lies above 0
        // evaluations and the log axis would have no start.
        if (settings.empty() || !(first <= last)) {
            return;
        }
        const std::string pictures = std::to_string(analysis.pictures.size());
        const std::string name = "ecdf-rt-all";
        std::string script = script_head(
            name,
            "Distribución empírica de las evaluaciones hasta los errores objetivo de las " +
                pictures +
                " imágenes a la vez: la fracción de todos los pares (ejecución, objetivo) "
                "alcanzados con ese número de evaluaciones o menos. El área bajo cada curva "
                "(eje logarítmico, normalizada) está en ecdf_area.csv.",
            "evaluaciones, fracción de pares (ejecución, objetivo)");
        script += setting_array(analysis, settings);
        script += running_time_ecdf_body(
            name, "Las " + pictures + " imágenes: evaluaciones hasta cada error objetivo", first,
            last);
        add(-1, name,
            "Las " + pictures +
                " imágenes a la vez: distribución empírica de las evaluaciones hasta todos sus "
                "errores objetivo, por ajuste",
            text, script);
    }

    // Demšar's critical-difference diagram: the settings on an axis of average ranks, the
    // best half labelled on the left, the other on the right, and a bar under the axis
    // joining each largest run of settings closer than the critical difference.
    void critical_difference_diagram() {
        // Dereferenced without a test: the caller must have checked that the post-hoc tests exist,
        // as write_all_pictures_plots does.
        const PostHocTests& tests = *analysis.post_hoc;
        const int k = static_cast<int>(tests.average_ranks.size());
        std::vector<int> order(k);
        for (int s = 0; s < k; ++s) {
            order[s] = s;
        }
        // `order` lists the settings from the lowest average rank to the highest. The sort is
        // stable so that tied settings keep their order in the analysis and the same study gives
        // the same diagram.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return tests.average_ranks[a] < tests.average_ranks[b];
        });
        const double cd = tests.critical_difference;
        // The largest runs of neighbours in rank order spanning less than CD.
        std::vector<std::pair<int, int>> bars;
        // From each setting the bar is stretched while the distance to its first member stays
        // under CD, and it is kept only if it reaches further than the previous bar; otherwise it
        // lies inside that one. With ranks 1.3, 2.1, 2.9, 3.7 and a CD of 1.7, the bars are 1.3 to
        // 2.9 and 2.1 to 3.7, and the one starting at 2.9 is dropped.
        for (int i = 0; i < k; ++i) {
            int j = i;
            while (j + 1 < k &&
                   tests.average_ranks[order[j + 1]] - tests.average_ranks[order[i]] < cd) {
                ++j;
            }
            if (j > i && (bars.empty() || j > bars.back().second)) {
                bars.push_back({i, j});
            }
        }
        // With an odd number the middle setting goes to the left: of five, three are labelled on
        // the left and two on the right.
        const int left = (k + 1) / 2;
        std::string text = "# rango medio, por ajuste, del menor al mayor\n";
        std::string objects;
        std::size_t left_width = 0, right_width = 0;
        const double bar_step = 0.3;
        // The labels start below the bars, which hang 0.3 apart under the axis. Two bars sit at
        // -0.3 and -0.6, and the first row of labels is then at -1.5.
        const double first_row = -(bar_step * (bars.size() + 1) + 0.6);
        int deepest = 0;
        for (int i = 0; i < k; ++i) {
            const int s = order[i];
            const double rank = tests.average_ranks[s];
            const bool on_left = i < left;
            // The rows are counted from the outside inwards on both sides, so the best and the
            // worst settings take the top row. Each inner setting's line goes further down and
            // passes under the outer ones, and the connecting lines don't cross. With five
            // settings the left rows are 0, 1, 2 and the right ones 1, 0.
            const int row = on_left ? i : k - 1 - i;
            deepest = std::max(deepest, row);
            const double y = first_row - row;
            const std::string label = analysis.settings[s] + " (" + printed("%.2f", rank) + ")";
            (on_left ? left_width : right_width) =
                std::max(on_left ? left_width : right_width, label.size());
            text += "# ajuste: " + analysis.settings[s] + "\n" + exact_text(rank) + " 0\n";
            // Each setting gets a line down from its rank to its row and another out to the edge,
            // with the label beyond it. "first" is a position on the axes and "graph" a fraction
            // of the plot area, so the lines meet the edge whatever the ranks are.
            objects += "set arrow from first " + exact_text(rank) + ", first 0 to first " +
                       exact_text(rank) + ", first " + exact_text(y) +
                       " nohead linewidth 1.5 linecolor rgb \"#333333\"\n"
                       "set arrow from first " +
                       exact_text(rank) + ", first " + exact_text(y) + " to graph " +
                       (on_left ? "0" : "1") + ", first " + exact_text(y) +
                       " nohead linewidth 1.5 linecolor rgb \"#333333\"\n"
                       "set label " +
                       gnuplot_string(label) + " at graph " + (on_left ? "0" : "1") + ", first " +
                       exact_text(y) + (on_left ? " right offset -1,0" : " left offset 1,0") + "\n";
        }
        for (std::size_t b = 0; b < bars.size(); ++b) {
            // The bars are stacked in the order they were found, and each end goes 0.03 past its
            // rank so that the bar visibly covers the lines it joins.
            const double y = -bar_step * (b + 1);
            objects += "set arrow from first " +
                       exact_text(tests.average_ranks[order[bars[b].first]] - 0.03) + ", first " +
                       exact_text(y) + " to first " +
                       exact_text(tests.average_ranks[order[bars[b].second]] + 0.03) + ", first " +
                       exact_text(y) + " nohead linewidth 5 linecolor rgb \"#c0392b\"\n";
        }
        // The axis of ranks with a tick and a number at each whole rank, and above it the
        // critical difference's length.
        objects += "set arrow from first 1, first 0 to first " + std::to_string(k) +
                   ", first 0 nohead linewidth 1.5\n";
        for (int r = 1; r <= k; ++r) {
            objects += "set arrow from first " + std::to_string(r) + ", first 0 to first " +
                       std::to_string(r) + ", first 0.15 nohead\nset label \"" + std::to_string(r) +
                       "\" at first " + std::to_string(r) + ", first 0.4 center\n";
        }
        // The axis is only k - 1 long, so a larger CD is drawn cut to that length. With three
        // settings and a CD of 2.3 the line ends at 3, while the label keeps the true number and
        // says that it exceeds the axis.
        const double cd_end = 1 + std::min(cd, static_cast<double>(k - 1));
        objects += "set arrow from first 1, first 1 to first " + exact_text(cd_end) +
                   ", first 1 heads size screen 0.008,90 linewidth 1.5\nset label " +
                   gnuplot_string("CD = " + printed("%.3f", cd) +
                                  (cd > k - 1 ? " (más que todo el eje)" : "")) +
                   " at first " + exact_text((1 + cd_end) / 2) + ", first 1.35 center\n";
        // The picture grows with its content. Three rows and two bars need 150 + 40 * 5 = 350
        // pixels of height, and labels of 30 characters on each side give 9 * 68 + 300 = 912 of
        // width. Few or short labels fall back to 300 and 800. The label widths are counted in
        // bytes, so accented letters make the margins a little wider than needed.
        const int rows = deepest + 1;
        const int height = std::max(300, 150 + 40 * (rows + static_cast<int>(bars.size())));
        const std::size_t margins = left_width + right_width + 8;
        const int width = std::max<int>(800, static_cast<int>(9 * margins) + 300);
        const std::string name = "cd-diagram";
        const RankedOn ranked_on = friedman_ranked_on(analysis);
        std::string script = script_head(
            name,
            "Diagrama de diferencia crítica: el rango medio de cada ajuste en la prueba de "
            "Friedman sobre " +
                std::to_string(tests.blocks) + " imágenes (1 = " + ranked_on.first +
                "), y la diferencia crítica de Nemenyi (α = " + printed("%.2f", tests.alpha) +
                "): una barra une los ajustes que no difieren.",
            "rango medio de cada ajuste");
        // These lines must follow script_head, because they replace its fixed picture size, grid,
        // key and right margin. The arrows and labels in `objects` come before the plot command,
        // as gnuplot draws only those already defined when it plots. The vertical range ends at
        // 1.8 to hold the CD line at 1 and its label at 1.35.
        script += "set terminal pngcairo noenhanced size " + std::to_string(width) + "," +
                  std::to_string(height) + " font \",12\"\nset output '" + name +
                  ".png'\nunset grid\nunset key\nunset border\nunset xtics\nunset ytics\n"
                  "set lmargin " +
                  std::to_string(left_width + 4) + "\nset rmargin " +
                  std::to_string(right_width + 4) + "\nset tmargin 3\nset bmargin 1\n" +
                  "set xrange [1:" + std::to_string(k) + "]\nset yrange [" +
                  exact_text(first_row - deepest - 0.6) + ":1.8]\nset title " +
                  gnuplot_string("Rangos medios (Friedman, " + std::to_string(tests.blocks) +
                                 " imágenes) y diferencia crítica de Nemenyi") +
                  "\n" + objects + "plot '" + name +
                  ".dat' using 1:2 with points pointtype 7 pointsize 1 linecolor rgb "
                  "\"#333333\" notitle\n";
        std::string caption = "Diagrama de diferencia crítica: rango medio de cada ajuste sobre " +
                              std::to_string(tests.blocks) + " imágenes (1 = " + ranked_on.first +
                              "); una barra une los ajustes cuya diferencia no "
                              "llega a la crítica de Nemenyi (CD = " +
                              printed("%.3f", cd) + ", α = " + printed("%.2f", tests.alpha) + ")";
        // The diagram is still written in this case; the caption just warns that it can't tell
        // settings apart.
        if (!tests.informative) {
            caption +=
                ". Con tan pocas imágenes la CD supera la mayor diferencia posible de "
                "rangos: el diagrama no distingue ningún par";
        }
        add(-1, name, caption, text, script);
    }
};

}  // namespace

// Merges runs recorded at different iterations into one curve of median and quartiles. Each run
// must be sorted by iteration, as it is searched by halving. A run that ended early keeps counting
// with its last error, so later points still summarize all the runs. Empty runs are ignored, and
// without any other the curve is empty.
std::vector<CurvePoint> convergence_curve(const std::vector<const Trajectory*>& runs, int points) {
    std::vector<double> grid;
    std::uint32_t last = 0;
    for (const Trajectory* run : runs) {
        if (!run->empty()) {
            last = std::max(last, run->back().first);
            // Each run's last iteration is put on the grid itself, so its final error enters the
            // curve exactly there and not at the next rounded point. The minimum is 1 because the
            // curve is drawn on a log axis, where 0 has no place.
            grid.push_back(std::max<std::uint32_t>(1, run->back().first));
        }
    }
    if (grid.empty()) {
        return {};
    }
    const double top = std::max<std::uint32_t>(1, last);
    // The exponent goes evenly from 0 to 1, which spaces the iterations evenly on a log axis: a
    // top of 1000 with 4 points gives 1, 10, 100 and 1000. A single point goes at the top, which
    // also avoids dividing by zero.
    for (int k = 0; k < points; ++k) {
        const double fraction = points > 1 ? static_cast<double>(k) / (points - 1) : 1.0;
        grid.push_back(std::round(std::pow(top, fraction)));
    }
    // Rounding makes several low points fall on the same iteration, and the runs' ends may repeat
    // them. unique only removes neighbours, so the sort has to come first.
    std::sort(grid.begin(), grid.end());
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());

    std::vector<CurvePoint> curve;
    std::vector<double> values;
    for (double iteration : grid) {
        values.clear();
        for (const Trajectory* run : runs) {
            // The last point at or before the iteration: the best error then.
            auto after =
                std::upper_bound(run->begin(), run->end(), iteration,
                                 [](double it, const std::pair<std::uint32_t, double>& point) {
                                     return it < point.first;
                                 });
            // For a run with points at iterations 1, 5 and 20, iteration 10 finds 20 as the next
            // one and takes the error recorded at 5. If even the first point lies later, the run
            // had no error yet and is left out of this iteration's summary.
            if (after != run->begin()) {
                values.push_back(std::prev(after)->second);
            }
        }
        if (values.empty()) {
            continue;
        }
        const Summary summary = summarize(values);
        if (summary.n > 0) {
            curve.push_back({iteration, summary.median, summary.q1, summary.q3});
        }
    }
    return curve;
}

// Writes the data and script of up to five plots per picture into the study's plots folder and
// returns those written, in the order of the pictures. Nothing is drawn here: the list is meant
// for draw_plots, which needs the same folder. If the folder can't be made, the error is noted and
// the list is empty.
std::vector<Plot> write_plot_sources(const StudyData& data, const Analysis& analysis,
                                     std::vector<std::string>& errors) {
    PlotWriter writer{data, analysis, data.dir + "/plots", errors, {}};
    std::error_code ec;
    std::filesystem::create_directories(writer.folder, ec);
    if (ec) {
        errors.push_back("no se pudo crear la carpeta " + writer.folder + ": " +
                         spanish_errno(ec.value()));
        return {};
    }
    for (int p = 0; p < static_cast<int>(analysis.pictures.size()); ++p) {
        // One slug per picture is shared by all its plots; the prefix that each method adds keeps
        // their file names apart.
        const std::string slug = picture_slug(p, analysis.pictures[p]);
        writer.convergence(p, slug);
        writer.running_time_ecdf_plot(p, slug);
        writer.box(p, slug, "box-error", &StudyRecord::best_error, "Error de la última iteración",
                   "error de la última iteración (el de best.tif) por ajuste");
        writer.box(p, slug, "box-psnr", &StudyRecord::psnr_original, "PSNR frente al original (dB)",
                   "PSNR frente al original por ajuste");
        writer.ecdf(p, slug);
    }
    return writer.plots;
}

// Runs gnuplot once per plot and marks those that were drawn. It returns an empty text if gnuplot
// could be started, even when some plots failed, and otherwise the note saying why there are no
// plots, which is also added to `errors`.
std::string draw_plots(const std::string& dir, const std::string& gnuplot, std::vector<Plot>& plots,
                       std::vector<std::string>& errors) {
    for (Plot& plot : plots) {
        // The program runs inside the plots folder because the scripts name their data and their
        // picture without a path.
        const ProgramRun run = run_program(gnuplot, {plot.name + ".gp"}, dir + "/plots");
        // If the program can't be started for one plot it won't start for the others, so the loop
        // stops with a single message instead of repeating it for each plot.
        if (!run.started) {
            const std::string note =
                "No se dibujaron los gráficos: no se pudo ejecutar gnuplot (" + gnuplot + ": " +
                run.output +
                "). Instálelo (en Debian, el paquete gnuplot-nox) y repita el informe; los datos y "
                "guiones de cada gráfico están en plots/.";
            errors.push_back(note);
            return note;
        }
        std::error_code ec;
        // Both tests are needed: a picture left by an earlier report would pass the second alone,
        // and a good exit status doesn't prove that a file was made. With `ec` passed, a failed
        // lookup counts as no picture instead of throwing.
        plot.drawn =
            run.status == 0 && std::filesystem::exists(dir + "/plots/" + plot.name + ".png", ec);
        if (!plot.drawn) {
            errors.push_back("gnuplot no pudo dibujar plots/" + plot.name + ".gp: " + run.output);
        }
    }
    return "";
}

// Writes the plots that cover the whole study, with the same folder and the same return as
// write_plot_sources. With a single picture there is nothing to combine, so it writes none.
std::vector<Plot> write_all_pictures_plots(const StudyData& data, const Analysis& analysis,
                                           const AllPicturesEcdf& ecdf,
                                           std::vector<std::string>& errors) {
    if (analysis.pictures.size() < 2) {
        return {};
    }
    PlotWriter writer{data, analysis, data.dir + "/plots", errors, {}};
    std::error_code ec;
    std::filesystem::create_directories(writer.folder, ec);
    if (ec) {
        errors.push_back("no se pudo crear la carpeta " + writer.folder + ": " +
                         spanish_errno(ec.value()));
        return {};
    }
    writer.all_pictures_ecdf_plot(ecdf);
    // The diagram needs the post-hoc tests, which an analysis may lack; the running-time plot
    // doesn't depend on them.
    if (analysis.post_hoc) {
        writer.critical_difference_diagram();
    }
    return writer.plots;
}
