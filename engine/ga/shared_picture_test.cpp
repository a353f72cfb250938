// The store against plain images: seeded random sequences of shares, writes and reads
// on a few pictures, each read checked against a model that copies everything.
#include "ga/shared_picture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Model {
    PictureStore::Id id;
    GrayImage image;
};

// One random sequence on pictures of rows x cols: rows and columns (the lines the
// engine writes, which the store holds pending), pixels and blocks (which go to the
// tiles and to the pending lines they cross), shares, releases, and every kind of read.
void run_sequence(int rows, int cols, unsigned seed) {
    SCOPED_TRACE(::testing::Message() << rows << " x " << cols << ", seed " << seed);
    std::mt19937 rng(seed);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    PictureStore store(rows, cols);
    std::vector<Model> pictures;
    for (int k = 0; k < 4; ++k) {
        pictures.push_back({store.create(), GrayImage(rows, cols)});
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rows) * cols);
    for (int step = 0; step < 600; ++step) {
        Model& m = pictures[below(4)];
        const int op = below(10);
        if (op == 0) {
            // Another picture becomes a share of this one.
            Model& other = pictures[below(4)];
            store.retain(m.id);
            store.release(other.id);
            other = m;
        } else if (op <= 5 && rows > 2 && cols > 2) {
            // The engine's lines: the inside of a row or column from 1 to the last (the
            // last row or column of the frame is written too, by a draw of 32767).
            m.id = store.make_private(m.id);
            const bool is_row = below(2) == 0;
            const int index = 1 + below(is_row ? rows - 1 : cols - 1);
            const int n = (is_row ? cols : rows) - 2;
            for (int k = 0; k < n; ++k) {
                buffer[k] = static_cast<std::uint8_t>(rng());
                if (is_row) {
                    m.image.at(index, k + 1) = buffer[k];
                } else {
                    m.image.at(k + 1, index) = buffer[k];
                }
            }
            if (is_row) {
                store.write_rect(m.id, index, index, 1, cols - 2, buffer.data(), n);
            } else {
                store.write_rect(m.id, 1, rows - 2, index, index, buffer.data(), 1);
            }
        } else if (op <= 7) {
            // A pixel or a block anywhere, the frame included.
            m.id = store.make_private(m.id);
            const int r0 = below(rows), c0 = below(cols);
            const int r1 = op == 6 ? r0 : r0 + below(rows - r0);
            const int c1 = op == 6 ? c0 : c0 + below(cols - c0);
            const int w = c1 - c0 + 1;
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c) {
                    buffer[(r - r0) * w + (c - c0)] = m.image.at(r, c) =
                        static_cast<std::uint8_t>(rng());
                }
            }
            store.write_rect(m.id, r0, r1, c0, c1, buffer.data(), w);
        } else if (op == 8 && rows > 2 && cols > 2) {
            const bool is_row = below(2) == 0;
            const int index = below(is_row ? rows : cols);
            std::vector<std::uint8_t> line(store.line_room());
            store.read_line(m.id, is_row, index, line.data());
            for (int k = 0; k < (is_row ? cols : rows); ++k) {
                ASSERT_EQ(line[k], is_row ? m.image.at(index, k) : m.image.at(k, index))
                    << "step " << step << (is_row ? " row " : " column ") << index << " at " << k;
            }
        } else {
            const int r0 = below(rows), c0 = below(cols);
            const int r1 = r0 + below(rows - r0), c1 = c0 + below(cols - c0);
            const int w = c1 - c0 + 1;
            store.read_rect(m.id, r0, r1, c0, c1, buffer.data(), w);
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c) {
                    ASSERT_EQ(buffer[(r - r0) * w + (c - c0)], m.image.at(r, c)) << "step " << step;
                }
            }
        }
    }
    GrayImage whole;
    for (const Model& m : pictures) {
        store.copy_to(m.id, whole);
        EXPECT_EQ(whole, m.image);
    }
    for (const Model& m : pictures) {
        store.release(m.id);
    }
    EXPECT_EQ(store.pictures_in_use(), 0u);
    EXPECT_EQ(store.tiles_in_use(), 0u);
    EXPECT_EQ(store.lines_in_use(), 0u);
}

TEST(PictureStoreTest, ReadsWhatWasWrittenWhateverIsShared) {
    // One tile and less, a tile's edge, several tiles, non-square both ways.
    constexpr int kTile = PictureStore::kTile;
    const int sizes[][2] = {{3, 3},           {3, 7},
                            {9, 3},           {kTile, kTile},
                            {kTile + 1, kTile + 2}, {kTile + 8, 2 * kTile + 6},
                            {2 * kTile + 11, 20}};
    for (const auto& size : sizes) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            run_sequence(size[0], size[1], seed);
        }
    }
}

TEST(PictureStoreTest, ThePlainColumnLoopsReadWhatWasWritten) {
    // What machines without AVX2 run: whole blocks of a column and parts of them.
    constexpr int kTile = PictureStore::kTile;
    PictureStore::use_vector_columns(false);
    for (unsigned seed = 1; seed <= 10; ++seed) {
        run_sequence(kTile + 8, 2 * kTile + 6, seed);
        run_sequence(2 * kTile + 11, 20, seed);
    }
    PictureStore::use_vector_columns(true);
}

TEST(PictureStoreTest, LinesWaitUntilTheListIsFullThenCopyOnlyTheTilesTheyCross) {
    // Two tiles down, three across. Picture b shares a's tiles.
    const int rows = PictureStore::kTile + 8;
    const int cols = 2 * PictureStore::kTile + 6;
    const int inside = cols - 2;
    PictureStore store(rows, cols);
    const PictureStore::Id a = store.create();
    store.retain(a);
    const PictureStore::Id b = store.make_private(a);
    ASSERT_NE(a, b);
    const std::size_t tiles = store.tiles_in_use();
    std::vector<std::uint8_t> row(inside, 7);
    for (int k = 0; k < store.pending_limit(); ++k) {
        row[0] = static_cast<std::uint8_t>(k + 1);
        store.write_rect(b, 5, 5, 1, inside, row.data(), inside);
    }
    EXPECT_EQ(store.tiles_in_use(), tiles) << "the written lines wait";
    EXPECT_EQ(store.pending_lines(b), static_cast<std::size_t>(store.pending_limit()));
    // The next line finds the list full: the lines go into b's own copies of the three
    // tiles along row 5, and a keeps every pixel 0.
    store.write_rect(b, 5, 5, 1, inside, row.data(), inside);
    EXPECT_EQ(store.tiles_in_use(), tiles + 3);
    EXPECT_EQ(store.pending_lines(b), 1u);
    GrayImage image;
    store.copy_to(a, image);
    EXPECT_EQ(image, GrayImage(rows, cols));
    store.copy_to(b, image);
    EXPECT_EQ(image.at(5, 1), store.pending_limit());
    EXPECT_EQ(image.at(5, inside), 7);
    EXPECT_EQ(image.at(5, cols - 1), 0);
}

}  // namespace
