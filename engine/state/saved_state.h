// The saved state of a run: everything a run needs to go on exactly where it was, laid
// out as the bytes of one file, and read back with the reason when it cannot be.
//
// The file holds, in order: a fixed opening ("TARNIXST", the format's version and the
// file's whole length), the picture's name and every numeric parameter of the table
// (parameter_table.h) by its name, the opt-in options (run_options.h), a digest of the
// input picture's file, the seed, the generator's state, the counters (each operator
// kind's count in 64 bits, the local search's after them) and the elapsed time, what has
// been written (snapshots taken, the page's gallery, files that failed, how
// much of the log), the error plot, what a watcher of the run keeps, the reference
// picture and the population (each slot's picture, the distinct pictures once each),
// and last a CRC-32 of everything before it. Numbers are little-endian; a double is its
// 64 bits. The opening never changes between versions, so any version can be told.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parameters/config.h"
#include "image/gray_image.h"
#include "ga/random.h"

// Version 2 names each parameter, carries the opt-in options and holds 64-bit counts; a
// state of version 1 is still read, as one without options.
inline constexpr std::uint32_t kStateFormatVersion = 2;

// A digest of the input picture's file: its SHA-256 and its length.
struct PictureDigest {
    std::array<std::uint8_t, 32> sha256 = {};
    std::uint64_t bytes = 0;
    bool operator==(const PictureDigest&) const = default;
};

// The digest of the file at `path`; false when it cannot be read.
bool digest_picture_file(const std::string& path, PictureDigest& out);

struct SavedRun {
    Config config;
    PictureDigest picture;
    std::uint32_t seed = 0;
    bool writes_files = true;  // the run writes the program's files (RunFiles::all)
    RandomState rng;

    // The counters of the run as it stood after a complete generation.
    OperatorCounts counts;
    int end_state = 0;
    double worst_fitness = 0.0;
    std::uint32_t iteration = 0;
    // Seconds of run time since the first pass began, and the iteration step's last
    // reading of the clock, as seconds after that beginning.
    std::int64_t elapsed = 0;
    std::int64_t last_time = 0;

    // What has been written, and when the next snapshot falls.
    int snapshot_index = 0;
    int estimate_pending = 1;
    int gallery_index = -1;
    std::vector<std::string> unwritten;
    std::uint64_t log_bytes = 0;  // the log's length when the state was taken

    double plot_ref = 0.0;
    GrayImage plot;  // empty for a run that writes no files

    std::string watcher;  // what the run's watcher keeps, in its own bytes

    // The population: band 0 of the reference, and of each distinct picture; slot i
    // holds picture slot[i].
    int rows = 0;
    int cols = 0;
    GrayImage torig;
    std::vector<std::uint32_t> slot;
    std::uint32_t pictures = 0;
    std::vector<std::uint8_t> pixels;  // pictures x rows x cols, picture after picture
};

// Hands the bytes of a state file for `run` to put(data, size), in order. The pictures
// come from fill(k, pixels), which writes picture k (k < run.pictures) as rows x cols
// bytes into a buffer of that size, `picture` (its memory reused); run.pixels is not
// read. Only one picture is held at a time: a state as large as the population is
// never held whole.
template <class Fill, class Put>
void stream_saved_run(const SavedRun& run, Fill&& fill, std::vector<std::uint8_t>& picture,
                      Put&& put);

// The same bytes in `out`, reusing its memory.
template <class Fill>
void encode_saved_run(const SavedRun& run, Fill&& fill, std::string& out);

// Why a file is not a state this program can go on from.
enum class StateProblem {
    none,
    missing,        // no such file
    unreadable,     // the file cannot be read
    not_regular,    // a link, a FIFO, a device: not a regular file
    too_large,      // longer than the memory there is
    not_a_state,    // it does not open as a saved state does
    other_version,  // a state of another version of the format
    truncated,      // shorter than its opening says
    bad_checksum,   // its CRC-32 does not match: damaged
    malformed,      // its checksum matches but its content does not hold together
    // Judged against the run that wants it:
    other_run,        // of another picture or other parameters
    not_recorded,     // not the state the results' record lists under its name
    missing_picture,  // its picture cannot be read
    changed_picture,  // its picture has changed since it was saved
};

// Reads the state file's bytes into `run`. `version` gets the version the file names
// (for other_version).
StateProblem decode_saved_run(std::string_view bytes, SavedRun& run, std::uint32_t& version);

// Whether the file at `path` opens as a saved state does (whatever else it holds): a
// state of this program's, even damaged.
bool is_state_file(const std::string& path);

// Reads and decodes the file at `path`: only a regular file, not through a link, whose
// length is judged before it is read.
StateProblem read_saved_run(const std::string& path, SavedRun& run, std::uint32_t& version);

// The reason in Spanish, to follow "el estado guardado 'NAME' ", as "está truncado":
// `version` is the one the file names, `picture` the picture it is of.
std::string state_problem_text(StateProblem problem, std::uint32_t version,
                               const std::string& picture);

// ---- Only the implementation below.

namespace saved_state_detail {
// The file's whole length.
std::uint64_t state_length(const SavedRun& run);
// The fields before the pictures, the opening included, in `out`.
void encode_fields(const SavedRun& run, std::string& out);
// The CRC-32 of `size` bytes following `crc`, the CRC of what went before (0 at first).
std::uint32_t update_crc(std::uint32_t crc, const void* data, std::size_t size);
// A number as the file's four little-endian bytes.
std::array<char, 4> le32(std::uint32_t v);
}  // namespace saved_state_detail

template <class Fill, class Put>
void stream_saved_run(const SavedRun& run, Fill&& fill, std::vector<std::uint8_t>& picture,
                      Put&& put) {
    using namespace saved_state_detail;
    std::string fields;
    encode_fields(run, fields);
    put(fields.data(), fields.size());
    std::uint32_t crc = update_crc(0, fields.data(), fields.size());
    picture.resize(static_cast<std::size_t>(run.rows) * run.cols);
    for (std::uint32_t k = 0; k < run.pictures; ++k) {
        fill(k, picture.data());
        put(picture.data(), picture.size());
        crc = update_crc(crc, picture.data(), picture.size());
    }
    const std::array<char, 4> sum = le32(crc);
    put(sum.data(), sum.size());
}

template <class Fill>
void encode_saved_run(const SavedRun& run, Fill&& fill, std::string& out) {
    out.clear();
    out.reserve(saved_state_detail::state_length(run));
    std::vector<std::uint8_t> picture;
    stream_saved_run(run, fill, picture, [&](const void* data, std::size_t size) {
        out.append(static_cast<const char*>(data), size);
    });
}
