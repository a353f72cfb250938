/*
 * Gets a run ready to start: it reads and frames the input, derives the reference picture from it
 * and fills the first population with random chromosomes. read_input judges the size and the
 * memory need from the image header, through a callback given to read_image. init_population calls
 * it before building anything that depends on the picture's size. Failures handled here are logged
 * and returned as -1.
 */
#include "genetic.h"

#include <unistd.h>

#include <limits>
#include <new>

#include "gengrf.h"

namespace {

// The plot's size is used twice: init_population creates the image with it and run_memory_bytes
// counts it at one byte a pixel.
constexpr int kPlotRows = 200;
constexpr int kPlotCols = 400;

}  // namespace

// For 100 chromosomes of 100 x 100 and one band this gives 2,130,000 bytes plus 200 times
// sizeof(Chromosome). A product or sum that overflows becomes the largest 64-bit value instead of
// wrapping to a small one that would pass the memory test.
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
    const std::uint64_t per_chromosome = add(pixels, sizeof(Chromosome));
    // Two generations of chromosomes, orig and torig in both (with all their bands), one
    // transformed candidate and the plot.
    std::uint64_t total = mul(mul(2, pop_size), per_chromosome);
    total = add(total, mul(mul(4, pixels), static_cast<std::uint64_t>(bands)));
    total = add(total, pixels);
    return add(total, static_cast<std::uint64_t>(kPlotRows) * kPlotCols);
}

std::uint64_t physical_memory_bytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) {
        // When the system cannot tell, the answer is the maximum. The caller refuses only a need
        // strictly above it, so no run is then turned down for memory.
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

int read_input(const Config& cfg, RunState& run, Chromosome& orig) {
    run.log.printf("Leyendo imagen '%s'\n", cfg.image_file.c_str());
    enum { fits, too_small, too_large } verdict = fits;
    ImageHeader seen;
    // The verdict outlives the callback, so the branches below can tell a refused picture from one
    // that could not be read. The header is kept in seen because the message needs its sizes. Size
    // is tested first, so a tiny picture is reported as too small whatever the population.
    ReadResult input = read_image(cfg.image_file, [&](const ImageHeader& h) {
        seen = h;
        if (h.rows < 3 || h.cols < 3) {
            verdict = too_small;
        } else if (run_memory_bytes(cfg.pop_size, h.rows, h.cols, h.bands) >
                   physical_memory_bytes()) {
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
    orig.im = std::move(input.image);
    // The frame must be in place before init_population derives torig, since smoothing reads it as
    // the neighbours of the outermost inside pixels.
    fill_border(orig.im);
    run.log.printf("Leida imagen %i filas", image_rows(orig.im));
    run.log.printf(" y %i columnas\n", image_cols(orig.im));
    run.log.printf("Cromosoma original ocupa %lld bytes\n", chromosome_bytes(orig));
    orig.fitness = 0.0;
    return 0;
}

int init_population(const Config& cfg, RunState& run, Population& population) {
    if (!(cfg.pop_size > 0)) {
        run.log.printf("Error, el tamaño de la población debe ser mayor que 0\n");
        return -1;
    }
    run.plot_image = create_image(kPlotRows, kPlotCols);

    population = Population();
    // Copies only the Parameters part of cfg; the file name is set separately. The reset before it
    // drops whatever the population held.
    static_cast<Parameters&>(population) = cfg;
    population.image_file = cfg.image_file;

    if (read_input(cfg, run, population.orig) != 0) {
        return -1;
    }
    population.torig = transform_chromosome(population.orig, cfg.distortion_mode);
    // The noise takes its draws from run.rng before the first chromosome does, so switching it on
    // also changes the random population of the same seed.
    if (cfg.noise_mode != 0 && cfg.noise_variance > 0.0) {
        add_gaussian_noise(population.torig.im, static_cast<float>(cfg.noise_variance),
                           static_cast<float>(cfg.noise_mean), run.rng);
    }
    run.log.printf("Transformada imagen en torig\n");
    save_chromosome_jpg(population.torig, "torig");

    run.log.printf("Inicializando la población de %u cromosomas... \n", cfg.pop_size);
    try {
        population.chrom.reserve(cfg.pop_size);
    } catch (const std::bad_alloc&) {
        run.log.printf("\nError al asignar memoria al array poblacion\n");
        return -1;
    }
    long long total_bytes = 0;
    std::uint64_t digit = 0;
    std::uint64_t mark = 0;
    for (std::uint32_t i = 0; i < cfg.pop_size; ++i) {
        try {
            population.chrom.push_back(random_chromosome(population.orig, cfg.chrom_mode, run.rng));
        } catch (const std::bad_alloc&) {
            run.log.printf("Error al asignar memoria al cromosoma %u\n", i);
            run.log.printf("Liberando memoria de población para finalizar\n");
            // Gives back the chromosomes built so far; a partly filled population is not kept.
            population.chrom.clear();
            return -1;
        }
        total_bytes += chromosome_bytes(population.chrom[i]);
        // One digit per tenth of the population: at most ten, the first after
        // chromosome 1.
        if (i > mark / 10) {
            run.log.printf("%i", static_cast<int>(digit));
            ++digit;
            mark += cfg.pop_size;
        }
    }
    run.log.printf("Memoria utilizada para la población: %lld bytes\n", total_bytes + 8);
    return 0;
}
