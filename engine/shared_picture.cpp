/*
 * Stores each picture as a table of tile numbers that point into chunks of pixels, with one
 * reference count on the picture and another on each tile. A holder who wants to write calls
 * make_private() first, which duplicates the table and adds a holder to each tile. write_rect()
 * then splits off just the shared tiles whose pixels change. Reads and writes both go through
 * for_each_tile_part(), which cuts a rectangle at the tile borders. Releasing the last hold on a
 * picture gives up its tiles one by one, and the numbers of freed tiles and pictures wait in free
 * lists for the next request.
 */
#include "shared_picture.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// Copies h rows of w bytes. Lines of the engine are one pixel wide or one tile long,
// so the narrow case is worth a plain loop.
void copy_block(std::uint8_t* dst, std::ptrdiff_t dst_stride, const std::uint8_t* src,
                std::ptrdiff_t src_stride, int h, int w) {
    if (w == 1) {
#pragma GCC unroll 8
        for (int y = 0; y < h; ++y) {
            dst[y * dst_stride] = src[y * src_stride];
        }
        return;
    }
    if (w == PictureStore::kTile) {
        // A whole row of a tile: a copy of known size, made inline.
        for (int y = 0; y < h; ++y) {
            std::memcpy(dst + y * dst_stride, src + y * src_stride, PictureStore::kTile);
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        std::memcpy(dst + y * dst_stride, src + y * src_stride, static_cast<std::size_t>(w));
    }
}

// Lets write_rect() leave a tile alone when the incoming pixels equal the stored ones.
bool same_block(const std::uint8_t* a, std::ptrdiff_t a_stride, const std::uint8_t* b,
                std::ptrdiff_t b_stride, int h, int w) {
    if (w == 1) {
        std::uint8_t differ = 0;
#pragma GCC unroll 8
        for (int y = 0; y < h; ++y) {
            // Differences are gathered with no early exit, so the loop has no branch on the data;
            // a single unequal pixel leaves a bit set.
            differ |= a[y * a_stride] ^ b[y * b_stride];
        }
        return differ == 0;
    }
    if (w == PictureStore::kTile) {
        for (int y = 0; y < h; ++y) {
            if (std::memcmp(a + y * a_stride, b + y * b_stride, PictureStore::kTile) != 0) {
                return false;
            }
        }
        return true;
    }
    for (int y = 0; y < h; ++y) {
        if (std::memcmp(a + y * a_stride, b + y * b_stride, static_cast<std::size_t>(w)) != 0) {
            return false;
        }
    }
    return true;
}

// Calls visit(ty, tx, top, left, height, width) for the part of rows r0..r1 x columns
// c0..c1 that lies in each tile, tile row by tile row.
template <class Visit>
void for_each_tile_part(int r0, int r1, int c0, int c1, Visit&& visit) {
    constexpr int kShift = PictureStore::kShift;
    // Both ranges are inclusive and must hold at least one pixel. Rows 30..40 give tile row 0 with
    // top 30 and height 2, then tile row 1 with top 32 and height 9.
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

// The tile counts round up: 33 rows give (33 + 31) >> 5 = 2 tile rows, and 64 rows also give 2.
PictureStore::PictureStore(int rows, int cols)
    : rows_(rows),
      cols_(cols),
      tiles_down_((rows + kMask) >> kShift),
      tiles_across_((cols + kMask) >> kShift) {
    assert(rows > 0 && cols > 0);
}

// Returns a tile with one holder. A recycled tile still has its old pixels, so the caller must
// fill all of it.
std::uint32_t PictureStore::new_tile() {
    if (free_tiles_.empty()) {
        // Tile numbers run on from chunk to chunk: the second chunk starts at 256. Growing chunks_
        // moves just the pointers, so pixel addresses already taken stay valid.
        const std::size_t first = chunks_.size() << kChunkShift;
        chunks_.push_back(std::make_unique<std::uint8_t[]>(kTileBytes << kChunkShift));
        tile_refs_.resize(first + (1u << kChunkShift), 0);
        // With room for every tile number, the push_back in release_tile() needs no allocation.
        free_tiles_.reserve(tile_refs_.size());
        // Pushed from the highest number down, so that the lowest is taken first from the back.
        for (std::size_t t = tile_refs_.size(); t-- > first;) {
            free_tiles_.push_back(static_cast<std::uint32_t>(t));
        }
    }
    const std::uint32_t t = free_tiles_.back();
    free_tiles_.pop_back();
    tile_refs_[t] = 1;
    return t;
}

void PictureStore::release_tile(std::uint32_t t) {
    if (--tile_refs_[t] == 0) {
        free_tiles_.push_back(t);
    }
}

// The table of a recycled record still lists tiles it no longer holds; create() and make_private()
// overwrite every entry.
PictureStore::Id PictureStore::new_picture() {
    Id id;
    if (free_pictures_.empty()) {
        id = static_cast<Id>(pictures_.size());
        pictures_.emplace_back();
        pictures_.back().tiles.resize(tiles_per_picture());
    } else {
        id = free_pictures_.back();
        free_pictures_.pop_back();
    }
    pictures_[id].refs = 1;
    pictures_[id].value = 0;
    return id;
}

PictureStore::Id PictureStore::create() {
    const Id id = new_picture();
    for (std::uint32_t& t : pictures_[id].tiles) {
        t = new_tile();
        // Recycled tiles are not blank, so the zeroes must be written here.
        std::memset(tile_data(t), 0, kTileBytes);
    }
    return id;
}

void PictureStore::release(Id id) {
    Picture& picture = pictures_[id];
    assert(picture.refs > 0);
    if (--picture.refs == 0) {
        // The picture's hold on each tile ends here; a tile that another picture also uses
        // survives.
        for (std::uint32_t t : picture.tiles) {
            release_tile(t);
        }
        free_pictures_.push_back(id);
    }
}

PictureStore::Id PictureStore::make_private(Id id) {
    if (pictures_[id].refs == 1) {
        return id;
    }
    const Id copy = new_picture();
    // new_picture may have moved the records: index them afresh.
    Picture& source = pictures_[id];
    Picture& target = pictures_[copy];
    target.value = source.value;
    std::copy(source.tiles.begin(), source.tiles.end(), target.tiles.begin());
    // Each tile now has one more holder, so a later write through either picture sees it as
    // shared.
    for (std::uint32_t t : target.tiles) {
        ++tile_refs_[t];
    }
    // The picture was shared, so a plain decrement cannot reach zero: 3 holders become 2, and the
    // copy has 1.
    --source.refs;
    return copy;
}

void PictureStore::read_rect(Id id, int r0, int r1, int c0, int c1, std::uint8_t* out,
                             int stride) const {
    const std::uint32_t* tab = table(id);
    for_each_tile_part(r0, r1, c0, c1, [&](int ty, int tx, int top, int left, int h, int w) {
        // The output starts at pixel (r0, c0), so positions in it are relative to that corner,
        // while offset() is relative to the tile.
        copy_block(out + static_cast<std::ptrdiff_t>(top - r0) * stride + (left - c0), stride,
                   tile_data(tab[index(ty, tx)]) + offset(top, left), kTile, h, w);
    });
}

void PictureStore::write_rect(Id id, int r0, int r1, int c0, int c1, const std::uint8_t* in,
                              int stride) {
    assert(pictures_[id].refs == 1);
    std::uint32_t* tab = table(id);
    for_each_tile_part(r0, r1, c0, c1, [&](int ty, int tx, int top, int left, int h, int w) {
        const std::uint8_t* source =
            in + static_cast<std::ptrdiff_t>(top - r0) * stride + (left - c0);
        std::uint32_t& t = tab[index(ty, tx)];
        // Comparing first keeps an unchanged tile shared and saves its copy.
        if (same_block(tile_data(t) + offset(top, left), kTile, source, stride, h, w)) {
            return;
        }
        if (tile_refs_[t] > 1) {
            const std::uint32_t copy = new_tile();
            // The whole tile is copied because the write may cover only part of it.
            std::memcpy(tile_data(copy), tile_data(t), kTileBytes);
            // Other holders remain, so this lowers the count without freeing the tile.
            release_tile(t);
            t = copy;
        }
        copy_block(tile_data(t) + offset(top, left), kTile, source, stride, h, w);
    });
}

void PictureStore::copy_to(Id id, GrayImage& out) const {
    if (out.rows() != rows_ || out.cols() != cols_ || out.bands() != 1) {
        out = GrayImage(rows_, cols_, 1);
    }
    // A stride of cols_ packs the rows without gaps, and the inclusive bounds leave out the parts
    // of edge tiles beyond the picture.
    read_rect(id, 0, rows_ - 1, 0, cols_ - 1, out.band(0), cols_);
}
