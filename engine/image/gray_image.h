// GrayImage: a grid of rows x cols 8-bit samples in one or three bands.
//
// Band 0 is the gray picture the engine works on; a colour file read from disk keeps
// its red, green and blue bands (band 0 = red). Rows are stored top to bottom without
// padding, band after band. An image owns its pixels; copies are deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GrayImage {
  public:
    GrayImage() = default;  // the empty image: 0 x 0, no bands
    // REQUIRES: rows >= 0, cols >= 0, bands is 1 or 3. Every sample is 0.
    GrayImage(int rows, int cols, int bands = 1);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int bands() const { return bands_; }
    bool empty() const { return data_.empty(); }
    std::size_t band_size() const { return static_cast<std::size_t>(rows_) * cols_; }

    std::uint8_t* band(int b) { return data_.data() + b * band_size(); }
    const std::uint8_t* band(int b) const { return data_.data() + b * band_size(); }
    std::uint8_t* row(int r, int b = 0) { return band(b) + static_cast<std::size_t>(r) * cols_; }
    const std::uint8_t* row(int r, int b = 0) const {
        return band(b) + static_cast<std::size_t>(r) * cols_;
    }

    // Unchecked access to band 0.
    std::uint8_t at(int r, int c) const { return row(r)[c]; }
    std::uint8_t& at(int r, int c) { return row(r)[c]; }

    bool operator==(const GrayImage&) const = default;

  private:
    int rows_ = 0;
    int cols_ = 0;
    int bands_ = 0;
    std::vector<std::uint8_t> data_;
};
