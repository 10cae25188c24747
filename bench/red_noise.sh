#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The red-noise check: 20 realisations of the recovery case (quadratic limb darkening,
# 30-minute exposures over 3-hour eclipses, e cos w = 0.02, e sin w = -0.05, 3 % third light, a
# 2 mmag sine in phase, 1 mmag of white noise) with a random walk of 1 mmag per day added, each
# fitted with --errors covariance and --errors residual-permutation; prints the share of values
# within 1 sigma of the truth for each method (goal: permutation 55-80 %, covariance lower).
#
# Usage: bench/red_noise.sh BUILD_DIR [REALISATIONS=20] [THREADS=1] [POINTS=3000]
# A few minutes per thread at the defaults.
set -euo pipefail
build=$(realpath "$1")
"$build/bench/red_noise" "${2:-20}" "${3:-1}" "${4:-3000}"
