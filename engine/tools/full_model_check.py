#!/usr/bin/python3
"""Holds the engine's full model to an independent NumPy/SciPy computation.

Usage: full_model_check.py PROBE. For seeded random pictures of a few small sizes, asks
the probe (full_model_probe) for the error, the restriction and the compared picture,
and checks them against
  - the restriction on the inner picture over 4-neighbour pairs (squared Laplacian with
    Neumann edge, or anisotropic total variation), exactly;
  - mode 2's blur against scipy.ndimage.gaussian_filter of the inner picture
    (mode='nearest', sigma = a / 7, truncate 4) rounded, within one grey level (0.5
    for the rounding and the rest for the last bits of two sums), frame 255;
  - the error (sum over all pixels of (y - Kx)^2 + lambda R) / N^2, to 1e-12.
Prints what it checks and exits 1 at the first difference.
"""
import subprocess
import sys

import numpy as np
from scipy import ndimage


def probe(path, x, y, mode, a, eval_function, lam, restriction):
    rows, cols = x.shape
    text = f"{rows} {cols} {mode} {a!r} {eval_function} {lam!r} {restriction}\n"
    text += " ".join(map(str, x.ravel())) + "\n" + " ".join(map(str, y.ravel())) + "\n"
    out = subprocess.run([path], input=text, capture_output=True, text=True, check=True)
    lines = out.stdout.split("\n")
    compared = np.array([[int(v) for v in line.split()] for line in lines[2:2 + rows]])
    return float(lines[0]), int(lines[1]), compared


def restriction_of(x, restriction):
    inner = x[1:-1, 1:-1].astype(np.int64)
    if restriction == 1:
        return int(np.abs(np.diff(inner, axis=0)).sum() + np.abs(np.diff(inner, axis=1)).sum())
    lap = np.zeros_like(inner)
    lap[1:, :] += inner[1:, :] - inner[:-1, :]
    lap[:-1, :] += inner[:-1, :] - inner[1:, :]
    lap[:, 1:] += inner[:, 1:] - inner[:, :-1]
    lap[:, :-1] += inner[:, :-1] - inner[:, 1:]
    return int((lap * lap).sum())


def framed(inner):
    out = np.full((inner.shape[0] + 2, inner.shape[1] + 2), 255, dtype=np.int64)
    out[1:-1, 1:-1] = inner
    return out


def main():
    path = sys.argv[1]
    rng = np.random.default_rng(2025)
    failures = 0
    for rows, cols in [(3, 3), (5, 8), (9, 6), (16, 17)]:
        for mode, a in [(0, 7.0), (1, 7.0), (2, 7.0), (2, 3.5), (2, 12.0), (2, 0.0)]:
            for restriction in (0, 1):
                for lam in (0.0, 0.37, 25.0):
                    x = rng.integers(0, 256, size=(rows, cols))
                    y = rng.integers(0, 256, size=(rows, cols))
                    error, r_engine, compared = probe(path, x, y, mode, a, 1, lam, restriction)
                    what = f"{rows}x{cols} modo {mode} a {a} restriccion {restriction} lambda {lam}"
                    r = restriction_of(x, restriction)
                    if r != r_engine:
                        print(f"FALLA restriccion {what}: {r_engine} en vez de {r}")
                        failures += 1
                    if mode == 2:
                        inner = x[1:-1, 1:-1].astype(float)
                        sigma = a / 7.0
                        expected = inner if sigma <= 0 else ndimage.gaussian_filter(
                            inner, sigma, mode="nearest", truncate=4.0)
                        diff = np.abs(compared[1:-1, 1:-1] - np.round(expected)).max()
                        frame_ok = (framed(compared[1:-1, 1:-1]) == compared).all()
                        if diff > 1 or not frame_ok:
                            print(f"FALLA desenfoque {what}: diferencia {diff}, marco {frame_ok}")
                            failures += 1
                    elif mode == 1:
                        fifths = x // 5
                        mean = (fifths[1:-1, 1:-1] + fifths[:-2, 1:-1] + fifths[2:, 1:-1] +
                                fifths[1:-1, :-2] + fifths[1:-1, 2:])
                        if not (framed(mean) == compared).all():
                            print(f"FALLA media {what}")
                            failures += 1
                    else:
                        if not (compared == x).all():
                            print(f"FALLA copia {what}")
                            failures += 1
                    squared = float(((y - compared) ** 2).sum())
                    expected_error = (squared + lam * r) / float(rows * cols) ** 2
                    if abs(error - expected_error) > 1e-12 * max(1.0, expected_error):
                        print(f"FALLA error {what}: {error!r} en vez de {expected_error!r}")
                        failures += 1
    print("comprobados el error, la restriccion y el desenfoque:",
          "bien" if failures == 0 else f"{failures} fallos")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
