// PictureStore: pictures of one size that share their pixels, copy on write.
//
// A picture has two layers:
//
// - a table of square tiles of kTile x kTile pixels (the last row and column of tiles
//   may stick out of the picture; what lies outside is never read back). Tables and
//   tiles are reference counted and shared between pictures. Inside a tile the pixels
//   lie in blocks of 8 x 8, one cache line each: 32 pixels of a column are then four
//   cache lines (eight vector loads) rather than thirty-two, and of a row four runs of
//   8 bytes;
// - up to pending_limit() lines written since the table was last brought up to date: the
//   inside of a row or of a column (all but the frame pixels at its ends) each, in the
//   order they were written, each laid over the table and over the lines before it.
//   Lines are reference counted too.
//
// retain() shares a whole picture and copies nothing. A write goes through two steps,
// both explicit: make_private() gives the caller a picture of its own (a copy of the
// short list of pending lines, when the picture was shared), and write_rect() adds the
// written line to that list. Only when the list is full are its lines merged into the
// tiles: then a table is copied if shared, and the tiles the lines cross if shared.
// Any other write (a pixel, a block) goes to the tiles at once, and to the pending
// lines it crosses. A picture's lines are merged once for all who share it, and most
// pictures of a run are dropped by selection before they get so far, so the tiles a
// line crosses are copied far less often than lines are written.
//
// Each picture also carries one 64-bit integer for its owner (the engine keeps its
// exact error there).
//
// Tiles, tables, lines and picture records are recycled through free lists and never
// returned to the system, so a store that has reached its working size allocates
// nothing more.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/gray_image.h"

class PictureStore {
  public:
    using Id = std::uint32_t;

    // REQUIRES: rows > 0, cols > 0.
    PictureStore(int rows, int cols);
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // The side of the tiles: small enough that a merged line copies little, large
    // enough that a table stays short and a line crosses few tiles (measured from
    // 128 x 128 to 1024 x 1024: 64 is fastest up to 256 x 256, 32 at 1024 x 1024 by
    // a few percent).
    static constexpr int kShift = 6;
    static constexpr int kTile = 1 << kShift;
    static constexpr std::size_t kTileBytes = static_cast<std::size_t>(kTile) * kTile;
    // Lines a picture holds over its table before they are merged into the tiles, at
    // most: each read looks through them, each merge writes and copies the tiles they
    // cross. A merge costs more the more tiles a line crosses, so the list is as long
    // as four lines for each (pending_limit()): 8 for pictures of two tiles a side,
    // kPending from four (measured from 128 x 128 to 1024 x 1024).
    static constexpr int kPending = 16;
    int pending_limit() const { return pending_limit_; }

    // Where pixel (r, c) of the picture lies in its tile: the 8 x 8 block, then the
    // pixel in the block, row by row. The four fields have bits of their own, so the
    // offsets of a row and of a column add up to that of their pixel.
    static constexpr std::size_t offset(int r, int c) {
        r &= (kTile - 1);
        c &= (kTile - 1);
        return static_cast<std::size_t>((r >> 3) * (kTile * 8) + (c >> 3) * 64 + (r & 7) * 8 +
                                        (c & 7));
    }

    // Whether columns are read and written with AVX2 where the machine has it (the
    // default); off, the store takes the plain loops of machines without it. For tests.
    static void use_vector_columns(bool on);

    // A new private picture with every pixel 0.
    Id create();
    void retain(Id id) { ++refs_[id]; }
    void release(Id id) {
        if (--refs_[id] == 0) {
            free_picture(id);
        }
    }
    // release() of each of n pictures (a picture may come more than once), with the
    // counts brought down first and no branch on which reach 0.
    void release_all(const Id* ids, std::size_t n);
    // Returns a picture with the same content that only the caller holds: `id` itself
    // when nobody shares it, otherwise a new one (and the caller's hold on `id` ends).
    Id make_private(Id id);

    std::int64_t& value(Id id) { return values_[id]; }
    std::int64_t value(Id id) const { return values_[id]; }

    // Copies rows r0..r1 x columns c0..c1 (inclusive) to `out`, whose rows are `stride`
    // bytes apart.
    void read_rect(Id id, int r0, int r1, int c0, int c1, std::uint8_t* out, int stride) const;
    // Writes that rectangle from `in`. REQUIRES: the picture is private. The inside of
    // a row or column joins the picture's pending lines; any other rectangle goes to
    // its tiles, copying what is shared.
    void write_rect(Id id, int r0, int r1, int c0, int c1, const std::uint8_t* in, int stride);

    // Reads row `index` or column `index` whole, its frame pixels included, to `out`:
    // read_rect for the lines the engine works on, done faster, a whole tile at a time.
    // `out` has room for line_room() bytes; those past the line's length are left
    // undefined. REQUIRES: 0 <= index < rows (a row) or cols (a column).
    void read_line(Id id, bool is_row, int index, std::uint8_t* out) const;
    // The longer side rounded up to whole tiles.
    std::size_t line_room() const {
        return static_cast<std::size_t>(std::max(tiles_down_, tiles_across_)) << kShift;
    }

    // Calls fill(pixels, count) for each of rows r0..r1 from the top, to fill its
    // columns c0..c1, and stores them.
    // REQUIRES: the picture is private, has no pending line, and no table or tile of
    // it is shared (true of a picture just made by create()).
    template <class Fill>
    void fill_rect(Id id, int r0, int r1, int c0, int c1, Fill&& fill);

    // The whole picture as one image, reusing `out`'s memory when it already has the size.
    void copy_to(Id id, GrayImage& out) const;

    // Pictures, tiles and pending lines in use, for tests and the memory estimate.
    std::size_t pictures_in_use() const { return pictures_.size() - free_pictures_.size(); }
    std::size_t tiles_in_use() const { return tiles_.refs.size() - tiles_.free.count; }
    std::size_t lines_in_use() const { return lines_.refs.size() - lines_.free.count; }
    std::size_t pending_lines(Id id) const { return pictures_[id].count; }
    // The memory the store holds for tiles and lines, whether in use or free.
    std::size_t tile_memory_bytes() const {
        return (tiles_.chunks.size() << kChunkShift) * (kTileBytes + 2 * sizeof(std::uint32_t)) +
               (lines_.chunks.size() << kChunkShift) * (line_bytes_ + 2 * sizeof(std::uint32_t));
    }
    std::size_t tiles_per_picture() const {
        return static_cast<std::size_t>(tiles_down_) * tiles_across_;
    }
    // Tiles or lines allocated at once: 256 KiB of tiles.
    static constexpr std::size_t kChunk = std::size_t{1} << 6;
    // Bytes kept before and after each pending line, so that a merge may read whole
    // words of 8 at both ends (what it reads there it does not write).
    static constexpr std::size_t kLinePadding = 8;

  private:
    static constexpr int kChunkShift = 6;
    static_assert(kChunk == std::size_t{1} << kChunkShift);

    // A stack of free numbers that takes one in without a branch on whether it should:
    // the engine frees as unpredictably as it draws.
    struct FreeList {
        std::vector<std::uint32_t> items;  // room for every number, and one more
        std::size_t count = 0;
        bool empty() const { return count == 0; }
        std::uint32_t pop() { return items[--count]; }
        void push_if(std::uint32_t number, bool really) {
            items[count] = number;
            count += really ? 1 : 0;
        }
    };
    // Blocks of one size (tiles, or lines), numbered, reference counted, allocated
    // kChunk at a time and recycled.
    using Chunk = std::unique_ptr<std::uint8_t[]>;
    struct Pool {
        std::vector<Chunk> chunks;  // of kChunk blocks each
        std::vector<std::uint32_t> refs;
        FreeList free;
    };
    struct Table {
        std::uint32_t refs = 0;
        std::vector<std::uint32_t> tiles;  // row of tiles after row
    };
    // The inside of row `index` or of column `index`, its pixels in the line `line`
    // in order (the pixel at row or column k is at k - 1).
    struct Pending {
        bool is_row;
        int index;
        std::uint32_t line;
    };
    struct Picture {
        std::uint32_t table = 0;
        int count = 0;
        Pending pending[kPending];
    };

    std::size_t index(int ty, int tx) const {
        return static_cast<std::size_t>(ty) * tiles_across_ + tx;
    }
    // Block k of `bytes` in a pool's chunks. Loops that store bytes take the chunks'
    // address once: as far as the compiler knows, a byte stored could change it.
    static std::uint8_t* in_chunks(const Chunk* chunks, std::uint32_t k, std::size_t bytes) {
        return chunks[k >> kChunkShift].get() + (k & (kChunk - 1)) * bytes;
    }
    std::uint8_t* tile_data(std::uint32_t t) {
        return in_chunks(tiles_.chunks.data(), t, kTileBytes);
    }
    const std::uint8_t* tile_data(std::uint32_t t) const {
        return in_chunks(tiles_.chunks.data(), t, kTileBytes);
    }
    std::uint8_t* line_data(std::uint32_t l) const {
        return block_data(lines_, l, line_bytes_) + kLinePadding;
    }
    struct Rect {
        int r0, r1, c0, c1;
    };
    // Whether a and b share pixels; `both` is then what they share.
    static bool overlap(const Rect& a, const Rect& b, Rect& both) {
        both = {std::max(a.r0, b.r0), std::min(a.r1, b.r1), std::max(a.c0, b.c0),
                std::min(a.c1, b.c1)};
        return both.r0 <= both.r1 && both.c0 <= both.c1;
    }
    Rect rect_of(const Pending& p) const {
        return p.is_row ? Rect{p.index, p.index, 1, cols_ - 2}
                        : Rect{1, rows_ - 2, p.index, p.index};
    }

    // A block of `bytes` from the pool, its count 1.
    std::uint32_t take(Pool& pool, std::size_t bytes);
    static void grow(Pool& pool, std::size_t bytes);
    static void release_block(Pool& pool, std::uint32_t k) {
        pool.free.push_if(k, --pool.refs[k] == 0);
    }
    // Block k itself when nobody else holds it, otherwise a copy of it in its place.
    std::uint32_t unshare(Pool& pool, std::uint32_t k, std::size_t bytes) {
        return pool.refs[k] == 1 ? k : copy_of(pool, k, bytes);
    }
    std::uint32_t copy_of(Pool& pool, std::uint32_t k, std::size_t bytes);
    static std::uint8_t* block_data(const Pool& pool, std::uint32_t k, std::size_t bytes) {
        return in_chunks(pool.chunks.data(), k, bytes);
    }
#if defined(__x86_64__)
    // read_line's tiles for column `index` with AVX2, on machines that have it.
    __attribute__((target("avx2"))) void read_column_avx2(const std::uint32_t* tab, int index,
                                                          std::uint8_t* out) const;
#endif
    std::uint32_t new_table();
    void release_table(std::uint32_t table);
    Id new_picture();
    void free_picture(Id id);
    // The picture's table, copied first if shared.
    std::uint32_t private_table(Id id);
    // Brings the picture's table up to date with its pending lines, which it drops.
    // The content stays the same, so the picture may be shared.
    void merge(Id id);
    // merge's writes of the inside of row r, or of column c, held in `line`, into the
    // private table's tiles.
    void merge_row(std::uint32_t* tab, int r, const std::uint8_t* line);
    void merge_column(std::uint32_t* tab, int c, const std::uint8_t* line);
#if defined(__x86_64__)
    __attribute__((target("avx2"))) void merge_column_avx2(std::uint32_t* tab, int c,
                                                           const std::uint8_t* line);
#endif
    void read_table(std::uint32_t table, int r0, int r1, int c0, int c1, std::uint8_t* out,
                    int stride) const;
    // REQUIRES: the table is private.
    void write_table(std::uint32_t table, int r0, int r1, int c0, int c1, const std::uint8_t* in,
                     int stride);

    int rows_;
    int cols_;
    static constexpr int kMask = kTile - 1;
    static_assert(kTile % 8 == 0, "tiles are made of blocks of 8 x 8");
    int tiles_down_;
    int tiles_across_;
    std::size_t line_bytes_;  // of a pending line and its padding
    int pending_limit_;

    Pool tiles_;
    Pool lines_;
    std::vector<Table> tables_;
    std::vector<std::uint32_t> free_tables_;
    std::vector<Picture> pictures_;
    // Of each picture, apart from the records: selection counts and evaluation reads all.
    std::vector<std::uint32_t> refs_;
    std::vector<std::int64_t> values_;
    std::vector<Id> free_pictures_;
    std::vector<Id> dying_;  // release_all's pictures that reach 0, room for all
    std::vector<std::uint8_t> row_;  // fill_rect's row
};

template <class Fill>
void PictureStore::fill_rect(Id id, int r0, int r1, int c0, int c1, Fill&& fill) {
    const int n = c1 - c0 + 1;
    for (int r = r0; r <= r1; ++r) {
        fill(row_.data(), n);
        write_table(pictures_[id].table, r, r, c0, c1, row_.data(), n);
    }
}
