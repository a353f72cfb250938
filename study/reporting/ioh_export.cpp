// A study's trajectories in IOHanalyzer's layout; see ioh_export.h.
#include "reporting/ioh_export.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "image/atomic_file.h"
#include "text/spanish_messages.h"

namespace {

// A value of the .info's first line: inside single quotes, without quotes, commas or
// line breaks of its own.
std::string quoted(const std::string& text) {
    // One blank replaces each unwanted character, so the length is kept: "luna, 'nueva'" becomes
    // "luna   nueva " between the outer quotes.
    std::string out = "'";
    for (char ch : text) {
        out += (ch == '\'' || ch == '"' || ch == ',' || ch == '\n' || ch == '\r') ? ' ' : ch;
    }
    return out + "'";
}

// Seventeen significant digits let a double be read back exactly; the longest such text, about 24
// characters, fits the buffer.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string prefix(const IohDataSet& set) {
    return "IOHprofiler_f" + std::to_string(set.function_id);
}

}  // namespace

// The .info text cites this name and write_ioh_folder saves the data under it, so both must take
// it from here.
std::string ioh_data_name(const IohDataSet& set) {
    return "data_f" + std::to_string(set.function_id) + "/" + prefix(set) + "_DIM" +
           std::to_string(set.dimension) + "_i1.dat";
}

std::string ioh_info_text(const IohDataSet& set) {
    std::string text = "suite = 'tarnix-study', funcId = " + std::to_string(set.function_id) +
                       ", funcName = " + quoted(set.function_name) +
                       ", DIM = " + std::to_string(set.dimension) +
                       ", maximization = F, algId = " + quoted(set.algorithm) + "\n";
    text +=
        "% error = suma de cuadrados / (filas x columnas)^2 frente a la referencia; "
        "evaluaciones = iteraciones x pop_size\n";
    text += ioh_data_name(set);
    for (std::size_t r = 0; r < set.runs.size(); ++r) {
        // Needs a final_best entry for each run. A run of 3000 evaluations ending at 0.25 adds ",
        // 1:3000|0.25".
        text += ", 1:" + std::to_string(set.runs[r].evaluations) + "|" + number(set.final_best[r]);
    }
    return text + "\n";
}

std::string ioh_data_text(const IohDataSet& set) {
    std::string text;
    char line[96];
    for (std::size_t r = 0; r < set.runs.size(); ++r) {
        const RunCost& run = set.runs[r];
        text += "\"function evaluation\" \"best-so-far f(x)\"\n";
        std::uint64_t last = 0;
        bool any = false;
        if (run.trajectory != nullptr) {
            for (const auto& [iteration, error] : *run.trajectory) {
                // Turns iterations into evaluations: with pop_size 30, iteration 40 is written as
                // 1200.
                last = evaluations_at(iteration, run.pop_size);
                any = true;
                std::snprintf(line, sizeof line, "%" PRIu64 " %.17g\n", last, error);
                text += line;
            }
        }
        // Each run's block ends with its last evaluation.
        if (!any || last < run.evaluations) {
            // A run of 3000 evaluations that last improved at 1200 gets a closing row with 3000
            // and its final best. One whose last point is already at 3000 gets none, which avoids
            // a duplicate row. A null or empty trajectory leaves this row alone under the heading.
            std::snprintf(line, sizeof line, "%" PRIu64 " %.17g\n", run.evaluations,
                          set.final_best[r]);
            text += line;
        }
    }
    return text;
}

// Sets are written independently: a failure adds one error and the loop goes on to the next set.
void write_ioh_folder(const std::string& folder, const std::vector<IohDataSet>& sets,
                      std::vector<std::string>& errors) {
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const IohDataSet& set = sets[i];
        const std::string dir = folder + "/ajuste-" + std::to_string(set.algorithm_number);
        std::error_code ec;
        // Makes the setting's folder and the data folder inside it in one call; folders that
        // already exist are no error.
        std::filesystem::create_directories(dir + "/data_f" + std::to_string(set.function_id), ec);
        // The order matters: the .info is written only once its data file has been, so a failed
        // data write does not leave a new .info pointing to it.
        const bool ok =
            !ec && write_file_atomically(dir + "/" + ioh_data_name(set), ioh_data_text(set)) &&
            write_file_atomically(dir + "/" + prefix(set) + "_i1.info", ioh_info_text(set));
        if (!ok) {
            errors.push_back("no se pudieron escribir los datos para IOHanalyzer en " + dir + ": " +
                             (ec ? spanish_errno(ec.value()) : std::string(spanish_errno(errno))));
        }
    }
}
