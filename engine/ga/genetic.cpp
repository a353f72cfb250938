// Genetic: the generation loop, its first population and its reports, made for both
// populations here (the templates are instantiated at the end).
#include "ga/genetic.h"

#include <algorithm>
#include <limits>
#include <new>

#include "ga/fast_population.h"
#include "ga/full_model.h"
#include "ga/gengrf.h"
#include "state/memory_limit.h"
#include "folder/output_files.h"
#include "ga/plain_population.h"
#include "state/population_state.h"
#include "report/error_plot.h"
#include "report/latin1.h"
#include "report/progress_page.h"
#include "folder/result_names.h"
#include "ga/shared_picture.h"
#include "state/state_saving.h"

namespace {

constexpr int kPlotRows = 200;
constexpr int kPlotCols = 400;

}  // namespace

std::uint64_t run_memory_bytes(std::uint64_t pop_size, int rows, int cols, int bands) {
    constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
    auto mul = [](std::uint64_t a, std::uint64_t b) {
        std::uint64_t r;
        return __builtin_mul_overflow(a, b, &r) ? kSaturated : r;
    };
    auto add = [](std::uint64_t a, std::uint64_t b) {
        std::uint64_t r;
        return __builtin_add_overflow(a, b, &r) ? kSaturated : r;
    };
    const std::uint64_t pixels =
        mul(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols));
    // Every chromosome distinct, as in the first generation: whole tiles (those on the
    // right and bottom edges stick out), the tile tables and each tile's count, a full
    // list of pending lines (the longer side each) and the picture's record; plus one
    // more block of the tile pool and of the line pool.
    const std::uint64_t side = PictureStore::kTile;
    const std::uint64_t tiles = mul((rows + side - 1) / side, (cols + side - 1) / side);
    const std::uint64_t per_tile = side * side + 2 * sizeof(std::uint32_t);
    const std::uint64_t per_line = static_cast<std::uint64_t>(std::max(rows, cols)) +
                                   2 * PictureStore::kLinePadding + 2 * sizeof(std::uint32_t);
    const std::uint64_t per_picture = add(
        add(mul(tiles, per_tile + sizeof(std::uint32_t)), mul(PictureStore::kPending, per_line)),
        512);
    std::uint64_t total = mul(pop_size, per_picture);
    total = add(total, mul(PictureStore::kChunk, add(per_tile, per_line)));
    // orig and torig with all their bands; torig's columns as rows; the picture being
    // written and the snapshot writer's two; the plot and the writer's copy of it.
    total = add(total, mul(mul(2, pixels), static_cast<std::uint64_t>(bands)));
    total = add(total, mul(4, pixels));
    return add(total, 2 * static_cast<std::uint64_t>(kPlotRows) * kPlotCols);
}

int read_input(const Config& cfg, RunState& run, Chromosome& orig) {
    run.log.printf("Leyendo imagen '%s'\n", cfg.image_file.c_str());
    if (read_picture(cfg, run, orig) != 0) {
        return -1;
    }
    run.log.printf("Leida imagen %i filas", image_rows(orig.im));
    run.log.printf(" y %i columnas\n", image_cols(orig.im));
    run.log.printf("Cromosoma original ocupa %lld bytes\n", chromosome_bytes(orig));
    return 0;
}

int read_picture(const Config& cfg, RunState& run, Chromosome& orig) {
    enum { fits, too_small, too_large } verdict = fits;
    ImageHeader seen;
    ReadResult input = read_image(cfg.image_file, [&](const ImageHeader& h) {
        seen = h;
        if (h.rows < 3 || h.cols < 3) {
            verdict = too_small;
        } else if (run_memory_bytes(cfg.pop_size, h.rows, h.cols, h.bands) >
                   usable_memory_bytes()) {
            verdict = too_large;
        }
        return verdict == fits;
    });
    if (input.status != ReadStatus::ok) {
        if (verdict == too_small) {
            run.log.printf("Error, la imagen debe tener al menos 3 filas y 3 columnas\n");
        } else if (verdict == too_large) {
            run.log.printf("Error, memoria insuficiente para %u cromosomas de %ix%i\n",
                           cfg.pop_size, seen.rows, seen.cols);
        } else {
            run.log.printf("Error, no se pudo leer la imagen '%s'\n", cfg.image_file.c_str());
        }
        return -1;
    }
    // A browser cannot draw every format the engine reads: the page then shows a PNG
    // copy of the picture as it was read.
    if (run.write_files && picture_needs_copy(cfg.image_file)) {
        note_write(run, write_png_picture(kOriginalCopyName, input.image, run.record) ? 0 : -1,
                   kOriginalCopyName);
    }
    orig.im = std::move(input.image);
    fill_border(orig.im);
    orig.fitness = 0.0;
    return 0;
}

std::vector<GrayImage> start_pictures(StartKind start, const GrayImage& reference, int chrom_mode) {
    std::vector<GrayImage> pictures;
    if (start == StartKind::random) {
        return pictures;
    }
    // The reference inside the engine's frame, its pixels as the chromosomes may hold them.
    GrayImage own = reference;
    for (int r = 1; r <= own.rows() - 2; ++r) {
        for (int c = 1; c <= own.cols() - 2; ++c) {
            own.at(r, c) = clamp_pixel(own.at(r, c), chrom_mode);
        }
    }
    fill_border(own);
    pictures.push_back(own);
    if (start == StartKind::filters) {
        pictures.push_back(median3(own));
        for (double sigma : kStartSigmas) {
            pictures.push_back(model_blur(own, sigma));
        }
        for (std::size_t k = 1; k < pictures.size(); ++k) {
            for (int r = 1; r <= own.rows() - 2; ++r) {
                for (int c = 1; c <= own.cols() - 2; ++c) {
                    pictures[k].at(r, c) = clamp_pixel(pictures[k].at(r, c), chrom_mode);
                }
            }
        }
    }
    return pictures;
}

template <class P>
int init_population(const Config& cfg, RunState& run, P& population) {
    if (!(cfg.pop_size > 0)) {
        run.log.printf("Error, el tamaño de la población debe ser mayor que 0\n");
        return -1;
    }
    if (run.write_files) {
        run.plot.image = new_plot_image();
    }

    population = P();
    static_cast<Parameters&>(population) = cfg;
    population.image_file = cfg.image_file;
    population.options = cfg.options;
    if (!cfg.options.none()) {
        run.log.printf("Opciones del motor: %s\n", run_options_line(cfg.options).c_str());
    }

    if (read_input(cfg, run, population.orig) != 0) {
        return -1;
    }
    population.torig = model_transform(population.orig, cfg.distortion_mode, cfg.distortion_const,
                                       cfg.options.full_model);
    if (cfg.noise_mode != 0 && cfg.noise_variance > 0.0) {
        add_gaussian_noise(population.torig.im, static_cast<float>(cfg.noise_variance),
                           static_cast<float>(cfg.noise_mean), run.rng);
    }
    run.log.printf("Transformada imagen en torig\n");
    if (run.write_files) {
        note_write(run, save_chromosome_jpg(population.torig, "torig", run.record),
                   kReferencePictureName);
    }

    run.log.printf("Inicializando la población de %u cromosomas... \n", cfg.pop_size);
    try {
        start_chromosomes(population);
    } catch (const std::bad_alloc&) {
        run.log.printf("\nError al asignar memoria al array poblacion\n");
        return -1;
    }
    // Every chromosome has the input's size.
    const long long bytes = chromosome_bytes(population.orig);
    const std::vector<GrayImage> starts =
        start_pictures(cfg.options.start, population.torig.im, cfg.chrom_mode);
    long long total_bytes = 0;
    std::uint64_t digit = 0;
    std::uint64_t mark = 0;
    for (std::uint32_t i = 0; i < cfg.pop_size; ++i) {
        try {
            if (cfg.options.start == StartKind::reference) {
                add_picture_chromosome(population, starts[0]);
            } else if (i < starts.size()) {
                add_picture_chromosome(population, starts[i]);
            } else {
                add_random_chromosome(population, cfg.chrom_mode, run.rng);
            }
        } catch (const std::bad_alloc&) {
            run.log.printf("Error al asignar memoria al cromosoma %u\n", i);
            run.log.printf("Liberando memoria de población para finalizar\n");
            population = P();
            return -1;
        }
        total_bytes += bytes;
        // One digit per tenth of the population: at most ten, the first after
        // chromosome 1.
        if (i > mark / 10) {
            run.log.printf("%i", static_cast<int>(digit));
            ++digit;
            mark += cfg.pop_size;
        }
    }
    run.log.printf("Memoria utilizada para la población: %lld bytes\n", total_bytes + 8);
    if (run.write_files) {
        note_write(
            run,
            write_progress_page(run_view(population), run.log, run.gallery_index, -1, run.record),
            kPageName);
    }
    return 0;
}

void settle_snapshot(RunState& run) {
    SnapshotWriter::Outcome outcome;
    if (!run.writer.wait(outcome)) {
        return;
    }
    if (!outcome.report.empty()) {
        std::fwrite(outcome.report.data(), 1, outcome.report.size(), stdout);
        std::fflush(stdout);
    }
    const SnapshotWriter::Snapshot& files = run.writer.next();
    note_write(run, outcome.picture, files.picture_name);
    note_write(run, outcome.compared, files.compared_name);
    if (outcome.page != 0) {
        run.log.printf("Error al abrir el fichero 'vista.htm'\n");
    } else {
        ++run.gallery_index;
    }
    note_write(run, outcome.page, kPageName);
    note_write(run, outcome.plot, kErrorPlotName);
}

void note_write(RunState& run, int status, const std::string& file) {
    auto listed = std::find(run.unwritten.begin(), run.unwritten.end(), file);
    if (status != 0 && listed == run.unwritten.end()) {
        run.unwritten.push_back(file);
    } else if (status == 0 && listed != run.unwritten.end()) {
        run.unwritten.erase(listed);
    }
}

std::time_t wall_clock() {
    return std::time(nullptr);
}

namespace {

// The run's state at the end of a generation into `saving`'s fields, and streamed into
// the writer's temporary file, which the writer then completes beside the run. False
// when the file could not be made or memory ran out.
template <class P>
bool start_saved_state(P& population, RunState& run, StateSaving& saving) {
    SavedRun& f = saving.fields;
    static_cast<Parameters&>(f.config) = population;
    f.config.image_file = population.image_file;
    f.config.options = population.options;
    f.picture = saving.picture;
    f.seed = saving.seed;
    f.writes_files = run.write_files;
    f.rng = run.rng.state();
    f.counts = population.counts();
    f.end_state = population.end_state;
    f.worst_fitness = population.worst_fitness;
    f.iteration = population.iteration;
    f.last_time = population.last_time - population.start_time;
    f.elapsed = std::max<std::int64_t>(run.clock() - population.start_time, f.last_time);
    f.snapshot_index = run.snapshot_index;
    f.estimate_pending = run.estimate_pending;
    f.gallery_index = run.gallery_index;
    f.unwritten = run.unwritten;
    f.log_bytes = run.log.file_bytes();
    f.plot_ref = run.plot.ref;
    f.plot = run.plot.image;
    f.watcher = saving.watcher_view ? saving.watcher_view() : std::string();
    const GrayImage& torig = population.torig.im;
    if (f.torig.rows() != torig.rows() || f.torig.cols() != torig.cols()) {
        f.torig = GrayImage(torig.rows(), torig.cols());
    }
    std::copy(torig.band(0), torig.band(0) + torig.band_size(), f.torig.band(0));
    number_pictures(population, f, saving.holder);

    std::FILE* out = saving.writer.begin(saving.path, saving.record);
    if (out == nullptr) {
        return false;
    }
    stream_saved_run(
        f,
        [&](std::uint32_t k, std::uint8_t* pixels) {
            read_chromosome(population, saving.holder[k], pixels);
        },
        saving.buffer,
        [out](const void* data, std::size_t size) { std::fwrite(data, 1, size, out); });
    saving.writer.finish(saving.keep_previous);
    saving.keep_previous = true;
    saving.after_snapshot = false;
    saving.next_due = f.elapsed + saving.every;
    return true;
}

// At the end of a generation: saves the state when it is due (the snapshot taken since
// the last one is written, `every` seconds of run time have gone, or the run is asked to
// stop). Returns 0 to go on, or the exit status of a run asked to stop.
template <class P>
int save_point(P& population, RunState& run, StateSaving& saving) {
    const int signal = saving.stop != nullptr ? saving.stop->load(std::memory_order_relaxed) : 0;
    const long long elapsed = population.last_time - population.start_time;
    const bool snapshot_written = saving.after_snapshot && !run.writer.busy();
    if (signal == 0 && !snapshot_written && elapsed < saving.next_due) {
        return 0;
    }
    // What the state says has been written is what has been.
    settle_snapshot(run);
    int error = 0;
    if (!saving.writer.wait(error)) {
        run.log.console(("Aviso: no se pudo guardar el estado en '" + saving.path + "'\n").c_str());
    }
    bool started = false;
    try {
        started = start_saved_state(population, run, saving);
    } catch (const std::bad_alloc&) {
        saving.writer.abandon();
    }
    if (signal == 0) {
        if (!started) {
            run.log.console(
                ("Aviso: no se pudo guardar el estado en '" + saving.path + "'\n").c_str());
            saving.next_due = elapsed + saving.every;
            saving.after_snapshot = false;
        }
        return 0;
    }
    if (!started || !saving.writer.wait(error)) {
        run.log.printf("Error, no se pudo guardar el estado en '%s'\n", saving.path.c_str());
        return 1;
    }
    run.log.printf("%s", stopped_line(signal, population.iteration, saving.path).c_str());
    return kStoppedStatus;
}

}  // namespace

template <class P>
int run_generations(P& population, RunState& run) {
    while (population.end_state == 0) {
        evaluation_pass(population, run);
        if (run.evaluated) {
            run.evaluated(population.iteration, best_fitness(population));
        }
        const int snapshots = run.snapshot_index;
        iteration_step(population, run);
        population.end_state = stop_test(population, best_fitness(population));
        if (population.end_state != 0) {
            break;  // the last pass breeds nothing
        }
        select_population(population, run.rng);
        apply_crossovers(population, run.rng);
        apply_mutations(population, run.rng);
        if (run.saving != nullptr) {
            // A run that writes no files (a study's) has no snapshot files for a state to
            // match: it saves at its cadence and when asked to stop only.
            run.saving->after_snapshot |= run.write_files && run.snapshot_index != snapshots;
            if (const int stopped = save_point(population, run, *run.saving); stopped != 0) {
                return stopped;
            }
        }
    }
    const int status = finish_run(population, run);
    if (status != 0) {
        return status;
    }
    if (run.saving != nullptr) {
        // A finished run leaves no state to go on from.
        int error = 0;
        run.saving->writer.wait(error);
        remove_state_files(run.saving->path);
    }
    run.log.printf("Liberando memoria de población\n");
    population = P();
    return 0;
}

template <class P>
void evaluation_pass(P& population, RunState& run) {
    if (population.iteration == 0) {
        start_clock(population, run.clock());
    }
    evaluate_population(population);
}

template <class P>
void iteration_step(P& population, RunState& run) {
    const std::time_t now = run.clock();
    if (now > population.last_time) {
        population.last_time = now;
        // With the best error, so that whoever follows the log sees it fall every second.
        run.log.printf("--Iteración %u   mejor mse: %f\n",
                       static_cast<unsigned>(population.iteration), best_fitness(population));
    }
    const long long e = static_cast<long long>(now - population.start_time);
    if (run.estimate_pending == 1 && e >= 5) {
        const double rate = iteration_rate(population.iteration, e);
        const double remaining = remaining_seconds(population.max_iter, population.iteration, e);
        run.log.printf("Quedan %f segundos para terminar (%f minutos)\n", remaining,
                       remaining / 60);
        run.log.printf("Velocidad media: %f iteraciones/segundo\n", rate);
        run.estimate_pending = 0;
    }
    const RunView view = run_view(population);
    if (run.write_files) {
        draw_error_plot(run.plot, view);
    }

    // In 32-bit unsigned arithmetic, as the limit "-1" (4294967295) shows: the product
    // wraps. From a limit of 429496730 up that makes later snapshots due at once, so the
    // count is bounded too: ten snapshots, 0 to 9, at most.
    const std::uint32_t due =
        population.max_iter * static_cast<std::uint32_t>(run.snapshot_index) / 10;
    if (run.snapshot_index < 10 && population.iteration > due) {
        settle_snapshot(run);
        run.log.printf("--Iteración %u ", static_cast<unsigned>(population.iteration));
        run.log.printf("  mejor mse: %f", view.best_fitness);
        run.log.printf(", peor mse: %f\n", population.worst_fitness);
        if (run.write_files) {
            const std::string digit(1, static_cast<char>('0' + run.snapshot_index));
            // The files are written beside the next generations; the log says what it
            // always said, in the same place.
            SnapshotWriter::Snapshot& files = run.writer.next();
            files.picture_name = digit + ".jpg";
            copy_best_picture(population, files.picture);
            files.compared_name = "t" + digit + ".jpg";
            copy_best_compared(population, files.compared);
            run.log.printf("Escribiendo fichero log\n");
            files.page = to_latin1(progress_page_text(view, run.gallery_index));
            files.plot = run.plot.image;
            run.writer.start();
        }
        ++run.snapshot_index;
    }
}

template <class P>
int finish_run(P& population, RunState& run) {
    settle_snapshot(run);
    run.log.printf("--------------------------------------------------------\n");
    if (population.end_state == -1) {
        run.log.printf("--Se alcanzó el límite de %u iteraciones\n",
                       static_cast<unsigned>(population.max_iter));
    } else if (population.end_state == 1) {
        run.log.printf("--Se alcanzó el error tolerado %f en la iteración %i (mejor ajuste: %f)\n",
                       population.tolerated_error, static_cast<unsigned>(population.iteration),
                       best_fitness(population));
    }
    const long long e = static_cast<long long>(population.last_time - population.start_time);
    run.log.printf("Tiempo empleado: %im:%is\n", static_cast<int>(e / 60),
                   static_cast<int>(e % 60));
    run.log.printf("Velocidad media global: %f iteraciones/segundo\n",
                   iteration_rate(population.iteration, e));
    copy_best_picture(population, run.picture);
    const GrayImage& best = run.picture;
    if (run.finished) {
        run.finished(run_view(population), best, population.orig.im, population.torig.im);
    }
    if (!run.write_files) {
        return 0;
    }
    run.log.printf("Escribiendo a disco el mejor ajuste: best.jpg\n");
    note_write(run, write_image_kept(kBestJpegName, best, run.record), kBestJpegName);
    if (write_tiff_image(kBestTiffName, best, run.record) != 0) {
        return 1;
    }
    note_write(run, write_image(kErrorPlotName, std::move(run.plot.image), run.record),
               kErrorPlotName);
    note_write(
        run, write_progress_page(run_view(population), run.log, run.gallery_index, 10, run.record),
        "vista.htm");
    return 0;
}

template int init_population(const Config&, RunState&, Population&);
template int init_population(const Config&, RunState&, FastPopulation&);
template int run_generations(Population&, RunState&);
template int run_generations(FastPopulation&, RunState&);
template void evaluation_pass(Population&, RunState&);
template void evaluation_pass(FastPopulation&, RunState&);
template void iteration_step(Population&, RunState&);
template void iteration_step(FastPopulation&, RunState&);
template int finish_run(Population&, RunState&);
template int finish_run(FastPopulation&, RunState&);
