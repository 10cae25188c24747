# SPDX-License-Identifier: GPL-3.0-or-later
"""The fit batch as an observer would run it in Python: a pool of worker processes, each file
read with numpy's loadtxt and fitted with scipy's least_squares from one fixed start, the model
the windows' own (two uniform disks on a circular orbit) written in vectorised numpy.

Usage: python3 fit_python_pool.py LIST OUT.csv [PROCESSES=2]
Writes one row per file (the fitted values, the cost, the model evaluations) and prints the
pool's own wall time, without the interpreter's start and imports.
"""
import multiprocessing
import sys
import time

import numpy as np
from scipy.optimize import least_squares

# The start the companion's local solve takes when it has no grid: radius1, radius2, fraction,
# inclination (degrees), shift (orbits), scale.
START = np.array([0.3, 0.3, 0.5, 80.0, 0.0, 1.0])
LOW = np.array([1e-6, 1e-6, 0.0, 0.0, -0.25, 1e-6])
HIGH = np.array([1.0, 1.0, 1.0, 90.0, 0.25, np.inf])


def lens_area(r1, r2, d):
    """The area two disks of radii r1, r2 share with their centres d apart."""
    area = np.zeros_like(d)
    small = min(r1, r2)
    inside = d <= abs(r1 - r2)
    area[inside] = np.pi * small * small
    part = (d < r1 + r2) & ~inside
    if np.any(part):
        dp = d[part]
        a1 = np.arccos(np.clip((dp * dp + r1 * r1 - r2 * r2) / (2 * dp * r1), -1.0, 1.0))
        a2 = np.arccos(np.clip((dp * dp + r2 * r2 - r1 * r1) / (2 * dp * r2), -1.0, 1.0))
        k = (-dp + r1 + r2) * (dp + r1 - r2) * (dp - r1 + r2) * (dp + r1 + r2)
        area[part] = r1 * r1 * a1 + r2 * r2 * a2 - 0.5 * np.sqrt(np.maximum(k, 0.0))
    return area


def model(p, phase):
    r1, r2, fraction, inclination, shift, scale = p
    w = 2 * np.pi * (phase - shift)
    sin_w, cos_w = np.sin(w), np.cos(w)
    y = cos_w * np.cos(np.radians(inclination))
    d = np.sqrt(sin_w * sin_w + y * y)
    hidden = lens_area(r1, r2, d)
    # star1 is the nearer one where cos w < 0, and hides part of star2
    star1_front = cos_w < 0
    seen1 = np.where(star1_front, 1.0, 1.0 - hidden / (np.pi * r1 * r1))
    seen2 = np.where(star1_front, 1.0 - hidden / (np.pi * r2 * r2), 1.0)
    return scale * (fraction * seen1 + (1 - fraction) * seen2)


def fit(path):
    data = np.loadtxt(path, delimiter=",")
    phase, intensity = data[:, 0], data[:, 1]
    solution = least_squares(
        lambda p: model(p, phase) - intensity,
        START,
        bounds=(LOW, HIGH),
        ftol=1e-9,
        xtol=1e-9,
        gtol=1e-12,
    )
    return path, solution.x, solution.cost, solution.nfev


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: fit_python_pool.py LIST OUT.csv [PROCESSES=2]")
    with open(sys.argv[1]) as listing:
        files = [line.strip() for line in listing if line.strip()]
    processes = int(sys.argv[3]) if len(sys.argv) == 4 else 2
    start = time.perf_counter()
    with multiprocessing.Pool(processes) as pool:
        results = pool.map(fit, files)
    wall = time.perf_counter() - start
    with open(sys.argv[2], "w") as out:
        out.write("file,radius1,radius2,fraction,inclination,shift,scale,cost,evaluations\n")
        for path, x, cost, evaluations in results:
            values = ",".join(f"{v:.9g}" for v in x)
            out.write(f"{path},{values},{cost:.9g},{evaluations}\n")
    print(f"pool {wall:.3f} s wall for {len(files)} files")


if __name__ == "__main__":
    main()
