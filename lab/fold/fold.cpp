// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fold/fold.h"

#include "data/intensity_file.h"
#include "lab/input_error.h"
#include "lab/phase/phase_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <numeric>
#include <sstream>

namespace dorvane::lab {

namespace {

// Beyond this many orbits from the epoch a double keeps less than 2^-12 (about 0.0002) of an
// orbit of the phase: the fold would be rounding noise, all at phase 0 in the end.
constexpr double max_orbits = 0x1p40;

std::string number(double v, int digits = 10) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return text;
}

void time_precision_check(const time_series& series, double t, double period, double epoch) {
    const double orbits = (t - epoch) / period;
    if (std::abs(orbits) < max_orbits) {
        return;
    }
    const std::string where = series.source + ": the point at time " + number(t) + " lies ";
    if (!std::isfinite(orbits)) {
        throw input_error(where + "an endless number of orbits from the epoch " + number(epoch) +
                          " with the period " + number(period) +
                          ": it has no phase (is the period, the epoch or the time absurd?)");
    }
    throw input_error(where + number(orbits) + " orbits from the epoch " + number(epoch) +
                      " with the period " + number(period) +
                      ": at that distance rounding leaves no precision in its phase (is the "
                      "period, the epoch or the time absurd?)");
}

} // namespace

void fold_precision_check(const time_series& series, double period, double epoch) {
    for (const double t : series.time) {
        time_precision_check(series, t, period, epoch);
    }
}

folded_series fold_series(const time_series& series, double period, double epoch, fold_norm norm) {
    period_check(period);
    folded_series folded;
    folded.phase.reserve(series.time.size());
    fold_precision_check(series, period, epoch);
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
    // Counted first, so that each bin's mean sums its points already divided by their number:
    // a sum of large intensities cannot overflow on the way to a mean that fits.
    std::vector<std::size_t> count(static_cast<std::size_t>(bins), 0);
    for (const double phase : folded.phase) {
        ++count[static_cast<std::size_t>(phase_bin(phase, bins))];
    }
    std::vector<double> phase_mean(static_cast<std::size_t>(bins), 0.0);
    std::vector<double> intensity_mean(static_cast<std::size_t>(bins), 0.0);
    for (std::size_t i = 0; i < folded.phase.size(); ++i) {
        const auto b = static_cast<std::size_t>(phase_bin(folded.phase[i], bins));
        const auto n = static_cast<double>(count[b]);
        phase_mean[b] += folded.phase[i] / n;
        intensity_mean[b] += folded.intensity[i] / n;
    }
    for (std::size_t b = 0; b < count.size(); ++b) {
        if (count[b] > 0) {
            points.push_back({phase_mean[b], intensity_mean[b]});
        }
    }
    return points;
}

void intensity_points_check(const std::vector<phase_point>& points) {
    for (const phase_point& p : points) {
        // as the windows' reader places a record: x from the phase, y = 100·(1.1 − intensity)
        if (!std::isfinite(phase_to_x(p.phase))) {
            throw input_error("the phase " + number(p.phase, 6) +
                              " is too large for the windows to place on their plot");
        }
        if (!std::isfinite(100.0 * (1.1 - p.intensity))) {
            throw input_error("the intensity " + number(p.intensity, 6) + " at phase " +
                              number(p.phase, 6) +
                              " is too large for the windows to place on their plot (is a flux "
                              "in the series wrong?)");
        }
    }
}

std::string intensity_file_text(const std::vector<phase_point>& points) {
    intensity_points_check(points);
    std::ostringstream text;
    text << std::fixed << std::setprecision(6);
    for (const phase_point& p : points) {
        text << p.phase << ',' << p.intensity << '\n';
    }
    return text.str();
}

} // namespace dorvane::lab
