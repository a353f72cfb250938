// tarnix-study evaluate PICTURE SEED [NAME=VALUE...]: one configuration on one picture
// with a given seed, in this process; prints the final error alone, the cost irace's
// target runner reads (examples/irace/). NAME is a parameter or one of the engine's
// options as the study file names them (modelo_completo=true, restriccion=variacion-total).
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands/commands.h"
#include "running/execute.h"
#include "plan/study_options.h"
#include "plan/study_parameters.h"

namespace fs = std::filesystem;

namespace {

struct EvaluateOptions {
    std::string picture;
    std::uint32_t seed = 0;
    std::vector<std::string> assignments;  // NAME=VALUE
};

// Goes through the assignments twice, first for the engine's options and then for the parameters,
// because set_parameter judges a value against run.options. Returns 2 when the arguments are
// wrong, 1 when the run or the output fails, and 0 once the error is printed.
int evaluate_command(const EvaluateOptions& options) {
    PlannedRun run;
    run.id = "evaluate";
    run.picture = options.picture;
    // Made absolute against the current folder and normalised as text only: from /data, x/../a.png
    // becomes /data/a.png.
    run.picture_path = fs::absolute(options.picture).lexically_normal().string();
    run.replicate = 1;
    run.seed = options.seed;
    // The options first: the blur modes are values only under the full model.
    for (const std::string& assignment : options.assignments) {
        const std::size_t equals = assignment.find('=');
        std::string error;
        // An assignment without '=' or with a name that is no option is passed over here; the
        // second pass reports it or treats it as a parameter. The order of the tests matters,
        // since substr(equals + 1) relies on '=' having been found.
        if (equals != std::string::npos && is_option_name(assignment.substr(0, equals)) &&
            !set_option_text(run.options, assignment.substr(0, equals),
                             assignment.substr(equals + 1), error)) {
            std::fprintf(stderr, "tarnix-study: %s\n", error.c_str());
            return 2;
        }
    }
    std::string setting;
    for (const std::string& assignment : options.assignments) {
        // The first '=' splits the text, so any later one stays in the value: a=b=c gives name a
        // and value b=c.
        const std::size_t equals = assignment.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "tarnix-study: se esperaba NOMBRE=VALOR: %s\n",
                         assignment.c_str());
            return 2;
        }
        const std::string name = assignment.substr(0, equals);
        const std::string text = assignment.substr(equals + 1);
        if (is_option_name(name)) {
            // The option was already applied in the first pass; here it only joins the label,
            // which keeps the order of the command line. For example, pop_size=50 followed by
            // modelo_completo=true gives "pop_size=50 modelo_completo=true".
            setting += (setting.empty() ? "" : " ") + name + "=" + text;
            continue;
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a number. For 0.5x the conversion succeeds but stops at x, so
        // `end` falls short and the value is refused. from_chars ignores the locale, so the
        // decimal separator is a point everywhere.
        if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
            std::fprintf(stderr, "tarnix-study: %s no es un número: %s\n", name.c_str(),
                         text.c_str());
            return 2;
        }
        std::string error;
        if (!set_parameter(run.params, name, value, error, run.options)) {
            std::fprintf(stderr, "tarnix-study: %s\n", error.c_str());
            return 2;
        }
        setting += (setting.empty() ? "" : " ") + name + "=" + text;
    }
    run.setting = setting.empty() ? "base" : setting;
    ExecuteOptions quiet;
    // Standard output must carry the final error alone, as its reader expects a single number.
    quiet.quiet_start = true;
    const ExecutedRun executed = execute_run(run, quiet);
    // Any status other than "ok" counts as a failure; the reason goes to the error output, so no
    // number is printed for a failed run.
    if (executed.record.status != "ok") {
        std::fprintf(stderr, "tarnix-study: la ejecución falló: %s\n",
                     executed.record.reason.c_str());
        return 1;
    }
    // Seventeen significant digits are enough to read back exactly the same double, so close
    // configurations are not made equal by rounding.
    std::printf("%.17g\n", executed.record.best_error);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

void add_evaluate_command(CLI::App& app, int& status) {
    // The options are shared with the callback, which runs after this function has returned; a
    // local struct would be gone by then. `status` is held by reference and must outlive the
    // parsing.
    auto options = std::make_shared<EvaluateOptions>();
    CLI::App* evaluate = app.add_subcommand(
        "evaluate", "Ejecuta una configuración sobre una imagen y escribe su error final (irace)");
    evaluate->footer(
        "Una ejecución en este proceso con la semilla dada; escribe solo el error final del "
        "mejor candidato (%.17g), el coste que irace lee de su target runner "
        "(examples/irace/). Los parámetros no dados toman los valores por omisión del "
        "motor. Sale con 1 si la ejecución falla y con 2 si la orden está mal.");
    evaluate->add_option("IMAGEN", options->picture, "Imagen a restaurar")->required();
    evaluate->add_option("SEMILLA", options->seed, "Semilla de la ejecución")->required();
    evaluate->add_option("NOMBRE=VALOR", options->assignments,
                         "Parámetros como NOMBRE=VALOR, con los nombres de los estudios "
                         "(pop_size, max_iter, p_cross0 ... p_cross3, p_mut0, p_mut1, "
                         "mut_exponent ...)");
    evaluate->callback([options, &status] { status = evaluate_command(*options); });
}
