// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/observations.h"

namespace dorvane::lab {

// Points averaged into equal phase bins: each bin at the weighted mean phase and intensity of its
// points, with the error of that mean (1/√Σw; w = 1/σ², or 1 per point without errors). Empty
// bins are left out.
struct phase_binned {
    observations data;
    // Σw·(y − bin mean)²: what the bins leave out of any model's χ², the same for every model
    // whose curve is straight across a bin
    double scatter = 0.0;
};

phase_binned phase_bin(const observations& data, int bins);

} // namespace dorvane::lab
