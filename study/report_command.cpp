/*
 * Registers the study report subcommand with the CLI parser and connects it to write_report.
 * Nothing is written here: parsing fills the shared option values, then the callback runs the
 * report with them and stores its result in the caller's status.
 */
#include <iostream>
#include <memory>

#include "commands.h"
#include "report.h"

void add_report_command(CLI::App& app, int& status) {
    CLI::App* command = app.add_subcommand(
        "report",
        "Reúne los registros de un estudio y escribe su informe en la carpeta del estudio: "
        "runs.csv (una fila por ejecución), summary.csv (por ajuste e imagen: ejecuciones, "
        "fallos, mediana, cuartiles, media y desviación típica del error final, del PSNR y del "
        "SSIM, iteraciones hasta la tolerancia y tiempo), statistics.csv (cada ajuste frente al "
        "mejor de su imagen: suma de rangos de Wilcoxon con la corrección de Holm), "
        "friedman.csv (prueba de Friedman y rangos medios entre imágenes), table.tex (tablas "
        "de LaTeX con booktabs), plots/ (gráficos de gnuplot con sus datos y guiones), "
        "pictures/ (la mejor imagen de la ejecución mediana de cada ajuste, con la original y "
        "la referencia) y report.html, que lo muestra todo. Un estudio en curso o con "
        "ejecuciones fallidas se resume con lo que tiene, y el informe lo dice. Estado de "
        "salida: 0 con el informe completo, 1 si falta algo (gnuplot ausente, un archivo que "
        "no pudo escribirse, una carpeta sin plan).");
    // The parser writes to these objects after this function has returned, so they live on the
    // heap and the callback's copies of the pointers keep them alive.
    auto dir = std::make_shared<std::string>();
    auto options = std::make_shared<ReportOptions>();
    command->add_option("DIR", *dir, "carpeta del estudio (la de plan.csv y runs/)")
        ->required()
        ->check(CLI::ExistingDirectory);
    command
        ->add_option("--gnuplot", options->gnuplot,
                     "programa que dibuja los gráficos (se busca en PATH)")
        ->capture_default_str();
    // The count is how often the flag was given: 0 keeps pictures on, 1 or more turns them off.
    command->add_flag(
        "--no-pictures", [options](std::int64_t count) { options->pictures = count == 0; },
        "sin la cuadrícula de imágenes: no repite ninguna ejecución");
    // status is captured by reference, so the caller's variable must outlive the parsing.
    command->callback(
        [dir, options, &status] { status = write_report(*dir, *options, std::cout, std::cerr); });
}
