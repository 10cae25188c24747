// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fold/fold.h"

#include "lab/input_error.h"
#include "lab/phase/phase_profile.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numeric>
#include <sstream>

namespace dorvane::lab {

folded_series fold_series(const time_series& series, double period, double epoch, fold_norm norm) {
    period_check(period);
    folded_series folded;
    folded.phase.reserve(series.time.size());
    for (const double t : series.time) {
        folded.phase.push_back(fold_phase(t, period, epoch));
    }
    folded.reference = norm == fold_norm::max
                           ? *std::max_element(series.flux.begin(), series.flux.end())
                           : eclipse_split_find(folded.phase, series.flux).level;
    if (!(folded.reference > 0.0) || !std::isfinite(folded.reference)) {
        throw input_error(series.source +
                          ": the fluxes outside the eclipses are not positive, so they cannot be "
                          "normalised.");
    }
    // Reserved, so that long series are not copied as the columns grow.
    folded.intensity.reserve(series.flux.size());
    folded.error.reserve(series.error.size());
    for (const double f : series.flux) {
        folded.intensity.push_back(f / folded.reference);
    }
    for (const double e : series.error) {
        folded.error.push_back(e / folded.reference);
    }
    return folded;
}

std::vector<phase_point> fold_points(const folded_series& folded, int bins) {
    std::vector<phase_point> points;
    if (bins <= 0) {
        for (std::size_t i = 0; i < folded.phase.size(); ++i) {
            points.push_back({folded.phase[i], folded.intensity[i]});
        }
        std::sort(points.begin(), points.end(),
                  [](const phase_point& a, const phase_point& b) { return a.phase < b.phase; });
        return points;
    }
    std::vector<double> phase_sum(static_cast<std::size_t>(bins), 0.0);
    std::vector<double> intensity_sum(static_cast<std::size_t>(bins), 0.0);
    std::vector<std::size_t> count(static_cast<std::size_t>(bins), 0);
    for (std::size_t i = 0; i < folded.phase.size(); ++i) {
        const auto b = static_cast<std::size_t>(
            std::clamp(static_cast<int>(folded.phase[i] * bins), 0, bins - 1));
        phase_sum[b] += folded.phase[i];
        intensity_sum[b] += folded.intensity[i];
        ++count[b];
    }
    for (std::size_t b = 0; b < count.size(); ++b) {
        if (count[b] > 0) {
            const auto n = static_cast<double>(count[b]);
            points.push_back({phase_sum[b] / n, intensity_sum[b] / n});
        }
    }
    return points;
}

std::string intensity_file_text(const std::vector<phase_point>& points) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(6);
    for (const phase_point& p : points) {
        text << p.phase << ',' << p.intensity << '\n';
    }
    return text.str();
}

} // namespace dorvane::lab
