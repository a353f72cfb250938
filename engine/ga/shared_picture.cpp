// PictureStore: tiles, pending lines and their merge.
#include "ga/shared_picture.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Copies h rows of w bytes between buffers (lines and the caller's pixels). Lines are
// one pixel wide or one pixel high, so the narrow case is worth a plain loop.
void copy_block(std::uint8_t* dst, std::ptrdiff_t dst_stride, const std::uint8_t* src,
                std::ptrdiff_t src_stride, int h, int w) {
    if (w == 1) {
        if (dst_stride == 1 && src_stride == 1) {
            std::memcpy(dst, src, static_cast<std::size_t>(h));  // a column kept as a row
            return;
        }
#pragma GCC unroll 8
        for (int y = 0; y < h; ++y) {
            dst[y * dst_stride] = src[y * src_stride];
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        std::memcpy(dst + y * dst_stride, src + y * src_stride, static_cast<std::size_t>(w));
    }
}

// offset(y, 0) of each row y of a tile.
constexpr auto kRowOffset = [] {
    std::array<std::uint16_t, PictureStore::kTile> rows{};
    for (int y = 0; y < PictureStore::kTile; ++y) {
        rows[y] = static_cast<std::uint16_t>(PictureStore::offset(y, 0));
    }
    return rows;
}();

// Calls move(in_tile, in_buffer, n) for each run of pixels that lie side by side in
// a tile, for rows top..top+h-1 x columns left..left+w-1 of the tile, the buffer's
// rows `stride` apart: the offsets of the run's first pixel and its length, at most 8.
template <class Move>
void for_each_run(int top, int left, int h, int w, std::ptrdiff_t stride, Move&& move) {
    if (w == 1) {
        const std::size_t column = PictureStore::offset(0, left);
        for (int y = 0; y < h; ++y) {
            move(column + kRowOffset[top + y], y * stride, 1);
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        const std::size_t row = kRowOffset[top + y];
        for (int x = left; x < left + w;) {
            const int end = std::min(left + w, (x | 7) + 1);  // the end of x's block
            move(row + PictureStore::offset(0, x), y * stride + (x - left), end - x);
            x = end;
        }
    }
}

// Copies n bytes, n at most 8; a whole run of a block as one move.
inline void copy_run(std::uint8_t* dst, const std::uint8_t* src, int n) {
    if (n == 8) {
        std::memcpy(dst, src, 8);
    } else {
        for (int k = 0; k < n; ++k) {
            dst[k] = src[k];
        }
    }
}

#if defined(__x86_64__)
// The shuffles of read_column_avx2 for column x (0 to 7) of a block. Load k (0 to 7)
// of four blocks, one under the other, holds rows 4k to 4k+3, two rows in each half; its
// pixels go to bytes 4k to 4k+3 of the output: those of its low half to 4k and 4k+1,
// of its high half to 4k+2 and 4k+3, both counted within their own half (mod 16) and
// joined by column_of_blocks_avx2. Pick k % 4 serves load k.
struct ColumnPick {
    __m256i pick[4];
};

__attribute__((target("avx2"))) inline ColumnPick column_pick_avx2(int x) {
    alignas(32) static constexpr std::uint8_t kPick[4][32] = {
        {0, 8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
         0x80, 0x80, 0, 8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
        {0x80, 0x80, 0x80, 0x80, 0, 8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
         0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
         0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 8, 0x80, 0x80, 0x80, 0x80},
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 8, 0x80, 0x80,
         0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 8}};
    // Adding x keeps the high bit of the zeroing lanes (0x80 + x < 0x100).
    const __m256i column = _mm256_set1_epi8(static_cast<char>(x));
    ColumnPick c;
    for (int k = 0; k < 4; ++k) {
        c.pick[k] = _mm256_add_epi8(
            _mm256_load_si256(reinterpret_cast<const __m256i*>(kPick[k])), column);
    }
    return c;
}

// The column that `c` picks of the four 8 x 8 blocks down from `blocks` (blocks of a
// tile's column lie 8 x kTile bytes apart), to out[0..31].
__attribute__((target("avx2"))) inline void column_of_blocks_avx2(const ColumnPick& c,
                                                                  const std::uint8_t* blocks,
                                                                  std::uint8_t* out) {
    static_assert(PictureStore::kTile % 32 == 0, "a tile's column is read 32 rows at a time");
    // Load k takes rows 4k to 4k+3: half k % 2 of block k / 2.
    const __m256i* rows = reinterpret_cast<const __m256i*>(blocks);
    constexpr int kBlockStep = 8 * PictureStore::kTile / 32;  // vectors from block to block
    __m256i first = _mm256_setzero_si256();   // rows 0 to 15
    __m256i second = _mm256_setzero_si256();  // rows 16 to 31
    for (int k = 0; k < 4; ++k) {
        const __m256i low = _mm256_loadu_si256(rows + (k >> 1) * kBlockStep + (k & 1));
        const __m256i high = _mm256_loadu_si256(rows + ((k + 4) >> 1) * kBlockStep + (k & 1));
        first = _mm256_or_si256(first, _mm256_shuffle_epi8(low, c.pick[k]));
        second = _mm256_or_si256(second, _mm256_shuffle_epi8(high, c.pick[k]));
    }
    const __m256i joined = _mm256_or_si256(_mm256_permute2x128_si256(first, second, 0x20),
                                           _mm256_permute2x128_si256(first, second, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), joined);
}

// Writes in[first..last] down column x (0 to 7) of the 8 x 8 block at `block`, rows
// first to last (within 0 to 7); in[0..7] may all be read. Each row's pixel is spread
// over its row, and a mask keeps the other pixels as they are.
__attribute__((target("avx2"))) inline void write_block_column_avx2(std::uint8_t* block, int x,
                                                                    const std::uint8_t* in,
                                                                    int first, int last) {
    std::uint64_t eight;
    std::memcpy(&eight, in, 8);
    const __m256i pixels = _mm256_set1_epi64x(static_cast<long long>(eight));
    // The row of each byte: a block's upper four rows in one vector, its lower four in
    // the other. As shuffle indices they spread in[r] over row r: each half of
    // `pixels` holds in[0..7] twice, so the indices stay within their half.
    const __m256i upper_rows = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2,
                                                2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i lower_rows = _mm256_add_epi8(upper_rows, _mm256_set1_epi8(4));
    const __m256i places = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1,
                                            2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i in_column = _mm256_cmpeq_epi8(places, _mm256_set1_epi8(static_cast<char>(x)));
    const __m256i after_first = _mm256_set1_epi8(static_cast<char>(first - 1));
    const __m256i before_last = _mm256_set1_epi8(static_cast<char>(last + 1));
    // The bytes written: in the column, and in a row from first to last.
    const __m256i upper_written = _mm256_and_si256(
        in_column, _mm256_and_si256(_mm256_cmpgt_epi8(upper_rows, after_first),
                                    _mm256_cmpgt_epi8(before_last, upper_rows)));
    const __m256i lower_written = _mm256_and_si256(
        in_column, _mm256_and_si256(_mm256_cmpgt_epi8(lower_rows, after_first),
                                    _mm256_cmpgt_epi8(before_last, lower_rows)));
    __m256i* to = reinterpret_cast<__m256i*>(block);
    const __m256i upper = _mm256_loadu_si256(to);
    const __m256i lower = _mm256_loadu_si256(to + 1);
    _mm256_storeu_si256(to, _mm256_blendv_epi8(upper, _mm256_shuffle_epi8(pixels, upper_rows),
                                               upper_written));
    _mm256_storeu_si256(to + 1, _mm256_blendv_epi8(lower, _mm256_shuffle_epi8(pixels, lower_rows),
                                                   lower_written));
}

const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
constexpr bool kHaveAvx2 = false;
#endif

// Whether columns are read and written with AVX2: where the machine has it, unless a
// test asks for the plain loops.
bool vector_columns = kHaveAvx2;

// Calls visit(ty, tx, top, left, height, width) for the part of rows r0..r1 x columns
// c0..c1 that lies in each tile, tile row by tile row.
template <class Visit>
void for_each_tile_part(int r0, int r1, int c0, int c1, Visit&& visit) {
    constexpr int kShift = PictureStore::kShift;
    for (int ty = r0 >> kShift; ty <= (r1 >> kShift); ++ty) {
        const int top = std::max(r0, ty << kShift);
        const int bottom = std::min(r1, ((ty + 1) << kShift) - 1);
        for (int tx = c0 >> kShift; tx <= (c1 >> kShift); ++tx) {
            const int left = std::max(c0, tx << kShift);
            const int right = std::min(c1, ((tx + 1) << kShift) - 1);
            visit(ty, tx, top, left, bottom - top + 1, right - left + 1);
        }
    }
}

}  // namespace

void PictureStore::use_vector_columns(bool on) {
    vector_columns = on && kHaveAvx2;
}

PictureStore::PictureStore(int rows, int cols)
    : rows_(rows),
      cols_(cols),
      tiles_down_((rows + kMask) >> kShift),
      tiles_across_((cols + kMask) >> kShift),
      line_bytes_(static_cast<std::size_t>(std::max(rows, cols)) + 2 * kLinePadding),
      pending_limit_(std::min(kPending, 4 * std::max(tiles_down_, tiles_across_))),
      row_(static_cast<std::size_t>(cols)) {
    assert(rows > 0 && cols > 0);
}

void PictureStore::grow(Pool& pool, std::size_t bytes) {
    const std::size_t first = pool.chunks.size() << kChunkShift;
    pool.chunks.push_back(std::make_unique<std::uint8_t[]>(bytes << kChunkShift));
    pool.refs.resize(first + kChunk, 0);
    pool.free.items.resize(pool.refs.size() + 1);
    for (std::size_t k = pool.refs.size(); k-- > first;) {
        pool.free.push_if(static_cast<std::uint32_t>(k), true);
    }
}

std::uint32_t PictureStore::copy_of(Pool& pool, std::uint32_t k, std::size_t bytes) {
    const std::uint32_t copy = take(pool, bytes);
    std::memcpy(block_data(pool, copy, bytes), block_data(pool, k, bytes), bytes);
    release_block(pool, k);
    return copy;
}

std::uint32_t PictureStore::take(Pool& pool, std::size_t bytes) {
    if (pool.free.empty()) {
        grow(pool, bytes);
    }
    const std::uint32_t k = pool.free.pop();
    pool.refs[k] = 1;
    return k;
}

std::uint32_t PictureStore::new_table() {
    std::uint32_t table;
    if (free_tables_.empty()) {
        table = static_cast<std::uint32_t>(tables_.size());
        tables_.emplace_back();
        tables_.back().tiles.resize(tiles_per_picture());
    } else {
        table = free_tables_.back();
        free_tables_.pop_back();
    }
    tables_[table].refs = 1;
    return table;
}

void PictureStore::release_table(std::uint32_t table) {
    Table& t = tables_[table];
    assert(t.refs > 0);
    if (--t.refs == 0) {
        for (std::uint32_t tile : t.tiles) {
            release_block(tiles_, tile);
        }
        free_tables_.push_back(table);
    }
}

PictureStore::Id PictureStore::new_picture() {
    Id id;
    if (free_pictures_.empty()) {
        id = static_cast<Id>(pictures_.size());
        pictures_.emplace_back();
        refs_.push_back(0);
        values_.push_back(0);
        dying_.resize(pictures_.size());
    } else {
        id = free_pictures_.back();
        free_pictures_.pop_back();
    }
    Picture& picture = pictures_[id];
    refs_[id] = 1;
    values_[id] = 0;
    picture.count = 0;
    return id;
}

PictureStore::Id PictureStore::create() {
    const Id id = new_picture();
    const std::uint32_t table = new_table();
    pictures_[id].table = table;
    for (std::uint32_t& t : tables_[table].tiles) {
        t = take(tiles_, kTileBytes);
        std::memset(tile_data(t), 0, kTileBytes);
    }
    return id;
}

void PictureStore::free_picture(Id id) {
    Picture& picture = pictures_[id];
    for (int k = 0; k < picture.count; ++k) {
        release_block(lines_, picture.pending[k].line);
    }
    release_table(picture.table);
    free_pictures_.push_back(id);
}

void PictureStore::release_all(const Id* ids, std::size_t n) {
    // Each picture reaches 0 once at most, so dying_ has room for all that do.
    std::size_t dead = 0;
    for (std::size_t k = 0; k < n; ++k) {
        assert(refs_[ids[k]] > 0);
        dying_[dead] = ids[k];
        dead += --refs_[ids[k]] == 0 ? 1 : 0;
    }
    for (std::size_t k = 0; k < dead; ++k) {
        free_picture(dying_[k]);
    }
}

PictureStore::Id PictureStore::make_private(Id id) {
    if (refs_[id] == 1) {
        return id;
    }
    if (pictures_[id].count == pending_limit_) {
        // The copy would have to merge at its first write: merge once, for all holders.
        merge(id);
    }
    const Id copy = new_picture();
    // new_picture may have moved the records: index them afresh.
    Picture& source = pictures_[id];
    Picture& target = pictures_[copy];
    values_[copy] = values_[id];
    target.table = source.table;
    ++tables_[source.table].refs;
    target.count = source.count;
    for (int k = 0; k < source.count; ++k) {
        target.pending[k] = source.pending[k];
        ++lines_.refs[source.pending[k].line];
    }
    --refs_[id];
    return copy;
}

void PictureStore::merge(Id id) {
    Picture& picture = pictures_[id];
    if (picture.count == 0) {
        return;
    }
    std::uint32_t* tab = tables_[private_table(id)].tiles.data();
    for (int k = 0; k < picture.count; ++k) {
        const Pending& p = picture.pending[k];
        if (p.is_row) {
            merge_row(tab, p.index, line_data(p.line));
        } else {
            merge_column(tab, p.index, line_data(p.line));
        }
        release_block(lines_, p.line);
    }
    picture.count = 0;
}

void PictureStore::merge_row(std::uint32_t* tab, int r, const std::uint8_t* line) {
    // Block by block, 8 pixels as one word; in the first and last blocks a mask keeps
    // the frame's pixel and what lies past it. Pixel c is line[c - 1], and the padding
    // around the line makes the words at both ends readable.
    std::uint32_t* tiles = tab + index(r >> kShift, 0);
    const std::size_t row = offset(r, 0);
    const int last = cols_ - 2;
    std::uint8_t* tile = nullptr;
    for (int start = 0; start <= last; start += 8) {
        if ((start & kMask) == 0) {
            std::uint32_t& t = tiles[start >> kShift];
            t = unshare(tiles_, t, kTileBytes);
            tile = tile_data(t) + row;
        }
        std::uint64_t now;
        std::memcpy(&now, line + start - 1, 8);
        // Bytes first..end-1 of the word are written (little-endian: byte k is pixel
        // start + k).
        const int first = start == 0 ? 1 : 0;
        const int end = std::min(8, last + 1 - start);
        std::uint8_t* to = tile + offset(0, start);
        if (first == 0 && end == 8) {
            std::memcpy(to, &now, 8);
        } else {
            const std::uint64_t written =
                (end == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * end)) - 1) &
                ~((std::uint64_t{1} << (8 * first)) - 1);
            std::uint64_t was;
            std::memcpy(&was, to, 8);
            was = (was & ~written) | (now & written);
            std::memcpy(to, &was, 8);
        }
    }
}

void PictureStore::merge_column(std::uint32_t* tab, int c, const std::uint8_t* line) {
#if defined(__x86_64__)
    if (vector_columns) {
        merge_column_avx2(tab, c, line);
        return;
    }
#endif
    const int tx = c >> kShift;
    const int end = rows_ - 1;  // the frame's row
    for (int ty = 0, r = 1; r < end; ++ty) {
        std::uint32_t& t = tab[index(ty, tx)];
        t = unshare(tiles_, t, kTileBytes);
        const int tile_end = std::min(end, (ty + 1) << kShift);
        std::uint8_t* tile = tile_data(t);
        const std::uint8_t* from = line + (r - 1);
        for_each_run(r & kMask, c & kMask, tile_end - r, 1, 1,
                     [&](std::size_t at, std::ptrdiff_t k, int n) {
                         copy_run(tile + at, from + k, n);
                     });
        r = tile_end;
    }
}

#if defined(__x86_64__)
void PictureStore::merge_column_avx2(std::uint32_t* tab, int c, const std::uint8_t* line) {
    // Block by block down the column; in the first and last blocks only the rows
    // inside the frame. Row r is line[r - 1], and the padding around the line makes
    // the eight bytes at both ends readable.
    const int tx = c >> kShift;
    const std::size_t column = offset(0, c);
    const int last = rows_ - 2;
    std::uint8_t* tile = nullptr;
    for (int start = 0; start <= last; start += 8) {
        if ((start & kMask) == 0) {
            std::uint32_t& t = tab[index(start >> kShift, tx)];
            t = unshare(tiles_, t, kTileBytes);
            tile = tile_data(t);
        }
        write_block_column_avx2(tile + kRowOffset[start & kMask] + (column & ~std::size_t{7}),
                                static_cast<int>(column & 7), line + start - 1,
                                start == 0 ? 1 : 0, std::min(7, last - start));
    }
}
#endif

std::uint32_t PictureStore::private_table(Id id) {
    const std::uint32_t table = pictures_[id].table;
    if (tables_[table].refs == 1) {
        return table;
    }
    const std::uint32_t copy = new_table();
    Table& source = tables_[table];
    Table& target = tables_[copy];
    std::copy(source.tiles.begin(), source.tiles.end(), target.tiles.begin());
    for (std::uint32_t t : target.tiles) {
        ++tiles_.refs[t];
    }
    --source.refs;
    pictures_[id].table = copy;
    return copy;
}

void PictureStore::read_table(std::uint32_t table, int r0, int r1, int c0, int c1,
                              std::uint8_t* out, int stride) const {
    const std::uint32_t* tab = tables_[table].tiles.data();
    for_each_tile_part(r0, r1, c0, c1, [&](int ty, int tx, int top, int left, int h, int w) {
        const std::uint8_t* tile = tile_data(tab[index(ty, tx)]);
        std::uint8_t* to = out + static_cast<std::ptrdiff_t>(top - r0) * stride + (left - c0);
        for_each_run(top & kMask, left & kMask, h, w, stride,
                     [&](std::size_t at, std::ptrdiff_t k, int n) {
                         copy_run(to + k, tile + at, n);
                     });
    });
}

void PictureStore::read_rect(Id id, int r0, int r1, int c0, int c1, std::uint8_t* out,
                             int stride) const {
    const Picture& picture = pictures_[id];
    read_table(picture.table, r0, r1, c0, c1, out, stride);
    for (int k = 0; k < picture.count; ++k) {
        const Pending& p = picture.pending[k];
        const Rect rect = rect_of(p);
        Rect both;
        if (!overlap(rect, {r0, r1, c0, c1}, both)) {
            continue;
        }
        const int width = rect.c1 - rect.c0 + 1;
        copy_block(out + static_cast<std::ptrdiff_t>(both.r0 - r0) * stride + (both.c0 - c0),
                   stride,
                   line_data(p.line) + static_cast<std::ptrdiff_t>(both.r0 - rect.r0) * width +
                       (both.c0 - rect.c0),
                   width, both.r1 - both.r0 + 1, both.c1 - both.c0 + 1);
    }
}

#if defined(__x86_64__)
void PictureStore::read_column_avx2(const std::uint32_t* tab, int index,
                                    std::uint8_t* out) const {
    const int tx = index >> kShift;
    const std::size_t blocks = offset(0, index) & ~std::size_t{7};
    const ColumnPick pick = column_pick_avx2(index & 7);
    for (int ty = 0; ty < tiles_down_; ++ty) {
        const std::uint8_t* tile = tile_data(tab[this->index(ty, tx)]) + blocks;
        for (int rows = 0; rows < kTile; rows += 32) {  // four blocks of 8 rows
            column_of_blocks_avx2(pick, tile + offset(rows, 0), out + (ty << kShift) + rows);
        }
    }
}
#endif

void PictureStore::read_line(Id id, bool is_row, int index, std::uint8_t* out) const {
    const Picture& picture = pictures_[id];
    const std::uint32_t* tab = tables_[picture.table].tiles.data();
    if (is_row) {
        const std::uint32_t* tiles = tab + this->index(index >> kShift, 0);
        const std::size_t within = offset(index, 0);
        const auto* chunks = tiles_.chunks.data();
        for (int tx = 0, across = tiles_across_; tx < across; ++tx) {
            const std::uint8_t* px = in_chunks(chunks, tiles[tx], kTileBytes) + within;
            for (int block = 0; block < kTile / 8; ++block) {
                std::memcpy(out + (tx << kShift) + block * 8, px + block * 64, 8);
            }
        }
    } else {
        const int tx = index >> kShift;
        const std::size_t within = offset(0, index);
#if defined(__x86_64__)
        if (vector_columns) {
            read_column_avx2(tab, index, out);
        } else
#endif
        {
            for (int ty = 0; ty < tiles_down_; ++ty) {
                const std::uint8_t* px = tile_data(tab[this->index(ty, tx)]) + within;
                std::uint8_t* o = out + (ty << kShift);
#pragma GCC unroll 32
                for (int y = 0; y < kTile; ++y) {
                    o[y] = px[kRowOffset[y]];
                }
            }
        }
    }
    if (index < 1 || index > (is_row ? rows_ : cols_) - 2) {
        return;  // a line of the frame: pending lines stop short of it
    }
    // The pending lines in order. One that crosses this line gives it one pixel; one
    // along it, the same line, gives it all. The crossing pixel is stored without a
    // branch: a line along this one stores its pixel into `spare` instead, since
    // which kind comes next is as random as the operators.
    // (What the loop reads of the store is read first: its stores of bytes could
    // otherwise change it, as far as the compiler knows.)
    const int n = (is_row ? cols_ : rows_) - 2;
    const int count = picture.count;
    const Pending* pending = picture.pending;
    const auto* chunks = lines_.chunks.data();
    const std::size_t line_bytes = line_bytes_;
    std::uint8_t spare;
    for (int k = 0; k < count; ++k) {
        const Pending& p = pending[k];
        const std::uint8_t* data = in_chunks(chunks, p.line, line_bytes) + kLinePadding;
        const bool along = p.is_row == is_row;
        std::uint8_t* to = along ? &spare : out + p.index;
        *to = data[index - 1];
        if (along && p.index == index) {
            std::memcpy(out + 1, data, static_cast<std::size_t>(n));
        }
    }
}

void PictureStore::write_rect(Id id, int r0, int r1, int c0, int c1, const std::uint8_t* in,
                              int stride) {
    assert(refs_[id] == 1);
    Picture& picture = pictures_[id];
    const bool row = r0 == r1 && r0 >= 1 && r0 <= rows_ - 2 && c0 == 1 && c1 == cols_ - 2;
    const bool column = c0 == c1 && c0 >= 1 && c0 <= cols_ - 2 && r0 == 1 && r1 == rows_ - 2;
    if (row || column) {
        if (picture.count == pending_limit_) {
            merge(id);
        }
        Pending& p = picture.pending[picture.count++];
        const std::uint32_t line = take(lines_, line_bytes_);
        p = {row, row ? r0 : c0, line};
        copy_block(line_data(line), c1 - c0 + 1, in, stride, r1 - r0 + 1, c1 - c0 + 1);
        return;
    }
    write_table(private_table(id), r0, r1, c0, c1, in, stride);
    // The pending lines lie over the tiles: those the rectangle crosses take its pixels
    // too, each in a line of its own.
    for (int k = 0; k < picture.count; ++k) {
        Pending& p = picture.pending[k];
        const Rect rect = rect_of(p);
        Rect both;
        if (!overlap(rect, {r0, r1, c0, c1}, both)) {
            continue;
        }
        p.line = unshare(lines_, p.line, line_bytes_);
        const int width = rect.c1 - rect.c0 + 1;
        copy_block(line_data(p.line) + static_cast<std::ptrdiff_t>(both.r0 - rect.r0) * width +
                       (both.c0 - rect.c0),
                   width,
                   in + static_cast<std::ptrdiff_t>(both.r0 - r0) * stride + (both.c0 - c0),
                   stride, both.r1 - both.r0 + 1, both.c1 - both.c0 + 1);
    }
}

void PictureStore::write_table(std::uint32_t table, int r0, int r1, int c0, int c1,
                               const std::uint8_t* in, int stride) {
    assert(tables_[table].refs == 1);
    std::uint32_t* tab = tables_[table].tiles.data();
    for_each_tile_part(r0, r1, c0, c1, [&](int ty, int tx, int top, int left, int h, int w) {
        const std::uint8_t* from =
            in + static_cast<std::ptrdiff_t>(top - r0) * stride + (left - c0);
        std::uint32_t& t = tab[index(ty, tx)];
        t = unshare(tiles_, t, kTileBytes);
        std::uint8_t* tile = tile_data(t);
        for_each_run(top & kMask, left & kMask, h, w, stride,
                     [&](std::size_t at, std::ptrdiff_t k, int n) {
                         copy_run(tile + at, from + k, n);
                     });
    });
}

void PictureStore::copy_to(Id id, GrayImage& out) const {
    if (out.rows() != rows_ || out.cols() != cols_ || out.bands() != 1) {
        out = GrayImage(rows_, cols_, 1);
    }
    read_rect(id, 0, rows_ - 1, 0, cols_ - 1, out.band(0), cols_);
}
