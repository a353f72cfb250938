"""The optimum of the full model's error (restoration_limits.cpp) against one computed here
from the definitions alone, on small seeded pictures.

Usage: python3 restoration_limits_test.py RESTORATION_QUALITY
The program's "--optimum" answer is held to: its error, recomputed here over every pixel
(the frame included) with dense matrices; for the squared Laplacian, the solution of the
normal equations by NumPy; for total variation, the minimum found by SciPy through the
dual problem (a box, by L-BFGS-B), which the program's must match and never be above; and
the program's certified gap, which must not be below the true one. The sizes are ones at
which the five-point mean is invertible, so that the minimum is one picture.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import optimize
from skimage import io

WORDS = {"lap": "laplaciana", "tv": "variacion-total"}


def operators(rows, cols, mode):
    """Dense K (inner pixels to every pixel, with the frame's constant part), L and D."""
    m, n = rows - 2, cols - 2
    inner = [(r, c) for r in range(1, rows - 1) for c in range(1, cols - 1)]
    index = {p: i for i, p in enumerate(inner)}
    big_n = rows * cols
    k = np.zeros((big_n, m * n))
    k_const = np.full(big_n, 255.0)  # the frame of Kx is 255 whatever x is
    for (r, c), i in index.items():
        pixel = r * cols + c
        k_const[pixel] = 0.0
        if mode == 0:
            k[pixel, i] = 1.0
            continue
        for dr, dc in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)):
            q = (r + dr, c + dc)
            if q in index:
                k[pixel, index[q]] += 0.2
            else:
                k_const[pixel] += 255.0 * 0.2
    lap = np.zeros((m * n, m * n))
    pairs = []
    for (r, c), i in index.items():
        for q in ((r + 1, c), (r - 1, c), (r, c + 1), (r, c - 1)):
            if q in index:
                lap[i, i] += 1.0
                lap[i, index[q]] -= 1.0
                if q > (r, c):
                    pairs.append((i, index[q]))
    d = np.zeros((len(pairs), m * n))
    for e, (i, j) in enumerate(pairs):
        d[e, i], d[e, j] = -1.0, 1.0
    return k, k_const, lap, d


def error(y, x, k, k_const, lap, d, kind, lam):
    residual = y - (k @ x + k_const)
    restriction = np.sum((lap @ x) ** 2) if kind == "lap" else np.sum(np.abs(d @ x))
    return (residual @ residual + lam * restriction) / y.size ** 2


def tv_minimum(y, k, k_const, d, lam):
    """min |Kx - b|^2 + lam |Dx|_1 through its dual, max over |p| <= lam of
    min_x |Kx - b|^2 + <p, Dx>, whose inner minimum is x(p) = (K^T K)^-1 (K^T b - D^T p / 2)
    and whose gradient is D x(p): L-BFGS-B on the box, then x(p) at its maximum."""
    b = y - k_const
    gram = k.T @ k

    def x_of(p):
        return np.linalg.solve(gram, k.T @ b - d.T @ p / 2)

    def negative_dual(p):
        x = x_of(p)
        r = k @ x - b
        return -(r @ r + p @ (d @ x)), -(d @ x)

    found = optimize.minimize(negative_dual, np.zeros(d.shape[0]), jac=True, method="L-BFGS-B",
                              bounds=[(-lam, lam)] * d.shape[0],
                              options={"maxiter": 100000, "ftol": 1e-16, "gtol": 1e-12})
    return x_of(found.x)


def ask_program(program, picture, mode, kind, lam):
    out = subprocess.run([program, "--optimum", picture, str(mode), WORDS[kind], repr(lam),
                          "1e-11"], check=True, capture_output=True, text=True).stdout.split("\n")
    head = out[0].split()
    return float(head[0]), float(head[1]), np.array([float(v) for v in out[1].split()])


def main():
    program = sys.argv[1]
    rng = np.random.default_rng(25)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        # Tables of cases: (rows, cols), compare mode, restriction, lambda.
        cases = [((9, 8), 0, "lap", 0.05), ((9, 8), 1, "lap", 0.3), ((7, 10), 0, "lap", 2.0),
                 ((9, 8), 0, "tv", 20.0), ((9, 8), 1, "tv", 8.0), ((7, 10), 0, "tv", 60.0),
                 ((8, 11), 1, "tv", 30.0)]
        for (rows, cols), mode, kind, lam in cases:
            y = rng.integers(0, 256, size=(rows, cols)).astype(np.uint8)
            y[2:5, 2:6] = 200  # a flat patch: total variation's solution has flat pieces
            picture = os.path.join(folder, "y.pgm")
            io.imsave(picture, y, check_contrast=False)
            yv = y.ravel().astype(float)
            k, k_const, lap, d = operators(rows, cols, mode)
            told, gap, x = ask_program(program, picture, mode, kind, lam)
            name = f"{rows}x{cols} mode {mode} {kind} lambda {lam}"
            mine = error(yv, x, k, k_const, lap, d, kind, lam)
            if abs(mine - told) > 1e-12 * mine:
                failures.append(f"{name}: error {told!r}, here {mine!r}")
            if kind == "lap":
                b = yv - k_const
                best = np.linalg.solve(k.T @ k + lam * lap.T @ lap, k.T @ b)
            else:
                best = tv_minimum(yv, k, k_const, d, lam)
            minimum = error(yv, best, k, k_const, lap, d, kind, lam)
            if np.max(np.abs(best - x)) > 1e-3:
                failures.append(f"{name}: pixels differ by {np.max(np.abs(best - x))}")
            if mine > minimum * (1 + 1e-9):
                failures.append(f"{name}: error {mine!r} above the minimum {minimum!r}")
            if gap < mine - minimum - 1e-15:
                failures.append(f"{name}: gap {gap!r} below the true {mine - minimum!r}")
            print(f"{name}: error {mine:.12g}, minimum here {minimum:.12g}, gap bound {gap:.3g}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
