// PictureStore: pictures of one size that share their pixels, copy on write, by tiles.
//
// A picture is a table of square tiles of kTile x kTile pixels (the last row and
// column of tiles may stick out of the picture; what lies outside is never read back).
// Pictures and tiles are reference counted: retain() shares a whole picture and copies
// nothing. A write goes through two steps, both explicit: make_private() gives the
// caller a picture of its own (a copy of the table only, when the picture was shared),
// and write_rect() copies a tile only when it is shared and the write really changes it.
//
// Each picture also carries one 64-bit integer for its owner (the engine keeps its
// exact error there).
//
// Tiles and picture records are recycled through free lists and never returned to the
// system, so a store that has reached its working size allocates nothing more.
#pragma once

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
    // The side of the tiles: small enough that a written line copies little, large
    // enough that a table stays short (measured from 128 x 128 to 1024 x 1024).
    static constexpr int kShift = 5;
    static constexpr int kTile = 1 << kShift;
    static constexpr std::size_t kTileBytes = static_cast<std::size_t>(kTile) * kTile;

    // A new private picture with every pixel 0.
    Id create();
    void retain(Id id) { ++pictures_[id].refs; }
    void release(Id id);
    // Returns a picture with the same content that only the caller holds: `id` itself
    // when nobody shares it, otherwise a new one (and the caller's hold on `id` ends).
    Id make_private(Id id);

    std::int64_t& value(Id id) { return pictures_[id].value; }
    std::int64_t value(Id id) const { return pictures_[id].value; }

    std::uint8_t get(Id id, int r, int c) const {
        return tile_data(table(id)[index(r >> kShift, c >> kShift)])[offset(r, c)];
    }

    // Copies rows r0..r1 x columns c0..c1 (inclusive) to `out`, whose rows are `stride`
    // bytes apart.
    void read_rect(Id id, int r0, int r1, int c0, int c1, std::uint8_t* out, int stride) const;
    // Writes that rectangle from `in`. REQUIRES: the picture is private. Only tiles
    // whose content changes are touched, and only shared ones are copied.
    void write_rect(Id id, int r0, int r1, int c0, int c1, const std::uint8_t* in, int stride);

    // Calls fill(pixels, count) for every run of a row that lies in one tile, row by
    // row from the top and left to right, for rows r0..r1 and columns
    // c0..c1. REQUIRES: the picture is private and no tile of it is shared (true of a
    // picture just made by create()).
    template <class Fill>
    void fill_rect(Id id, int r0, int r1, int c0, int c1, Fill&& fill);

    // The whole picture as one image, reusing `out`'s memory when it already has the size.
    void copy_to(Id id, GrayImage& out) const;

    // Pictures and tiles in use, for tests and the memory estimate.
    std::size_t pictures_in_use() const { return pictures_.size() - free_pictures_.size(); }
    std::size_t tiles_in_use() const { return tile_refs_.size() - free_tiles_.size(); }
    // The memory the store holds for tiles, whether in use or free.
    std::size_t tile_memory_bytes() const {
        return (chunks_.size() << kChunkShift) * (kTileBytes + 2 * sizeof(std::uint32_t));
    }
    std::size_t tiles_per_picture() const {
        return static_cast<std::size_t>(tiles_down_) * tiles_across_;
    }

  private:
    struct Picture {
        std::uint32_t refs = 0;
        std::int64_t value = 0;
        std::vector<std::uint32_t> tiles;  // row of tiles after row
    };
    static constexpr int kChunkShift = 8;  // tiles per chunk: 256

    std::size_t index(int ty, int tx) const {
        return static_cast<std::size_t>(ty) * tiles_across_ + tx;
    }
    std::size_t offset(int r, int c) const {
        return (static_cast<std::size_t>(r & kMask) << kShift) + (c & kMask);
    }
    const std::uint32_t* table(Id id) const { return pictures_[id].tiles.data(); }
    std::uint32_t* table(Id id) { return pictures_[id].tiles.data(); }
    std::uint8_t* tile_data(std::uint32_t t) {
        return chunks_[t >> kChunkShift].get() + ((t & ((1u << kChunkShift) - 1)) << (2 * kShift));
    }
    const std::uint8_t* tile_data(std::uint32_t t) const {
        return chunks_[t >> kChunkShift].get() + ((t & ((1u << kChunkShift) - 1)) << (2 * kShift));
    }
    std::uint32_t new_tile();
    void release_tile(std::uint32_t t);
    Id new_picture();

    int rows_;
    int cols_;
    static constexpr int kMask = kTile - 1;
    int tiles_down_;
    int tiles_across_;

    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::vector<std::uint32_t> tile_refs_;
    std::vector<std::uint32_t> free_tiles_;
    std::vector<Picture> pictures_;
    std::vector<Id> free_pictures_;
};

template <class Fill>
void PictureStore::fill_rect(Id id, int r0, int r1, int c0, int c1, Fill&& fill) {
    const std::uint32_t* tab = table(id);
    for (int r = r0; r <= r1; ++r) {
        for (int tx = c0 >> kShift; tx <= (c1 >> kShift); ++tx) {
            const int first = tx << kShift > c0 ? tx << kShift : c0;
            const int last = ((tx + 1) << kShift) - 1 < c1 ? ((tx + 1) << kShift) - 1 : c1;
            std::uint8_t* px = tile_data(tab[index(r >> kShift, tx)]) + offset(r, first);
            fill(px, last - first + 1);
        }
    }
}
