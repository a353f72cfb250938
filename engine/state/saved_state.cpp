// The saved state of a run as the bytes of one file, and read back; see saved_state.h.
#include "state/saved_state.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "state/memory_limit.h"
#include "parameters/parameter_table.h"

namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'I', 'X', 'S', 'T'};
// The opening: the magic, the version (4 bytes) and the whole length (8 bytes).
constexpr std::size_t kOpening = sizeof kMagic + 4 + 8;
constexpr std::size_t kChecksum = 4;
constexpr std::size_t kOptionsSize = 3 + 8;

// Writes little-endian numbers and byte strings at a cursor into memory already sized.
class Writer {
  public:
    explicit Writer(char* at) : at_(at) {}
    void u8(std::uint8_t v) { *at_++ = static_cast<char>(v); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            u8(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            u8(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    void i32(int v) { u32(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void bytes(const void* data, std::size_t n) {
        if (n != 0) {
            std::memcpy(at_, data, n);
        }
        at_ += n;
    }
    void text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
    char* at() const { return at_; }

  private:
    char* at_;
};

// Reads what Writer wrote, never past the end: a read past it marks the reader failed
// and yields zeros.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    bool failed() const { return failed_; }
    std::size_t left() const { return rest_.size(); }
    const char* take(std::size_t n) {
        if (failed_ || n > rest_.size()) {
            failed_ = true;
            return nullptr;
        }
        const char* at = rest_.data();
        rest_.remove_prefix(n);
        return at;
    }
    std::uint8_t u8() {
        const char* at = take(1);
        return at == nullptr ? 0 : static_cast<std::uint8_t>(*at);
    }
    std::uint32_t u32() {
        const char* at = take(4);
        std::uint32_t v = 0;
        for (int i = 0; at != nullptr && i < 4; ++i) {
            v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[i])) << (8 * i);
        }
        return v;
    }
    std::uint64_t u64() {
        const char* at = take(8);
        std::uint64_t v = 0;
        for (int i = 0; at != nullptr && i < 8; ++i) {
            v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(at[i])) << (8 * i);
        }
        return v;
    }
    int i32() { return static_cast<int>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    double f64() {
        const std::uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    bool text(std::string& s) {
        const std::uint32_t n = u32();
        const char* at = take(n);
        if (at == nullptr) {
            return false;
        }
        s.assign(at, n);
        return true;
    }
    bool bytes(void* out, std::size_t n) {
        const char* at = take(n);
        if (at == nullptr) {
            return false;
        }
        if (n != 0) {
            std::memcpy(out, at, n);
        }
        return true;
    }

  private:
    std::string_view rest_;
    bool failed_ = false;
};

// The CRC-32 of n bytes following `start`, the CRC of what went before (0 at first).
std::uint32_t crc_of(std::uint32_t start, const char* data, std::size_t n) {
    uLong crc = start;
    // zlib takes lengths as uInt: long states go in pieces.
    while (n > 0) {
        const auto piece = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), piece);
        data += piece;
        n -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

// Version 2 keeps every numeric parameter of the table by its name, with its value as a
// double (which holds every count and integer exactly), then the opt-in options, and
// each kind's count in 64 bits after the number of kinds (the crossovers', the
// mutations', the local search's): a state names what it holds, so a parameter or an
// operator kind added since reads as its default, or as never applied.
std::size_t parameters_size() {
    std::size_t n = 4;
    for (const ParameterInfo& info : numeric_parameters()) {
        n += 4 + std::strlen(info.name) + 8;
    }
    return n;
}

// The bytes of the fields before the pictures, the opening included.
std::size_t fields_size(const SavedRun& run) {
    std::size_t n = kOpening;
    n += 4 + run.config.image_file.size();
    n += parameters_size();
    n += kOptionsSize;  // the options
    n += 32 + 8;        // the digest
    n += 4 + 1;         // seed, files
    n += RandomState::kWords * 4 + 4;
    // The counts: the crossovers', the mutations' and the local search's, each group after
    // its number of kinds.
    n += 4 + 8 * kCrossoverKinds + 4 + 8 * kMutationKinds + 4 + 8;
    n += 4 + 8 + 4 + 8 + 8;  // end, worst, iteration, times
    n += 3 * 4 + 4;          // snapshot, estimate, gallery, unwritten count
    for (const std::string& name : run.unwritten) {
        n += 4 + name.size();
    }
    n += 8 + 8 + 4 + 4 + run.plot.band_size();
    n += 4 + run.watcher.size();
    n += 4 + 4 + run.torig.band_size();
    n += 4 + 4 * run.slot.size() + 4;
    return n;
}

void write_parameters(Writer& w, const Config& c) {
    w.text(c.image_file);
    w.u32(static_cast<std::uint32_t>(numeric_parameters().size()));
    for (const ParameterInfo& info : numeric_parameters()) {
        w.text(info.name);
        w.f64(info.get(c));
    }
}

// The opt-in options (run_options.h), from version 2: full_model, restriction and start
// as one byte each, then p_local_search.
void write_options(Writer& w, const RunOptions& o) {
    w.u8(o.full_model ? 1 : 0);
    w.u8(o.restriction == Restriction::total_variation ? 1 : 0);
    w.u8(static_cast<std::uint8_t>(o.start == StartKind::reference ? 1
                                   : o.start == StartKind::filters ? 2
                                                                   : 0));
    w.f64(o.p_local_search);
}

// False when a byte names no choice or the probability is not one.
bool read_options(Reader& r, RunOptions& o) {
    const std::uint8_t full = r.u8();
    const std::uint8_t restriction = r.u8();
    const std::uint8_t start = r.u8();
    o.p_local_search = r.f64();
    o.full_model = full == 1;
    o.restriction = restriction == 1 ? Restriction::total_variation : Restriction::laplacian;
    o.start = start == 1   ? StartKind::reference
              : start == 2 ? StartKind::filters
                           : StartKind::random;
    return full <= 1 && restriction <= 1 && start <= 2 && o.p_local_search >= 0.0 &&
           o.p_local_search <= 1.0;
}

// Whether `value` is one that a parameter of `type` holds: whole and within 32 bits for
// a count or an integer.
bool holds(ParameterType type, double value) {
    switch (type) {
        case ParameterType::count:
            return value == std::floor(value) && value >= 0 && value <= 4294967295.0;
        case ParameterType::integer:
            return value == std::floor(value) && value >= -2147483648.0 && value <= 2147483647.0;
        case ParameterType::text:
        case ParameterType::real:
            break;
    }
    return true;
}

// The parameters of version 2; false when they do not hold together (a name this
// program does not know, one named twice, a value its type cannot hold). Those the
// state does not name keep their defaults.
bool read_parameters(Reader& r, Config& c) {
    r.text(c.image_file);
    const std::uint32_t n = r.u32();
    if (n > r.left() / 12) {
        return false;
    }
    std::vector<const ParameterInfo*> seen;
    for (std::uint32_t k = 0; k < n && !r.failed(); ++k) {
        std::string name;
        r.text(name);
        const double value = r.f64();
        const ParameterInfo* info = find_parameter(name);
        if (info == nullptr || info->set == nullptr || !holds(info->type, value) ||
            std::find(seen.begin(), seen.end(), info) != seen.end()) {
            return false;
        }
        seen.push_back(info);
        set_parameter_value(c, *info, value);
    }
    return !r.failed();
}

// Version 1 wrote the parameters in this order, each in its type's width: a count as 32
// bits unsigned, an integer as 32 bits signed, a real as a double.
constexpr const char* kVersion1Parameters[] = {
    "pop_size",      "max_iter",         "tolerated_error", "distortion_mode", "noise_mode",
    "chrom_mode",    "compare_mode",     "eval_function",   "p_cross0",        "p_cross1",
    "p_cross2",      "p_cross3",         "p_mut0",          "p_mut1",          "arith_const",
    "mut_exponent",  "distortion_const", "noise_variance",  "noise_mean",      "compare_const",
    "laplace_lambda"};

void read_parameters_version1(Reader& r, Config& c) {
    r.text(c.image_file);
    for (const char* name : kVersion1Parameters) {
        const ParameterInfo& info = *find_parameter(name);
        switch (info.type) {
            case ParameterType::count:
                set_parameter_value(c, info, r.u32());
                break;
            case ParameterType::integer:
                set_parameter_value(c, info, r.i32());
                break;
            case ParameterType::text:
            case ParameterType::real:
                set_parameter_value(c, info, r.f64());
                break;
        }
    }
}

// Each kind's count, after how many kinds the state has: a state of fewer kinds leaves
// the later ones at 0. False for more kinds than this program has.
bool read_counts(Reader& r, std::uint64_t* counts, int kinds) {
    const std::uint32_t n = r.u32();
    if (n > static_cast<std::uint32_t>(kinds)) {
        return false;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        counts[k] = r.u64();
    }
    return true;
}

// Version 1 kept four crossover and two mutation counts in 32 bits: what was written
// then was each count's low 32 bits, whole for a count below 2^32.
void read_counts_version1(Reader& r, OperatorCounts& counts) {
    for (int k = 0; k < 4 + 2; ++k) {
        counts.at(k < 4 ? k : kCrossoverKinds + k - 4) = r.u32();
    }
}

// A picture of rows x cols read from the reader; false when it is not all there.
bool read_picture(Reader& r, int rows, int cols, GrayImage& out) {
    const std::size_t size = static_cast<std::size_t>(rows) * cols;
    if (size > r.left()) {
        return false;
    }
    out = GrayImage(rows, cols);
    return r.bytes(out.band(0), size);
}

}  // namespace

namespace saved_state_detail {

std::uint64_t state_length(const SavedRun& run) {
    return fields_size(run) +
           static_cast<std::uint64_t>(run.pictures) * static_cast<std::uint64_t>(run.rows) *
               static_cast<std::uint64_t>(run.cols) +
           kChecksum;
}

std::uint32_t update_crc(std::uint32_t crc, const void* data, std::size_t size) {
    return crc_of(crc, static_cast<const char*>(data), size);
}

std::array<char, 4> le32(std::uint32_t v) {
    std::array<char, 4> out;
    Writer(out.data()).u32(v);
    return out;
}

void encode_fields(const SavedRun& run, std::string& out) {
    out.resize(fields_size(run));
    Writer w(out.data());
    w.bytes(kMagic, sizeof kMagic);
    w.u32(kStateFormatVersion);
    w.u64(state_length(run));
    write_parameters(w, run.config);
    write_options(w, run.config.options);
    w.bytes(run.picture.sha256.data(), run.picture.sha256.size());
    w.u64(run.picture.bytes);
    w.u32(run.seed);
    w.u8(run.writes_files ? 1 : 0);
    for (std::uint32_t word : run.rng.words) {
        w.u32(word);
    }
    w.u32(run.rng.taken);

    w.u32(kCrossoverKinds);
    for (std::uint64_t count : run.counts.cross_count) {
        w.u64(count);
    }
    w.u32(kMutationKinds);
    for (std::uint64_t count : run.counts.mut_count) {
        w.u64(count);
    }
    w.u32(1);  // the local search's one count
    w.u64(run.counts.local_count);
    w.i32(run.end_state);
    w.f64(run.worst_fitness);
    w.u32(run.iteration);
    w.i64(run.elapsed);
    w.i64(run.last_time);

    w.i32(run.snapshot_index);
    w.i32(run.estimate_pending);
    w.i32(run.gallery_index);
    w.u32(static_cast<std::uint32_t>(run.unwritten.size()));
    for (const std::string& name : run.unwritten) {
        w.text(name);
    }
    w.u64(run.log_bytes);

    w.f64(run.plot_ref);
    w.u32(static_cast<std::uint32_t>(run.plot.rows()));
    w.u32(static_cast<std::uint32_t>(run.plot.cols()));
    w.bytes(run.plot.band(0), run.plot.band_size());

    w.text(run.watcher);

    w.u32(static_cast<std::uint32_t>(run.rows));
    w.u32(static_cast<std::uint32_t>(run.cols));
    w.bytes(run.torig.band(0), run.torig.band_size());
    w.u32(static_cast<std::uint32_t>(run.slot.size()));
    for (std::uint32_t k : run.slot) {
        w.u32(k);
    }
    w.u32(run.pictures);
}

}  // namespace saved_state_detail

StateProblem decode_saved_run(std::string_view bytes, SavedRun& run, std::uint32_t& version) {
    version = 0;
    if (std::memcmp(bytes.data(), kMagic, std::min(bytes.size(), sizeof kMagic)) != 0) {
        return StateProblem::not_a_state;
    }
    if (bytes.size() < kOpening) {
        return StateProblem::truncated;  // the opening itself is cut short
    }
    Reader opening(bytes.substr(sizeof kMagic));
    version = opening.u32();
    // Version 1, the states of a program without the options, still goes on: it is
    // version 2 without them.
    if (version != kStateFormatVersion && version != 1) {
        return StateProblem::other_version;
    }
    const std::uint64_t length = opening.u64();
    if (length < kOpening + kChecksum) {
        return StateProblem::malformed;
    }
    if (bytes.size() < length) {
        return StateProblem::truncated;
    }
    if (bytes.size() > length) {
        return StateProblem::malformed;  // something after its end
    }
    const std::size_t body = bytes.size() - kChecksum;
    if (Reader(bytes.substr(body)).u32() != crc_of(0, bytes.data(), body)) {
        return StateProblem::bad_checksum;
    }

    SavedRun in;
    Reader r(bytes.substr(kOpening, body - kOpening));
    if (version == 1) {
        read_parameters_version1(r, in.config);
    } else if (!read_parameters(r, in.config) || !read_options(r, in.config.options)) {
        return StateProblem::malformed;
    }
    r.bytes(in.picture.sha256.data(), in.picture.sha256.size());
    in.picture.bytes = r.u64();
    in.seed = r.u32();
    in.writes_files = r.u8() != 0;
    for (std::uint32_t& word : in.rng.words) {
        word = r.u32();
    }
    in.rng.taken = r.u32();

    if (version == 1) {
        read_counts_version1(r, in.counts);
    } else if (!read_counts(r, in.counts.cross_count, kCrossoverKinds) ||
               !read_counts(r, in.counts.mut_count, kMutationKinds) ||
               !read_counts(r, &in.counts.local_count, 1)) {
        return StateProblem::malformed;
    }
    in.end_state = r.i32();
    in.worst_fitness = r.f64();
    in.iteration = r.u32();
    in.elapsed = r.i64();
    in.last_time = r.i64();

    in.snapshot_index = r.i32();
    in.estimate_pending = r.i32();
    in.gallery_index = r.i32();
    const std::uint32_t unwritten = r.u32();
    for (std::uint32_t k = 0; k < unwritten && !r.failed(); ++k) {
        std::string name;
        r.text(name);
        in.unwritten.push_back(std::move(name));
    }
    in.log_bytes = r.u64();

    in.plot_ref = r.f64();
    const std::uint32_t plot_rows = r.u32();
    const std::uint32_t plot_cols = r.u32();
    if (plot_rows > 4096 || plot_cols > 4096 ||
        !read_picture(r, static_cast<int>(plot_rows), static_cast<int>(plot_cols), in.plot)) {
        return StateProblem::malformed;
    }
    if (in.plot.band_size() == 0) {
        in.plot = GrayImage();
    }

    r.text(in.watcher);

    const std::uint32_t rows = r.u32();
    const std::uint32_t cols = r.u32();
    constexpr std::uint32_t kMaxSide = std::numeric_limits<int>::max() / 4;
    if (r.failed() || rows < 3 || cols < 3 || rows > kMaxSide || cols > kMaxSide ||
        static_cast<std::uint64_t>(rows) * cols > r.left()) {
        return StateProblem::malformed;
    }
    in.rows = static_cast<int>(rows);
    in.cols = static_cast<int>(cols);
    if (!read_picture(r, in.rows, in.cols, in.torig)) {
        return StateProblem::malformed;
    }
    const std::uint32_t slots = r.u32();
    if (slots != in.config.pop_size || slots == 0 || slots > r.left() / 4) {
        return StateProblem::malformed;
    }
    in.slot.resize(slots);
    for (std::uint32_t& k : in.slot) {
        k = r.u32();
    }
    in.pictures = r.u32();
    const std::uint64_t size = static_cast<std::uint64_t>(rows) * cols;
    if (r.failed() || in.pictures == 0 || in.pictures > slots || size * in.pictures != r.left()) {
        return StateProblem::malformed;
    }
    for (std::uint32_t k : in.slot) {
        if (k >= in.pictures) {
            return StateProblem::malformed;
        }
    }
    in.pixels.resize(size * in.pictures);
    r.bytes(in.pixels.data(), in.pixels.size());
    if (r.failed() || r.left() != 0 || in.rng.taken > RandomState::kWords ||
        in.snapshot_index < 0 || in.snapshot_index > 10 || in.iteration == 0 || in.elapsed < 0 ||
        in.last_time < 0 || in.last_time > in.elapsed ||
        (in.estimate_pending != 0 && in.estimate_pending != 1)) {
        return StateProblem::malformed;
    }
    run = std::move(in);
    return StateProblem::none;
}

bool is_state_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char opening[sizeof kMagic];
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool is_state = regular && read(fd, opening, sizeof opening) == sizeof opening &&
                          std::memcmp(opening, kMagic, sizeof kMagic) == 0;
    close(fd);
    return is_state;
}

namespace {

// Reads `size` bytes at `offset` of `fd` into `out`; false when the file ends first or
// cannot be read.
bool read_at(int fd, char* out, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

StateProblem read_saved_run(const std::string& path, SavedRun& run, std::uint32_t& version) {
    version = 0;
    // Read as input from anyone: only a regular file, never through a link, and opened
    // without waiting (a FIFO would wait for a writer, a device may never end).
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return StateProblem::missing;
        }
        return errno == ELOOP ? StateProblem::not_regular : StateProblem::unreadable;
    }
    const struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return StateProblem::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        return StateProblem::not_regular;
    }
    // The opening first: what the file says its length is, judged against its size and
    // the memory there is, before anything as large is taken.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, kOpening)), '\0');
    if (!read_at(fd, bytes.data(), bytes.size(), 0)) {
        return StateProblem::unreadable;
    }
    if (bytes.size() == kOpening) {
        const StateProblem opening = decode_saved_run(bytes, run, version);
        if (opening != StateProblem::truncated) {
            return opening;  // not a state, another version, or a length that cannot be
        }
        const std::uint64_t length =
            Reader(std::string_view(bytes).substr(sizeof kMagic + 4)).u64();
        if (length > size) {
            return StateProblem::truncated;
        }
        if (length < size) {
            return StateProblem::malformed;  // something after its end
        }
        if (size > std::numeric_limits<std::size_t>::max() / 2 || size > usable_memory_bytes()) {
            return StateProblem::too_large;
        }
        bytes.resize(static_cast<std::size_t>(size));
        if (!read_at(fd, bytes.data() + kOpening, bytes.size() - kOpening, kOpening)) {
            return StateProblem::truncated;  // it shrank while it was read
        }
    }
    return decode_saved_run(bytes, run, version);
}

std::string state_problem_text(StateProblem problem, std::uint32_t version,
                               const std::string& picture) {
    switch (problem) {
        case StateProblem::none:
            return "es válido";
        case StateProblem::missing:
            return "no existe";
        case StateProblem::unreadable:
            return "no se puede leer";
        case StateProblem::not_regular:
            return "no es un fichero corriente (es un enlace, una FIFO o un dispositivo)";
        case StateProblem::too_large:
            return "es más grande que la memoria disponible";
        case StateProblem::not_a_state:
            return "no es un estado guardado de tarnix";
        case StateProblem::other_version:
            return "es de la versión " + std::to_string(version) +
                   " del formato y este programa lee la versión " +
                   std::to_string(kStateFormatVersion);
        case StateProblem::truncated:
            return "está truncado (incompleto)";
        case StateProblem::bad_checksum:
            return "está dañado (la suma de comprobación no coincide)";
        case StateProblem::malformed:
            return "está dañado (su contenido no es coherente)";
        case StateProblem::other_run:
            return "es de otra ejecución (otra imagen u otros parámetros)";
        case StateProblem::not_recorded:
            return "no es el que el motor registró en '.tarnix-resultados' (es de otra "
                   "ejecución o se copió de otro sitio)";
        case StateProblem::missing_picture:
            return "es de la imagen '" + picture + "', que no se puede leer";
        case StateProblem::changed_picture:
            return "es de la imagen '" + picture + "', que ha cambiado desde que se guardó";
    }
    return "no es válido";
}

bool digest_picture_file(const std::string& path, PictureDigest& out) {
    // Only a regular file: opened without waiting (a FIFO would wait for a writer) and
    // never a device, which may never end.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(fdopen(fd, "rb"), std::fclose);
    struct stat st;
    if (!closer) {
        close(fd);
        return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    std::FILE* file = closer.get();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return false;
    }
    PictureDigest digest;
    std::vector<unsigned char> buffer(1 << 16);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        if (EVP_DigestUpdate(context.get(), buffer.data(), n) != 1) {
            return false;
        }
        digest.bytes += n;
    }
    unsigned int length = 0;
    if (std::ferror(file) ||
        EVP_DigestFinal_ex(context.get(), digest.sha256.data(), &length) != 1 ||
        length != digest.sha256.size()) {
        return false;
    }
    out = digest;
    return true;
}
