// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/series_fit.h"

#include "lab/fit/phase_bins.h"
#include "lab/fit/time_bins.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace dorvane::lab {

namespace {

// The phase from conjunction at which the centres lie d apart on the sky (d at least cos i).
double phase_at_distance(double d, double cos_i) {
    const double room = 1.0 - cos_i * cos_i;
    const double s2 = room > 0.0 ? (d * d - cos_i * cos_i) / room : 1.0;
    return std::asin(std::sqrt(std::clamp(s2, 0.0, 1.0))) / (2.0 * std::numbers::pi);
}

// Bins on the first look: fine enough to place an eclipse of a hundredth of the orbit.
constexpr int first_look_bins = 2000;

// The longest runs, where no eclipse is: short against any light variation between eclipses.
constexpr double out_of_eclipse_width = 0.01;

} // namespace

double time_bin_width(const param_values& v) {
    const double cos_i = std::cos(v[p_inclination] * (std::numbers::pi / 180.0));
    const double outer = v[p_radius1] + v[p_radius2];
    if (!(cos_i < outer)) {
        return 0.0;
    }
    const double inner = std::max(std::abs(v[p_radius1] - v[p_radius2]), cos_i);
    const double ingress = phase_at_distance(outer, cos_i) - phase_at_distance(inner, cos_i);
    return ingress / 80.0;
}

fit_result light_curve_fit_in_time_bins(const observations& points, const fit_options& options) {
    // the first look only places the bins: its uncertainties are of no use
    fit_options look = options;
    look.errors = error_method::covariance;
    look.detrend = -1; // phase bins have no times, and a trend barely moves the bins' places
    const fit_result first = light_curve_fit(phase_bin(points, first_look_bins).data, look);
    double width = time_bin_width(first.values);
    // an exposure blurs the curve over its length: runs much shorter still
    if (options.model.exposure > 0.0) {
        width = std::min(width > 0.0 ? width : INFINITY, options.model.exposure / 10.0);
    }
    // no eclipse seen: bins as narrow as the first look's, which see none either
    if (!(width > 0.0)) {
        width = 1.0 / first_look_bins;
    }
    // the contacts of both eclipses: corners of the curve that no run may straddle
    std::vector<double> cuts;
    const double cos_i = std::cos(first.values[p_inclination] * (std::numbers::pi / 180.0));
    const double outer = first.values[p_radius1] + first.values[p_radius2];
    const double inner = std::abs(first.values[p_radius1] - first.values[p_radius2]);
    for (const double d : {outer, inner}) {
        if (d > cos_i) {
            const double offset = phase_at_distance(d, cos_i);
            for (const double centre : {0.0, 0.5}) {
                for (const double sign : {-1.0, 1.0}) {
                    const double c = centre + first.values[p_shift] + sign * offset;
                    cuts.push_back(c - std::floor(c));
                }
            }
        }
    }
    // Out of eclipse the curve is flat (or slow): runs there may be long.
    const double half_eclipse = outer > cos_i ? phase_at_distance(outer, cos_i) : 0.0;
    // an eccentric orbit moves the contacts off the circular orbit's phases: runs narrow
    // everywhere, and no cut
    const bool circular = first.values[p_e_cos_w] == 0.0 && first.values[p_e_sin_w] == 0.0;
    if (!circular) {
        cuts.clear();
    }
    const auto width_at = [&](double phase) {
        if (!circular) {
            return width;
        }
        for (const double centre : {0.0, 0.5}) {
            const double from_centre = phase - (centre + first.values[p_shift]);
            if (std::abs(from_centre - std::round(from_centre)) < half_eclipse) {
                return width;
            }
        }
        return std::max(width, out_of_eclipse_width);
    };
    fit_options refined = options;
    // the points' stretches, not the bins': runs never cross a gap that splits them
    double time_gap = INFINITY;
    if (options.detrend >= 0 && points.time.size() == points.size()) {
        time_gap = trend_gap(points.time);
        if (refined.trend_stretches.empty()) {
            refined.trend_stretches = trend_stretches(points.time, options.detrend);
        }
    }
    const time_binned binned = time_bin(points, width_at, cuts, time_gap);
    if (!refined.start) {
        refined.start = first.values;
    }
    return light_curve_fit(binned, refined);
}

fit_result light_curve_fit_series(const observations& points, const fit_options& options) {
    return points.size() < time_binning_points ? light_curve_fit(points, options)
                                               : light_curve_fit_in_time_bins(points, options);
}

} // namespace dorvane::lab
