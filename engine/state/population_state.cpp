// A population as a saved state holds it, and back; see population_state.h.
#include "state/population_state.h"

#include <cstring>
#include <limits>

#include "ga/gengrf.h"

namespace {

// The numbering of number_pictures, for pictures known by a key: equal keys, one picture.
template <class Key>
void number_by_key(std::size_t slots, std::size_t keys, Key&& key_of, SavedRun& saved,
                   std::vector<std::size_t>& holder) {
    // Marks a key not met yet.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> number(keys, kNone);
    saved.slot.resize(slots);
    holder.clear();
    for (std::size_t i = 0; i < slots; ++i) {
        // Numbers are given in order of first appearance: keys 7, 3, 7 give slots 0, 1, 0 and
        // holder {0, 1}. Every key must be below keys, the size of this table.
        std::uint32_t& k = number[key_of(i)];
        if (k == kNone) {
            k = static_cast<std::uint32_t>(holder.size());
            // holder[k] is the first slot with picture k, from which its pixels can be read.
            holder.push_back(i);
        }
        saved.slot[i] = k;
    }
    saved.pictures = static_cast<std::uint32_t>(holder.size());
}

const std::uint8_t* saved_picture(const SavedRun& saved, std::uint32_t k) {
    // Pictures lie end to end, so picture 2 of 128 x 128 starts at byte 32768. The cast comes
    // first so that the product is computed in std::size_t.
    return saved.pixels.data() + static_cast<std::size_t>(k) * saved.rows * saved.cols;
}

}  // namespace

void number_pictures(const Population& population, SavedRun& saved,
                     std::vector<std::size_t>& holder) {
    saved.rows = image_rows(population.orig.im);
    saved.cols = image_cols(population.orig.im);
    const std::size_t n = population.chrom.size();
    // The slot index serves as the key, so no two chromosomes share a number and there are as many
    // pictures as slots.
    number_by_key(
        n, n, [](std::size_t i) { return i; }, saved, holder);
}

void number_pictures(const FastPopulation& population, SavedRun& saved,
                     std::vector<std::size_t>& holder) {
    saved.rows = image_rows(population.orig.im);
    saved.cols = image_cols(population.orig.im);
    std::size_t keys = 0;
    for (FastPopulation::Id id : population.slot) {
        // The table is indexed by picture id, so it must reach the highest one: ids 2 and 9 need
        // 10 entries. An empty population needs none.
        keys = std::max<std::size_t>(keys, id + std::size_t{1});
    }
    number_by_key(
        population.slot.size(), keys, [&](std::size_t i) { return population.slot[i]; }, saved,
        holder);
}

// The buffer must have room for band_size() bytes.
void read_chromosome(const Population& population, std::size_t i, std::uint8_t* out) {
    const GrayImage& im = population.chrom[i].im;
    std::memcpy(out, im.band(0), im.band_size());
}

void read_chromosome(const FastPopulation& population, std::size_t i, std::uint8_t* out) {
    const PictureStore& store = *population.store;
    // The stride equals the width, so rows are written without gaps and take rows x cols bytes.
    store.read_rect(population.slot[i], 0, store.rows() - 1, 0, store.cols() - 1, out,
                    store.cols());
}

void restore_chromosomes(Population& population, const SavedRun& saved) {
    // A picture number that occurs in several slots is copied for each, since every Chromosome
    // here owns its image.
    for (std::uint32_t k : saved.slot) {
        Chromosome chrom;
        chrom.im = GrayImage(saved.rows, saved.cols);
        std::memcpy(chrom.im.band(0), saved_picture(saved, k), chrom.im.band_size());
        population.chrom.push_back(std::move(chrom));
    }
}

void restore_chromosomes(FastPopulation& population, const SavedRun& saved) {
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    // Maps a picture number to the first slot that used it. Each number in saved.slot must be
    // below saved.pictures.
    std::vector<std::size_t> holder(saved.pictures, kNone);
    for (std::size_t i = 0; i < saved.slot.size(); ++i) {
        std::size_t& first = holder[saved.slot[i]];
        if (first == kNone) {
            first = i;
            add_chromosome(population, saved_picture(saved, saved.slot[i]));
        } else {
            // Slots 0, 1, 0 load two pictures, and the third slot refers back to position 0
            // instead of reading the saved pixels again.
            add_chromosome_like(population, first);
        }
    }
}
