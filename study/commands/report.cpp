// tarnix-study report DIR [--gnuplot PROGRAM] [--no-pictures] [--resamples N]
// [--bootstrap-seed S]: the report of a study
// folder (report.h): tables, statistics, plots, pictures and report.html.
#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "commands/common.h"
#include "reporting/report.h"
#include "commands/spanish_cli.h"

// Only declares the command and its options; the work happens in write_report, called from the
// callback once parsing has succeeded. Unlike the other commands here, it has no function of its
// own between the callback and the work, so the value write_report returns becomes the exit status
// unchanged.
void add_report_command(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand(
        "report", "Escribe el informe de un estudio: tablas, estadística, gráficos y una página");
    // Help text printed after the options. It is a hand-written account of the files, their
    // columns and the exit status, so a change in what write_report produces has to be repeated
    // here. The padding inside the strings aligns the descriptions in one column, and each line
    // carries its own line break.
    command->footer(
        "Reúne los registros de la carpeta del estudio y escribe en ella:\n"
        "  runs.csv          una fila por ejecución con registro\n"
        "  summary.csv       por imagen y ajuste: ejecuciones, fallos, mediana, cuartiles, media\n"
        "                    y desviación típica del error de la última iteración (error_*),\n"
        "                    del PSNR y del SSIM, iteraciones hasta la tolerancia, tiempo de\n"
        "                    reloj, menor error alcanzado, evaluaciones y tiempo de CPU\n"
        "  fixed_target.csv  por imagen, ajuste y error objetivo: ejecuciones que lo alcanzaron,\n"
        "                    tiempo de ejecución esperado y mediana, en evaluaciones\n"
        "  baselines.csv     por imagen y modelo de referencia: la referencia, su mediana 3x3\n"
        "                    y su desenfoque gaussiano (dentro del marco), medidos como la\n"
        "                    mejor imagen de una ejecución\n"
        "  statistics.csv    cada ajuste frente al mejor de su imagen: suma de rangos de\n"
        "                    Wilcoxon, p corregida por Holm y tamaño del efecto A12; por el\n"
        "                    error final, o por las evaluaciones hasta la tolerancia, el error\n"
        "                    con el presupuesto común o el PSNR cuando eso es lo comparable\n"
        "  friedman.csv      prueba de Friedman entre imágenes (p exacta o aproximación\n"
        "                    chi-cuadrado, según se indica) y rangos medios de los ajustes\n"
        "  post_hoc.csv      tras Friedman, cada par de ajustes: prueba de Nemenyi con su\n"
        "                    diferencia crítica y rangos con signo de Wilcoxon con Holm\n"
        "  ecdf_all.csv      por ajuste, la distribución de las evaluaciones hasta los\n"
        "                    objetivos de todas las imágenes a la vez\n"
        "  ecdf_area.csv     su área normalizada, una medida en cualquier momento\n"
        "  table.tex         tablas de LaTeX (booktabs): medianas, rangos intercuartílicos y\n"
        "                    tiempos esperados hasta cada objetivo\n"
        "  ioh/              las trayectorias en el formato de IOHanalyzer\n"
        "  plots/            gráficos (PNG) de gnuplot, cada uno con sus datos y su guion\n"
        "  pictures/         la original, la referencia y la mejor imagen de la ejecución\n"
        "                    mediana de cada ajuste; las ejecuciones que no guardaron la suya\n"
        "                    con --keep-best se repiten una vez y sus imágenes quedan aquí\n"
        "  report.html       una página con todo lo anterior\n"
        "Las medianas de summary.csv y los tiempos esperados de fixed_target.csv llevan su\n"
        "intervalo de confianza del 95 % por bootstrap de percentiles (*_ci_low, *_ci_high).\n"
        "Un estudio en curso o con ejecuciones fallidas se resume con lo que tiene, y el informe\n"
        "lo dice. Estado de salida: 0 con el informe completo; 1 si falta algo (gnuplot ausente,\n"
        "un archivo que no pudo escribirse), la carpeta no tiene plan o una imagen ha cambiado\n"
        "desde que se planificó.");
    // Both objects are shared with the callbacks below. The parser keeps references into them and
    // fills them in after this function has returned, so they must not be locals.
    auto dir = std::make_shared<std::string>();
    auto options = std::make_shared<ReportOptions>();
    // The folder is checked during parsing, so a wrong path ends as a usage error and write_report
    // is not called. The check is chained here, on the option add_study_dir returns, and so does
    // not affect the other commands that take DIR.
    add_study_dir(*command, *dir)->check(existing_folder());
    command
        ->add_option("--gnuplot", options->gnuplot,
                     "Programa que dibuja los gráficos (se busca en PATH)")
        ->capture_default_str();
    // A negative flag over a positive setting: given once, `count` is 1, `count == 0` is false and
    // pictures are turned off. When the flag is absent, `pictures` keeps the default of
    // ReportOptions.
    command->add_flag(
        "--no-pictures", [options](std::int64_t count) { options->pictures = count == 0; },
        "Sin la cuadrícula de imágenes ni las referencias de comparación: no repite ninguna "
        "ejecución");
    command
        ->add_option("--resamples", options->bootstrap.resamples,
                     "Remuestreos del bootstrap de los intervalos de confianza (0: sin "
                     "intervalos)")
        ->capture_default_str()
        ->check(number_between(0, 10000000));
    command
        ->add_option("--bootstrap-seed", options->bootstrap.seed,
                     "Semilla del bootstrap: la misma semilla, los mismos intervalos")
        ->capture_default_str();
    // `dir` and `options` are captured by value, which copies the pointers and keeps both objects
    // alive; `status` is captured by reference, so the caller's variable must still exist when
    // parsing ends. The two streams are passed in, so write_report does not have to choose where
    // its messages go.
    command->callback(
        [dir, options, &status] { status = write_report(*dir, *options, std::cout, std::cerr); });
}
