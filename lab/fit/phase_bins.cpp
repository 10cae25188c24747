// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/phase_bins.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dorvane::lab {

phase_binned phase_bin(const observations& data, int bins) {
    const auto count = static_cast<std::size_t>(std::max(bins, 1));
    std::vector<double> sum_w(count, 0.0), sum_wp(count, 0.0), sum_wy(count, 0.0),
        sum_wyy(count, 0.0);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double p = data.phase[i] - std::floor(data.phase[i]);
        // p lies in [0, 1) for every finite phase; anything else goes to the first bin
        const double scaled = p * static_cast<double>(count);
        const std::size_t b = scaled >= 0.0 && scaled < static_cast<double>(count)
                                  ? std::min(count - 1, static_cast<std::size_t>(scaled))
                                  : 0;
        const double w = data.weighted() ? 1.0 / (data.sigma[i] * data.sigma[i]) : 1.0;
        const double y = data.intensity[i];
        sum_w[b] += w;
        sum_wp[b] += w * p;
        sum_wy[b] += w * y;
        sum_wyy[b] += w * y * y;
    }
    phase_binned out;
    for (std::size_t b = 0; b < count; ++b) {
        if (sum_w[b] > 0.0) {
            const double mean = sum_wy[b] / sum_w[b];
            out.data.phase.push_back(sum_wp[b] / sum_w[b]);
            out.data.intensity.push_back(mean);
            out.data.sigma.push_back(1.0 / std::sqrt(sum_w[b]));
            out.scatter += std::max(0.0, sum_wyy[b] - mean * sum_wy[b]);
        }
    }
    return out;
}

} // namespace dorvane::lab
