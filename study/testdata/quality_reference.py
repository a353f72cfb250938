"""PSNR and SSIM of pairs of PGM pictures by scikit-image, and the baselines' filters by
SciPy, for quality_test.cpp and baselines_test.cpp.

Usage: python3 quality_reference.py REQUESTS
Each line of REQUESTS is "A.pgm B.pgm" or "A.pgm B.pgm inner" (both pictures without their
outer frame of one pixel): prints PSNR and SSIM; or "median A.pgm": the 3 x 3 median
filter, every value row by row; or "gauss A.pgm SIGMA": the Gaussian filter of the
picture as reals, row by row (both with the edge repeated, mode "nearest"). Every number
as repr() writes it (enough digits to read back the same double), one line per request.
"""
import sys

import numpy as np
from scipy import ndimage

from skimage import io
from skimage.metrics import peak_signal_noise_ratio, structural_similarity

WINDOW = 11  # the Gaussian of sigma 1.5 truncated at 3.5 sigma


def measure(a, b):
    # scikit-image refuses pictures smaller than the window unless told a smaller odd
    # window: the one the program uses is the widest that fits the smaller side.
    side = min(a.shape)
    window = WINDOW if side >= WINDOW else (side if side % 2 else side - 1)
    quality = structural_similarity(a, b, win_size=window, gaussian_weights=True,
                                    sigma=1.5, use_sample_covariance=False,
                                    data_range=255)
    noise = peak_signal_noise_ratio(a, b, data_range=255)
    return noise, quality


def main():
    with open(sys.argv[1]) as requests:
        for line in requests:
            words = line.split()
            if words[0] == "median":
                out = ndimage.median_filter(io.imread(words[1]), size=3, mode="nearest")
                print(" ".join(repr(float(v)) for v in out.ravel()))
                continue
            if words[0] == "gauss":
                picture = io.imread(words[1]).astype(np.float64)
                out = ndimage.gaussian_filter(picture, sigma=float(words[2]), mode="nearest",
                                              truncate=4.0)
                print(" ".join(repr(float(v)) for v in out.ravel()))
                continue
            a = io.imread(words[0])
            b = io.imread(words[1])
            if len(words) > 2 and words[2] == "inner":
                a, b = a[1:-1, 1:-1], b[1:-1, 1:-1]
            noise, quality = measure(a, b)
            print(repr(float(noise)), repr(float(quality)))


main()
