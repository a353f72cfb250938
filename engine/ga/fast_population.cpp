// FastPopulation: the shared-picture population's first chromosomes, its evaluation,
// selection, crossover and mutation on exact incremental errors, and what the loop reads
// of it.
#include "ga/fast_population.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ga/check.h"
#include "ga/full_model.h"
#include "ga/gengrf.h"
#include "ga/plain_population.h"

namespace {

using Id = FastPopulation::Id;

int square(int x) {
    return x * x;
}

int rows_of(const FastPopulation& p) {
    return p.store->rows();
}

int cols_of(const FastPopulation& p) {
    return p.store->cols();
}

// The sum of squared differences of n pixels from the reference `ref`, exactly: summed
// in blocks small enough for 32-bit sums, which vectorise.
std::int64_t squared_error(const std::uint8_t* px, const std::uint8_t* ref, int n) {
    constexpr int kBlock = 16384;  // 16384 x 65025 < 2^31
    std::int64_t total = 0;
    for (int start = 0; start < n; start += kBlock) {
        const int end = std::min(n, start + kBlock);
        std::int32_t part = 0;
        for (int k = start; k < end; ++k) {
            const int a = px[k] - ref[k];
            part += a * a;
        }
        total += part;
    }
    return total;
}

#if defined(__x86_64__)
// Thirty-two pixels of error_change, those of `keep` (0xff lanes) only: their products
// summed into `part`, their steps or'ed into `steps`.
__attribute__((target("avx2"))) inline void add_change_avx2(__m256i& part, __m256i& steps,
                                                            const std::uint8_t* old,
                                                            const std::uint8_t* now,
                                                            const std::uint8_t* ref,
                                                            const __m256i keep) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(old));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(now));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref));
    const __m256i keep_lo = _mm256_unpacklo_epi8(keep, keep);
    const __m256i keep_hi = _mm256_unpackhi_epi8(keep, keep);
    const __m256i o_lo = _mm256_unpacklo_epi8(o, zero), o_hi = _mm256_unpackhi_epi8(o, zero);
    const __m256i w_lo = _mm256_unpacklo_epi8(w, zero), w_hi = _mm256_unpackhi_epi8(w, zero);
    const __m256i r_lo = _mm256_unpacklo_epi8(r, zero), r_hi = _mm256_unpackhi_epi8(r, zero);
    const __m256i step_lo = _mm256_and_si256(_mm256_sub_epi16(w_lo, o_lo), keep_lo);
    const __m256i step_hi = _mm256_and_si256(_mm256_sub_epi16(w_hi, o_hi), keep_hi);
    const __m256i sum_lo =
        _mm256_sub_epi16(_mm256_add_epi16(w_lo, o_lo), _mm256_add_epi16(r_lo, r_lo));
    const __m256i sum_hi =
        _mm256_sub_epi16(_mm256_add_epi16(w_hi, o_hi), _mm256_add_epi16(r_hi, r_hi));
    part = _mm256_add_epi32(part, _mm256_madd_epi16(step_lo, sum_lo));
    part = _mm256_add_epi32(part, _mm256_madd_epi16(step_hi, sum_hi));
    steps = _mm256_or_si256(steps, _mm256_and_si256(_mm256_xor_si256(o, w), keep));
}

// The eight 32-bit lanes of `part`, summed exactly in 64 bits.
__attribute__((target("avx2"))) inline std::int64_t lanes_sum_avx2(__m256i part) {
    const __m256i low = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(part));
    const __m256i high = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(part, 1));
    const __m256i four = _mm256_add_epi64(low, high);
    const __m128i two =
        _mm_add_epi64(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1));
    return _mm_cvtsi128_si64(two) + _mm_extract_epi64(two, 1);
}

// error_change thirty-two pixels a step, for n >= 32 on machines with AVX2: the same
// integers in wider vectors (an integer sum does not depend on its order).
__attribute__((target("avx2"))) std::int64_t error_change_avx2(const std::uint8_t* old,
                                                               const std::uint8_t* now,
                                                               const std::uint8_t* ref, int n,
                                                               bool& changed) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi8(-1);
    __m256i steps = zero;
    std::int64_t total = 0;
    __m256i part = zero;
    // A step adds four products of at most 255 x 510 to a lane, under 2^19: 2048
    // steps (the last may be the tail's) stay inside 32 bits, so the lanes are summed
    // into `total` that often.
    constexpr int kStepsPerSum = 2047;
    int k = 0;
    for (int steps_in_part = 0; n - k >= 32; k += 32) {
        add_change_avx2(part, steps, old + k, now + k, ref + k, all);
        if (++steps_in_part == kStepsPerSum) {
            total += lanes_sum_avx2(part);
            part = zero;
            steps_in_part = 0;
        }
    }
    if (k < n) {
        // Lanes 32 - (n - k) to 31 of the last thirty-two are new.
        alignas(32) static constexpr std::uint8_t kTail[64] = {
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0,    0,    0,    0,    0,    0,    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kTail + (n - k)));
        add_change_avx2(part, steps, old + n - 32, now + n - 32, ref + n - 32, keep);
    }
    total += lanes_sum_avx2(part);
    changed = !_mm256_testz_si256(steps, steps);
    return total;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// The change of the error when n pixels go from `old` to `now`, in one pass:
// (now - ref)^2 - (old - ref)^2 = (now - old)(now + old - 2 ref), two 16-bit factors
// whose products summed in pairs are one vector instruction (pmaddwd). `changed`, when
// given, tells whether any pixel changes. Short lines, and machines without AVX2, take
// the plain loop.
std::int64_t error_change(const std::uint8_t* old, const std::uint8_t* now, const std::uint8_t* ref,
                          int n, bool* changed = nullptr) {
#if defined(__x86_64__)
    if (kHaveAvx2 && n >= 32) {
        bool any_step = false;
        const std::int64_t total = error_change_avx2(old, now, ref, n, any_step);
        if (changed != nullptr) {
            *changed = any_step;
        }
        return total;
    }
#endif
    std::int64_t total = 0;
    int any = 0;  // the steps or'ed
    for (int k = 0; k < n; ++k) {
        const int step = now[k] - old[k];
        total += step * (now[k] + old[k] - 2 * ref[k]);
        any |= step;
    }
    if (changed != nullptr) {
        *changed = any != 0;
    }
    return total;
}

// The reference's pixels 1 to length-2 of a line: a row of torig, or a row of its
// transpose for a column.
const std::uint8_t* reference_line(const FastPopulation& p, bool is_row, int index) {
    return (is_row ? p.torig.im.row(index) : p.torig_columns.row(index)) + 1;
}

// The five-point neighbour mean of the window's pixel `m`, whose rows are w bytes apart:
// each value divided by 5 before they are added, as the plain transform does.
std::uint8_t neighbour_mean(const std::uint8_t* m, std::ptrdiff_t w) {
    return static_cast<std::uint8_t>(m[0] / 5 + m[-w] / 5 + m[-1] / 5 + m[w] / 5 + m[1] / 5);
}

// A line of interior pixels as a rectangle: row `index` (columns 1 to cols-2) or column
// `index` (rows 1 to rows-2), its k-th pixel at k x step in a buffer.
struct LineRect {
    int r0, r1, c0, c1, step, length;
};

LineRect line_rect(const FastPopulation& p, bool is_row, int index) {
    if (is_row) {
        const int n = cols_of(p) - 2;
        return {index, index, 1, cols_of(p) - 2, n, n};
    }
    return {1, rows_of(p) - 2, index, index, 1, rows_of(p) - 2};
}

// The neighbour mean is a sum of five quotients (each pixel divided by 5), so a change
// of source pixels changes it by exactly the change of their quotients: at the pixel
// itself and at its four neighbours, inside the frame. Only the old means around a
// change are computed, from the pixels as they were; the new ones follow from them.

// The fifths of the pixels around line `index` before it changes: the lines index-2 to
// index+2 that exist, each whole and stored along the line (a column's pixels become a
// row of the buffer), `length` apart; the first of them is line `first`.
struct Fifths {
    const std::uint8_t* at;
    int length;
    int first;
};

Fifths read_fifths(FastPopulation& p, Id id, bool is_row, int index) {
    const int lines = is_row ? rows_of(p) : cols_of(p);
    const int length = is_row ? cols_of(p) : rows_of(p);
    const int first = std::max(0, index - 2);
    const int last = std::min(lines - 1, index + 2);
    std::uint8_t* fifths = p.window.data();
    // Each read fills line_room() bytes: the next line's read, or the window's spare
    // room after the fifth, takes what goes past the line.
    for (int line = first; line <= last; ++line) {
        std::uint8_t* at = fifths + static_cast<std::ptrdiff_t>(line - first) * length;
        p.store->read_line(id, is_row, line, at);
        for (int k = 0; k < length; ++k) {
            at[k] = static_cast<std::uint8_t>(at[k] / 5);
        }
    }
    return {fifths, length, first};
}

// `shift` is the change of the quotients of the line's pixels (positions 1 to length-2,
// as in LineRect), with a 0 before and after it; returns how much the error of the
// mean changes.
std::int64_t mean_change_of_line(FastPopulation& p, const Fifths& fifths, bool is_row, int index,
                                 const int* shift, int n) {
    const int lines = is_row ? rows_of(p) : cols_of(p);
    std::uint8_t* old = p.before.data();
    std::uint8_t* now = p.after.data();
    std::int64_t delta = 0;
    for (int across = index - 1; across <= index + 1; ++across) {
        if (across < 1 || across > lines - 2) {
            continue;
        }
        const std::uint8_t* mid =
            fifths.at + static_cast<std::ptrdiff_t>(across - fifths.first) * fifths.length + 1;
        const std::uint8_t* up = mid - fifths.length;
        const std::uint8_t* down = mid + fifths.length;
        for (int k = 0; k < n; ++k) {
            old[k] = static_cast<std::uint8_t>(mid[k] + up[k] + down[k] + mid[k - 1] + mid[k + 1]);
        }
        if (across == index) {
            // Along the changed line each mean also takes its two neighbours' change.
            for (int k = 0; k < n; ++k) {
                const int change = shift[k - 1] + shift[k] + shift[k + 1];
                now[k] = static_cast<std::uint8_t>(old[k] + change);
            }
        } else {
            for (int k = 0; k < n; ++k) {
                now[k] = static_cast<std::uint8_t>(old[k] + shift[k]);
            }
        }
        delta += error_change(old, now, reference_line(p, is_row, across), n);
    }
    return delta;
}

// The same for one pixel (r, c), before it changes by `shift` fifths.
std::int64_t mean_change_of_pixel(const FastPopulation& p, Id id, int r, int c, int shift) {
    static constexpr int kAround[5][2] = {{0, 0}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    // The pixels within two of (r, c), read at once: (y, x) is near[y - r + 2][x - c + 2].
    std::uint8_t near[5][5] = {};
    const int top = std::max(0, r - 2);
    const int left = std::max(0, c - 2);
    p.store->read_rect(id, top, std::min(rows_of(p) - 1, r + 2), left,
                       std::min(cols_of(p) - 1, c + 2), &near[top - r + 2][left - c + 2], 5);
    std::int64_t delta = 0;
    for (const auto& step : kAround) {
        const int y = r + step[0];
        const int x = c + step[1];
        if (y < 1 || y > rows_of(p) - 2 || x < 1 || x > cols_of(p) - 2) {
            continue;
        }
        const std::uint8_t* m = &near[y - r + 2][x - c + 2];
        const int old = m[0] / 5 + m[-5] / 5 + m[-1] / 5 + m[5] / 5 + m[1] / 5;
        const int ref = p.torig.im.at(y, x);
        delta += square(old + shift - ref) - square(old - ref);
    }
    return delta;
}

// How much the error of the blurred picture `id` changes when its inner rectangle
// r0..r1 x c0..c1 becomes `values` (`stride` apart): over the blurred pixels within the
// radius of the rectangle, from the pixels within twice the radius.
std::int64_t blur_change(FastPopulation& p, Id id, int r0, int r1, int c0, int c1,
                         const std::uint8_t* values, int stride) {
    const int rows = rows_of(p);
    const int cols = cols_of(p);
    // The frame is not blurred: only the part of the rectangle inside it counts (a line
    // may reach the frame on a picture of a few pixels).
    if (r0 < 1) {
        values += static_cast<std::size_t>(1 - r0) * stride;
        r0 = 1;
    }
    if (c0 < 1) {
        values += 1 - c0;
        c0 = 1;
    }
    r1 = std::min(r1, rows - 2);
    c1 = std::min(c1, cols - 2);
    if (r0 > r1 || c0 > c1) {
        return 0;
    }
    const int radius = static_cast<int>(p.blur_w.size() / 2);
    // A radius beyond the picture reaches all of it, and no further.
    const int reach = std::min(radius, std::max(rows, cols));
    const BlurRect box{std::max(1, r0 - reach), std::min(rows - 2, r1 + reach),
                       std::max(1, c0 - reach), std::min(cols - 2, c1 + reach)};
    const int top = std::max(1, box.top - reach);
    const int left = std::max(1, box.left - reach);
    const int width = std::min(cols - 2, box.right + reach) - left + 1;
    const int height = std::min(rows - 2, box.bottom + reach) - top + 1;
    p.patch.resize(static_cast<std::size_t>(width) * height);
    p.store->read_rect(id, top, top + height - 1, left, left + width - 1, p.patch.data(), width);
    const int box_width = box.right - box.left + 1;
    const std::size_t box_size = static_cast<std::size_t>(box_width) * (box.bottom - box.top + 1);
    p.blur_before.resize(box_size);
    p.blur_after.resize(box_size);
    blur_rect(p.patch.data(), width, rows, cols, box, p.blur_w, p.blur_scratch,
              p.blur_before.data(), box_width);
    for (int r = r0; r <= r1; ++r) {
        std::memcpy(p.patch.data() + static_cast<std::size_t>(r - top) * width + (c0 - left),
                    values + static_cast<std::size_t>(r - r0) * stride,
                    static_cast<std::size_t>(c1 - c0 + 1));
    }
    blur_rect(p.patch.data(), width, rows, cols, box, p.blur_w, p.blur_scratch, p.blur_after.data(),
              box_width);
    std::int64_t delta = 0;
    for (int r = box.top; r <= box.bottom; ++r) {
        const std::size_t at = static_cast<std::size_t>(r - box.top) * box_width;
        delta += error_change(p.blur_before.data() + at, p.blur_after.data() + at,
                              p.torig.im.row(r) + box.left, box_width);
    }
    return delta;
}

// Brings the picture's fitness and weight up to date with its error (and its
// restriction, set_restriction, under the full model's error).
void error_changed(FastPopulation& p, Id id) {
    if (id >= p.picture_fitness.size()) {
        p.picture_fitness.resize(id + 1);
        p.picture_weight.resize(id + 1);
    }
    // As the plain population's candidate_error: model_error's quotient, whose divisor is
    // scale.
    const double fitness = p.restricted ? model_error(static_cast<double>(p.store->value(id)),
                                                      p.picture_restriction[id], p.laplace_lambda,
                                                      rows_of(p), cols_of(p))
                                        : static_cast<double>(p.store->value(id)) / p.scale;
    p.picture_fitness[id] = fitness;
    p.picture_weight[id] = 1.0 / fitness;
}

void set_restriction(FastPopulation& p, Id id, std::int64_t restriction) {
    if (id >= p.picture_restriction.size()) {
        p.picture_restriction.resize(id + 1);
    }
    p.picture_restriction[id] = restriction;
}

// The restriction's terms that involve line `index` (full_model.h): on the lines of the
// picture held `stride` apart from line `first` on, `lines` of them in all, each
// `length` long. The restriction reads the same along rows and columns, so a column is
// taken as a row of the transposed picture. A neighbour outside the inner picture is
// taken as the pixel itself, which adds nothing; the loops over the line's inside then
// have no branches and vectorise.
std::int64_t line_terms(const std::uint8_t* at, int first, std::size_t stride, int length,
                        int lines, int index, Restriction kind) {
    auto line = [&](int j) { return at + static_cast<std::size_t>(j - first) * stride; };
    const int n = length - 2;  // inner pixels 1 to n
    std::int64_t total = 0;
    if (kind == Restriction::total_variation) {
        const std::uint8_t* m = line(index);
        std::int32_t part = 0;  // at most 3 x 255 a pixel
        for (int k = 1; k < n; ++k) {
            part += std::abs(m[k] - m[k + 1]);
        }
        for (int j : {index - 1, index + 1}) {
            if (j >= 1 && j <= lines - 2) {
                const std::uint8_t* o = line(j);
                for (int k = 1; k <= n; ++k) {
                    part += std::abs(m[k] - o[k]);
                }
            }
        }
        return part;
    }
    for (int j = std::max(1, index - 1); j <= std::min(lines - 2, index + 1); ++j) {
        const std::uint8_t* mid = line(j);
        const std::uint8_t* up = j > 1 ? line(j - 1) : mid;
        const std::uint8_t* down = j < lines - 2 ? line(j + 1) : mid;
        auto across = [&](int k) { return 2 * mid[k] - up[k] - down[k]; };
        if (n == 1) {
            const std::int64_t l = across(1);
            total += l * l;
            continue;
        }
        std::int64_t l = across(1) + mid[1] - mid[2];
        total += l * l;
        l = across(n) + mid[n] - mid[n - 1];
        total += l * l;
        // Each term below 4 x 255 squared (2^20): 2^11 of them fit in 32 bits.
        for (int start = 2; start < n; start += 2048) {
            const int end = std::min(n, start + 2048);
            std::int32_t part = 0;
            for (int k = start; k < end; ++k) {
                const std::int32_t t = across(k) + 2 * mid[k] - mid[k - 1] - mid[k + 1];
                part += t * t;
            }
            total += part;
        }
    }
    return total;
}

// How much the restriction of picture `id` changes when the inside of its line `index`
// (positions 1 to length-2) becomes `values`.
std::int64_t restriction_change(FastPopulation& p, Id id, bool is_row, int index,
                                const std::uint8_t* values) {
    const int lines = is_row ? rows_of(p) : cols_of(p);
    const int length = is_row ? cols_of(p) : rows_of(p);
    const std::size_t stride = p.store->line_room();
    const int first = std::max(0, index - 2);
    const int last = std::min(lines - 1, index + 2);
    std::uint8_t* at = p.near.data();
    for (int line = first; line <= last; ++line) {
        p.store->read_line(id, is_row, line, at + static_cast<std::size_t>(line - first) * stride);
    }
    const Restriction kind = p.options.restriction;
    const std::int64_t before = line_terms(at, first, stride, length, lines, index, kind);
    std::memcpy(at + static_cast<std::size_t>(index - first) * stride + 1, values,
                static_cast<std::size_t>(length - 2));
    return line_terms(at, first, stride, length, lines, index, kind) - before;
}

// The restriction of a whole new picture.
void complete_restriction(FastPopulation& p, Id id) {
    GrayImage picture;
    p.store->copy_to(id, picture);
    set_restriction(p, id, restriction_sum(picture, p.options.restriction));
}

// The error of a new picture: of the picture itself, or of its neighbour mean, one row
// at a time; its pixels read from the store, or from `pixels` where the caller has them.
void complete_new_picture(FastPopulation& p, Id id, const GrayImage* pixels = nullptr) {
    const int rows = rows_of(p);
    const int cols = cols_of(p);
    PictureStore& store = *p.store;
    std::uint8_t* compared = p.after.data();
    std::int64_t sum = 0;
    if (p.blurred) {
        // The whole inner picture blurred at once, each row then framed with 255.
        if (pixels == nullptr) {
            store.copy_to(id, p.searched);
            pixels = &p.searched;
        }
        const int inner = cols - 2;
        p.blur_after.resize(static_cast<std::size_t>(rows - 2) * inner);
        blur_rect(pixels->row(1) + 1, cols, rows, cols, BlurRect{1, rows - 2, 1, cols - 2},
                  p.blur_w, p.blur_scratch, p.blur_after.data(), inner);
        std::memset(compared, 255, static_cast<std::size_t>(cols));
        for (int r = 0; r < rows; ++r) {
            if (r >= 1 && r <= rows - 2) {
                std::memcpy(compared + 1,
                            p.blur_after.data() + static_cast<std::size_t>(r - 1) * inner,
                            static_cast<std::size_t>(inner));
            } else {
                std::memset(compared + 1, 255, static_cast<std::size_t>(inner));
            }
            sum += squared_error(compared, p.torig.im.row(r), cols);
        }
    }
    for (int r = 0; r < rows && !p.blurred; ++r) {
        const std::uint8_t* row = compared;
        if (p.compare_mode == 0) {
            if (pixels != nullptr) {
                row = pixels->row(r);
            } else {
                store.read_rect(id, r, r, 0, cols - 1, compared, cols);
            }
        } else {
            std::memset(compared, 255, static_cast<std::size_t>(cols));
            if (r >= 1 && r <= rows - 2) {
                const std::uint8_t* source = p.window.data();  // rows r-1, r and r+1
                if (pixels != nullptr) {
                    source = pixels->row(r - 1);
                } else {
                    store.read_rect(id, r - 1, r + 1, 0, cols - 1, p.window.data(), cols);
                }
                for (int c = 1; c <= cols - 2; ++c) {
                    compared[c] = neighbour_mean(source + cols + c, cols);
                }
            }
        }
        sum += squared_error(row, p.torig.im.row(r), cols);
    }
    store.value(id) = sum;
    if (p.restricted) {
        if (pixels != nullptr) {
            set_restriction(p, id, restriction_sum(*pixels, p.options.restriction));
        } else {
            complete_restriction(p, id);
        }
    }
    error_changed(p, id);
}

// Reads line `index` of chromosome s to `buffer` and returns its inside: pixels 1 to
// length-2, as LineRect counts them.
std::uint8_t* read_line(const FastPopulation& p, std::size_t s, bool is_row, int index,
                        std::vector<std::uint8_t>& buffer) {
    p.store->read_line(p.slot[s], is_row, index, buffer.data());
    return buffer.data() + 1;
}

// Stores `values` as `line` of chromosome s, whose error changes by `delta`.
void store_line(FastPopulation& p, std::size_t s, const LineRect& line, const std::uint8_t* values,
                std::int64_t delta) {
    std::int64_t restriction = 0;
    if (p.restricted) {
        // A row is one row of pixels; a line of one pixel is the same pixel either way.
        const bool is_row = line.r0 == line.r1;
        restriction = p.picture_restriction[p.slot[s]] +
                      restriction_change(p, p.slot[s], is_row, is_row ? line.r0 : line.c0, values);
    }
    const Id id = p.store->make_private(p.slot[s]);
    p.slot[s] = id;
    p.store->write_rect(id, line.r0, line.r1, line.c0, line.c1, values, line.step);
    p.store->value(id) += delta;
    if (p.restricted) {
        set_restriction(p, id, restriction);
    }
    error_changed(p, id);
}

// Stores `values` as the line of chromosome s, bringing its error up to date. `old` is
// the line's present content when the caller has it, otherwise null.
void write_line(FastPopulation& p, std::size_t s, bool is_row, int index,
                const std::uint8_t* values, const std::uint8_t* old) {
    const LineRect line = line_rect(p, is_row, index);
    if (old == nullptr) {
        old = read_line(p, s, is_row, index, p.line[4]);
    }
    std::int64_t delta = 0;
    if (p.blurred) {
        if (std::memcmp(old, values, static_cast<std::size_t>(line.length)) == 0) {
            return;
        }
        delta = blur_change(p, p.slot[s], line.r0, line.r1, line.c0, line.c1, values, line.step);
    } else if (p.compare_mode == 0) {
        bool changed = false;
        delta = error_change(old, values, reference_line(p, is_row, index), line.length, &changed);
        if (!changed) {
            return;
        }
    } else {
        if (std::memcmp(old, values, static_cast<std::size_t>(line.length)) == 0) {
            return;
        }
        // The frame's pixels at both ends of the line do not change.
        int* shift = p.shift.data() + 1;
        for (int k = 0; k < line.length; ++k) {
            shift[k] = values[k] / 5 - old[k] / 5;
        }
        shift[-1] = 0;
        shift[line.length] = 0;
        const Fifths fifths = read_fifths(p, p.slot[s], is_row, index);
        delta = mean_change_of_line(p, fifths, is_row, index, shift, line.length);
    }
    store_line(p, s, line, values, delta);
}

// Stores `value` at (r, c) of chromosome s, whose pixel there is `old`, bringing its
// error up to date.
void write_pixel(FastPopulation& p, std::size_t s, int r, int c, std::uint8_t old,
                 std::uint8_t value) {
    if (old == value) {
        return;
    }
    std::int64_t delta;
    if (p.blurred) {
        delta = blur_change(p, p.slot[s], r, r, c, c, &value, 1);
    } else if (p.compare_mode == 0) {
        const int ref = p.torig.im.at(r, c);
        delta = square(value - ref) - square(old - ref);
    } else {
        delta = mean_change_of_pixel(p, p.slot[s], r, c, value / 5 - old / 5);
    }
    std::int64_t restriction = 0;
    if (p.restricted) {
        // Row r as it will be, its inside handed to the line's reckoning.
        std::uint8_t* row = p.line[4].data();
        p.store->read_line(p.slot[s], true, r, row);
        row[c] = value;
        restriction =
            p.picture_restriction[p.slot[s]] + restriction_change(p, p.slot[s], true, r, row + 1);
    }
    const Id id = p.store->make_private(p.slot[s]);
    p.slot[s] = id;
    p.store->write_rect(id, r, r, c, c, &value, 1);
    p.store->value(id) += delta;
    if (p.restricted) {
        set_restriction(p, id, restriction);
    }
    error_changed(p, id);
}

// The arithmetic crossover of two lines: a = d x1 + e x2 and b = d x2 + e x1, each
// truncated and clamped as clamp_pixel does. Every loop is vector code; the vectors
// compute each double exactly as the scalar code does.
//
// Lines of only 0 and 255 (every line of a black-and-white run) have four pairs of
// pixels at most: the blend is worked out once for each pair, and each pixel picks
// its pair's result by masks.
__attribute__((target_clones("avx2", "default"))) void blend_lines(const std::uint8_t* x1,
                                                                   const std::uint8_t* x2, double d,
                                                                   double e, int chrom_mode,
                                                                   std::uint8_t* a, std::uint8_t* b,
                                                                   int n) {
    auto blend = [&](int u, int v) {
        const auto low = static_cast<std::uint8_t>(static_cast<int>(d * u + e * v));
        return chrom_mode == 2 ? low : low > 128 ? std::uint8_t{255} : std::uint8_t{0};
    };
    std::uint8_t other = 0;  // a bit of a pixel that is neither 0 nor 255
    for (int k = 0; k < n; ++k) {
        other |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(x1[k] + 1) |
                                           static_cast<std::uint8_t>(x2[k] + 1)) &
                 0xfe;
    }
    if (other == 0) {
        // blend(p, q) for p, q in {0, 255}: x1 and x2 are the masks that choose.
        const std::uint8_t a00 = blend(0, 0), a01 = blend(0, 255), a10 = blend(255, 0),
                           a11 = blend(255, 255);
        for (int k = 0; k < n; ++k) {
            const std::uint8_t p = x1[k], q = x2[k];
            const std::uint8_t np = static_cast<std::uint8_t>(~p),
                               nq = static_cast<std::uint8_t>(~q);
            a[k] = static_cast<std::uint8_t>((a00 & np & nq) | (a01 & np & q) | (a10 & p & nq) |
                                             (a11 & p & q));
            // b = blend(q, p): the pairs (0, 255) and (255, 0) change places.
            b[k] = static_cast<std::uint8_t>((a00 & np & nq) | (a10 & np & q) | (a01 & p & nq) |
                                             (a11 & p & q));
        }
        return;
    }
    if (chrom_mode == 2) {
        for (int k = 0; k < n; ++k) {
            a[k] = static_cast<std::uint8_t>(static_cast<int>(d * x1[k] + e * x2[k]));
            b[k] = static_cast<std::uint8_t>(static_cast<int>(d * x2[k] + e * x1[k]));
        }
    } else {
        for (int k = 0; k < n; ++k) {
            const auto low_a = static_cast<std::uint8_t>(static_cast<int>(d * x1[k] + e * x2[k]));
            const auto low_b = static_cast<std::uint8_t>(static_cast<int>(d * x2[k] + e * x1[k]));
            a[k] = low_a > 128 ? 255 : 0;
            b[k] = low_b > 128 ? 255 : 0;
        }
    }
}

// The first index whose running weight x does not exceed, as std::partition_point finds
// it (n when x exceeds them all), by a binary search without branches: the weights
// never decrease, and a value that is not a number exceeds none.
std::size_t first_not_exceeded(const double* weights, std::size_t n, double x) {
    if (n == 0) {
        return 0;
    }
    const double* base = weights;
    for (std::size_t length = n; length > 1;) {
        const std::size_t half = length / 2;
        // A mask rather than a branch: the draws make the way down unpredictable.
        base += half & (std::size_t{0} - static_cast<std::size_t>(x > base[half - 1]));
        length -= half;
    }
    return static_cast<std::size_t>(base - weights) + (x > *base ? 1 : 0);
}

// Calls act(i) for every chromosome i whose draw passes `threshold`, taking one draw per
// chromosome in order as rand_above_zero(rng) < p does; act draws what it needs in turn.
template <class Act>
void for_each_passing(std::size_t pop_size, int threshold, Random& rng, Act&& act) {
    std::size_t i = 0;
    while (i < pop_size) {
        bool reached = false;
        i += rng.take_until(pop_size - i, threshold, reached);
        if (!reached) {
            return;
        }
        act(i - 1);
    }
}

}  // namespace

// The smallest draw d for which rand_above_zero's value 1 - d / 32768 is below p, found
// with that very expression: the value falls as d grows, so the draws that pass are
// exactly those from d up (32768: none passes, as for p at or below 0).
int PassingDraw::first_passing(double p) {
    int low = 0;
    int high = Random::kMax + 1;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (1.0 - mid / 32768.0 < p) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

void start_chromosomes(FastPopulation& p) {
    const int rows = image_rows(p.orig.im);
    const int cols = image_cols(p.orig.im);
    p.store = std::make_unique<PictureStore>(rows, cols);
    p.torig_columns = GrayImage(cols, rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            p.torig_columns.at(c, r) = p.torig.im.at(r, c);
        }
    }
    p.slot.reserve(p.pop_size);
    p.fitness.reserve(p.pop_size);
    p.weight_sum.reserve(p.pop_size);
    p.next_slot.reserve(p.pop_size);
    p.scale = std::pow(static_cast<double>(cols) * rows, 2.0);
    const std::size_t longest = static_cast<std::size_t>(std::max(rows, cols));
    for (auto& buffer : p.line) {
        buffer.assign(p.store->line_room(), 0);  // a whole line as the store reads it
    }
    // The fifths of five lines around a change, the last read whole (line_room()
    // bytes); three rows of a new picture.
    p.window.assign(std::max(4 * longest + p.store->line_room(), 3 * longest), 0);
    p.after.assign(longest, 0);
    p.before.assign(longest, 0);
    p.shift.assign(longest + 2, 0);
    p.restricted = uses_restriction(p.options, p.eval_function);
    p.blurred = p.options.full_model && p.compare_mode == 2;
    if (p.blurred) {
        p.blur_w = blur_weights(blur_sigma(p.compare_const));
        p.blur_near = BlurNear(p.blur_w);
    }
    if (p.restricted) {
        p.near.assign(5 * p.store->line_room(), 0);
    }
}

void add_random_chromosome(FastPopulation& p, int chrom_mode, Random& rng) {
    const int rows = rows_of(p);
    const int cols = cols_of(p);
    PictureStore& store = *p.store;
    const Id id = store.create();
    // The same draws in the same order as random_chromosome: rows 1 to rows-2, columns
    // 0 to cols-2; then the frame.
    store.fill_rect(id, 1, rows - 2, 0, cols - 2, [&](std::uint8_t* px, int n) {
        rng.take(static_cast<std::size_t>(n), [&](const std::uint16_t* draws, std::size_t count) {
            // rand_pixel of each draw, in loops the compiler vectorises.
            std::uint8_t* out = px;
            if (chrom_mode == 0) {
                for (std::size_t k = 0; k < count; ++k) {
                    out[k] = static_cast<std::uint8_t>(0u - (draws[k] & 1u));
                }
            } else {
                for (std::size_t k = 0; k < count; ++k) {
                    out[k] = static_cast<std::uint8_t>(draws[k] % 255u);
                }
            }
            px = out + count;
        });
    });
    auto white = [](std::uint8_t* px, int n) { std::memset(px, 255, n); };
    store.fill_rect(id, 0, 0, 0, cols - 1, white);
    store.fill_rect(id, rows - 1, rows - 1, 0, cols - 1, white);
    store.fill_rect(id, 0, rows - 1, 0, 0, white);
    store.fill_rect(id, 0, rows - 1, cols - 1, cols - 1, white);
    complete_new_picture(p, id);
    p.slot.push_back(id);
    p.fitness.push_back(0.0);
    p.weight_sum.push_back(0.0);
}

void add_chromosome(FastPopulation& p, const std::uint8_t* pixels) {
    const int cols = cols_of(p);
    PictureStore& store = *p.store;
    const Id id = store.create();
    const std::uint8_t* row = pixels;
    store.fill_rect(id, 0, rows_of(p) - 1, 0, cols - 1, [&](std::uint8_t* px, int n) {
        std::memcpy(px, row, static_cast<std::size_t>(n));
        row += cols;
    });
    complete_new_picture(p, id);
    p.slot.push_back(id);
    p.fitness.push_back(0.0);
    p.weight_sum.push_back(0.0);
}

void add_picture_chromosome(FastPopulation& p, const GrayImage& picture) {
    add_chromosome(p, picture.band(0));
}

void add_chromosome_like(FastPopulation& p, std::size_t i) {
    const Id id = p.slot[i];
    p.store->retain(id);
    p.slot.push_back(id);
    p.fitness.push_back(0.0);
    p.weight_sum.push_back(0.0);
}

void chromosome_image(const FastPopulation& p, std::size_t i, GrayImage& out) {
    p.store->copy_to(p.slot[i], out);
}

void compared_image(const FastPopulation& p, std::size_t i, GrayImage& out) {
    Chromosome chrom;
    chromosome_image(p, i, chrom.im);
    out = model_transform(chrom, p.compare_mode, p.compare_const, p.options.full_model).im;
}

double best_fitness(const FastPopulation& p) {
    return p.fitness[p.best];
}

void copy_best_picture(const FastPopulation& p, GrayImage& out) {
    chromosome_image(p, p.best, out);
}

void copy_best_compared(const FastPopulation& p, GrayImage& out) {
    compared_image(p, p.best, out);
}

RunView run_view(const FastPopulation& p) {
    return RunView{p, image_rows(p.orig.im), image_cols(p.orig.im),
                   p.iteration > 0 ? best_fitness(p) : 0.0};
}

void evaluate_population(FastPopulation& p) {
    ++p.iteration;
    const std::size_t n = p.slot.size();
    if (n == 0) {
        return;
    }
    // The first of the lowest and the highest, as the plain pass finds them, with
    // selects in place of branches.
    const Id* slot = p.slot.data();
    const double* of_picture = p.picture_fitness.data();
    double* fitness = p.fitness.data();
    std::size_t best = 0;
    double lowest = fitness[0] = of_picture[slot[0]];
    double highest = lowest;
    for (std::size_t i = 1; i < n; ++i) {
        const double f = fitness[i] = of_picture[slot[i]];
        best = f < lowest ? i : best;
        lowest = f < lowest ? f : lowest;
        highest = f > highest ? f : highest;
    }
    p.best = best;
    p.worst_fitness = highest;
}

void select_population(FastPopulation& p, Random& rng) {
    const std::size_t n = p.slot.size();
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        total += p.picture_weight[p.slot[i]];  // 1.0 / p.fitness[i]
        p.weight_sum[i] = total;
    }
    // A draw d lands at d / 32768 x total. Draws of one bucket of 512 (d >> 9 = b) land
    // between the bucket's edges b / 64 x total and (b + 1) / 64 x total, computed the
    // same way, so their chromosome lies between the edges' chromosomes: the search
    // only looks there, mostly at one or two weights.
    std::size_t* edge = p.bucket_edge;
    std::size_t at = 0;
    for (int b = 0; b <= FastPopulation::kBuckets; ++b) {
        const double x = (b << 9) / 32768.0 * total;
        while (at < n && x > p.weight_sum[at]) {
            ++at;
        }
        edge[b] = at;
    }
    p.next_slot.resize(n);
    Id* next = p.next_slot.data();
    next[0] = p.slot[p.best];
    std::size_t i = 1;
    rng.take(n - 1, [&](const std::uint16_t* draws, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k, ++i) {
            const int draw = draws[k];
            const double x = draw / 32768.0 * total;  // rand_below_one(rng) * total
            const std::size_t low = edge[draw >> 9];
            const std::size_t high = edge[(draw >> 9) + 1];
            const std::size_t j =
                low + first_not_exceeded(p.weight_sum.data() + low, high - low, x);
            ENGINE_CHECK(j < n, "j<=population->pop_size");
            next[i] = p.slot[j];
        }
    });
    // Take the new holds before the old ones end, so that no kept picture is freed.
    for (Id id : p.next_slot) {
        p.store->retain(id);
    }
    p.store->release_all(p.slot.data(), p.slot.size());
    std::swap(p.slot, p.next_slot);
}

void apply_crossovers(FastPopulation& p, Random& rng) {
    for (int kind = 0; kind < kCrossoverKinds; ++kind) {
        const int threshold = p.cross_pass[kind].threshold(p.p_cross[kind]);
        for_each_passing(p.pop_size, threshold, rng, [&](std::size_t i) {
            auto j = static_cast<std::size_t>(rand_below_one(rng) * p.pop_size);
            ++p.cross_count[kind];
            cross_chromosomes(p, kind, i, j, rng);
        });
    }
}

void cross_chromosomes(FastPopulation& p, int kind, std::size_t i, std::size_t j, Random& rng) {
    const bool is_row = rng.next() % 2 == 0;
    if (kind < 0 || kind >= kCrossoverKinds) {
        return;
    }
    const int lines = is_row ? rows_of(p) : cols_of(p);
    const int first = rand_index(rng, lines - 2) + 1;
    std::uint8_t* x1;
    std::uint8_t* x2;
    if (kind == kCrossRowColumnUniform || kind == kCrossRowColumnRandom) {
        const int second = kind == kCrossRowColumnRandom ? rand_index(rng, lines - 2) + 1 : first;
        if (p.slot[i] == p.slot[j] && second == first) {
            return;  // a line exchanged with itself, or with its copy in a shared picture
        }
        // Both lines are read before either is written: with i = j and two different
        // lines this swaps them, with one line it changes nothing, as in place. Either
        // way the second line holds x2 when its turn comes.
        x1 = read_line(p, i, is_row, first, p.line[0]);
        x2 = read_line(p, j, is_row, second, p.line[1]);
        if (kind == kCrossRowColumnUniform && p.compare_mode == 0) {
            // One line exchanged against one reference line: what one picture's error
            // gains, the other's loses.
            const LineRect line = line_rect(p, is_row, first);
            bool changed = false;
            const std::int64_t delta =
                error_change(x1, x2, reference_line(p, is_row, first), line.length, &changed);
            if (changed) {
                store_line(p, i, line, x2, delta);
                store_line(p, j, line, x1, -delta);
            }
            return;
        }
        write_line(p, i, is_row, first, x2, x1);
        write_line(p, j, is_row, second, x1, x2);
        return;
    }
    const double d = (1.0 - run_fraction(p.iteration, p.max_iter)) * 0.5;
    const double e = 1.0 - d;
    const int second = rand_index(rng, lines - 2) + 1;
    const LineRect line = line_rect(p, is_row, first);
    x1 = read_line(p, i, is_row, first, p.line[0]);
    x2 = read_line(p, i, is_row, second, p.line[1]);
    std::uint8_t* to_a = p.line[2].data();
    std::uint8_t* to_b = p.line[3].data();
    blend_lines(x1, x2, d, e, p.chrom_mode, to_a, to_b, line.length);
    // With i = j the second write wins, as in place.
    write_line(p, i, is_row, first, to_a, x1);
    write_line(p, j, is_row, first, to_b, i == j ? to_a : nullptr);
}

void apply_mutations(FastPopulation& p, Random& rng) {
    for (int kind = 0; kind < kMutationKinds; ++kind) {
        const int threshold = p.mut_pass[kind].threshold(p.p_mut[kind]);
        for_each_passing(p.pop_size, threshold, rng, [&](std::size_t i) {
            ++p.mut_count[kind];
            mutate_chromosome(p, i, kind, rng);
        });
    }
    // As the plain population draws it: only when it is asked for.
    if (p.options.p_local_search > 0.0) {
        for (std::size_t i = 0; i < p.pop_size; ++i) {
            if (rand_above_zero(rng) < p.options.p_local_search) {
                ++p.local_count;
                local_search(p, i, rng);
            }
        }
    }
}

// The search moves pixels anywhere along its line and regions off it, so the searched
// picture is taken out whole, searched as the plain population searches it, and put
// back as a new picture whose error is worked out afresh: a full pass over the picture,
// as the plain population's evaluation makes, for each search. Through the blur each try
// reuses the sums along the rows the tried pixel is not on (BlurNear).
void local_search(FastPopulation& p, std::size_t i, Random& rng) {
    PictureStore& store = *p.store;
    store.copy_to(p.slot[i], p.searched);
    p.unsearched.assign(p.searched.band(0), p.searched.band(0) + p.searched.band_size());
    search_line(p.searched, p.torig.im, model_settings(p), p.chrom_mode, rng,
                p.blurred ? &p.blur_near : nullptr);
    // A search that moved nothing (most, once the run is close to its optimum) leaves the
    // picture as it is, shared or not.
    if (std::memcmp(p.unsearched.data(), p.searched.band(0), p.unsearched.size()) == 0) {
        return;
    }
    const Id id = store.create();
    const int cols = cols_of(p);
    const std::uint8_t* row = p.searched.band(0);
    store.fill_rect(id, 0, rows_of(p) - 1, 0, cols - 1, [&](std::uint8_t* px, int n) {
        std::memcpy(px, row, static_cast<std::size_t>(n));
        row += cols;
    });
    complete_new_picture(p, id, &p.searched);
    store.release(p.slot[i]);
    p.slot[i] = id;
}

void mutate_chromosome(FastPopulation& p, std::size_t i, int kind, Random& rng) {
    const int r = rand_index(rng, rows_of(p) - 3) + 1;
    const int c = rand_index(rng, cols_of(p) - 3) + 1;
    // The pixel and its eight neighbours, read at once.
    std::uint8_t block[9];
    p.store->read_rect(p.slot[i], r - 1, r + 1, c - 1, c + 1, block, 3);
    auto at = [&](int row, int col) { return block[(row - r + 1) * 3 + (col - c + 1)]; };
    if (kind == kMutUniform) {
        const double sum = static_cast<double>(at(r - 1, c - 1)) + at(r - 1, c) + at(r - 1, c + 1) +
                           at(r, c - 1) + at(r, c + 1) + at(r + 1, c - 1) + at(r + 1, c) +
                           at(r + 1, c + 1);
        const double mean = sum / 8.0;
        const int value = p.chrom_mode != 0 ? static_cast<int>(mean) : mean > 128.0 ? 255 : 0;
        write_pixel(p, i, r, c, at(r, c), static_cast<std::uint8_t>(value));
    } else if (kind == kMutNonUniform) {
        const int px = at(r, c);
        const int direction = static_cast<int>(rng.next() / 32767.0 * 255);
        int v;
        if (direction > 128) {
            v = px + nonuniform_delta(rng, p.iteration, p.max_iter, 256 - px, p.mut_exponent);
            if (v > 255) {
                v = 255;
            }
        } else {
            v = px - nonuniform_delta(rng, p.iteration, p.max_iter, px, p.mut_exponent);
        }
        write_pixel(p, i, r, c, at(r, c), clamp_pixel(v, p.chrom_mode));
    }
}
