// The benchmarks' pictures: the 128 x 128 sample, the 256 x 256 photograph, or the
// photograph blown up to a larger side, each of its pixels a block of side / 256.
#pragma once

#include <string>

#include "ga/gengrf.h"
#include "image/gray_image.h"

inline GrayImage sample_picture(int side) {
    const std::string samples = SAMPLES_DIR;
    if (side == 128) {
        return read_image(samples + "/prueba.jpg").image;
    }
    const GrayImage camera = read_image(samples + "/camera-256.jpg").image;
    if (side == 256) {
        return camera;
    }
    GrayImage large(side, side);
    const int k = side / 256;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            large.at(r, c) = camera.at(r / k, c / k);
        }
    }
    return large;
}
