// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/period/fold_refine.h"

#include "lab/phase/phase.h"
#include "lab/phase/phase_profile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dorvane::lab::period_internal {

phase_template::phase_template(std::span<const double> phase, std::span<const double> value,
                               int bins)
    : bins_(bins) {
    const phase_profile profile = phase_profile_make(phase, value, bins);
    std::vector<double> filled = profile.mean;
    for (int b = 0; b < bins; ++b) {
        if (!std::isnan(filled[static_cast<std::size_t>(b)])) {
            continue;
        }
        // the nearest bins on either side that hold points
        int left = 1;
        while (left < bins && std::isnan(profile.mean[index(b - left)])) {
            ++left;
        }
        int right = 1;
        while (right < bins && std::isnan(profile.mean[index(b + right)])) {
            ++right;
        }
        const double a = profile.mean[index(b - left)];
        const double c = profile.mean[index(b + right)];
        filled[static_cast<std::size_t>(b)] = a + (c - a) * left / (left + right);
    }
    curve_.resize(filled.size());
    for (int b = 0; b < bins; ++b) {
        curve_[index(b)] =
            0.25 * filled[index(b - 1)] + 0.5 * filled[index(b)] + 0.25 * filled[index(b + 1)];
    }
}

namespace {

// Where the refinement starts: the deepest dip as primary_minimum_epoch finds it, but on the
// fold's means in fine phase bins where the points are many (its cost grows with the points,
// and the refinement moves the epoch anyway); the cycle nearest the middle of the series.
double start_epoch(const time_series& series, double period) {
    constexpr int bins = 1000;
    if (series.time.size() <= 2 * static_cast<std::size_t>(bins)) {
        return primary_minimum_epoch(series, period);
    }
    const auto [low, high] = std::minmax_element(series.time.begin(), series.time.end());
    std::vector<double> phase(series.time.size());
    for (std::size_t i = 0; i < phase.size(); ++i) {
        phase[i] = fold_phase(series.time[i], period, *low);
    }
    const phase_profile profile = phase_profile_make(phase, series.flux, bins);
    std::vector<double> centre;
    std::vector<double> mean;
    for (int b = 0; b < bins; ++b) {
        if (profile.count[static_cast<std::size_t>(b)] > 0) {
            centre.push_back((b + 0.5) / bins);
            mean.push_back(profile.mean[static_cast<std::size_t>(b)]);
        }
    }
    const double epoch = *low + deepest_dip(centre, mean).phase * period;
    return epoch + std::round((0.5 * (*low + *high) - epoch) / period) * period;
}

} // namespace

refined refine(const time_series& series, double period) {
    const std::size_t n = series.time.size();
    double epoch = start_epoch(series, period);
    const int bins = static_cast<int>(std::clamp<std::size_t>(n / 30, 50, 500));
    std::vector<double> phase(n);
    const std::vector<double> weight = point_weights(series);
    refined out{period, 0.0, epoch, 0.0};
    for (int round = 0; round < 8; ++round) {
        for (std::size_t i = 0; i < n; ++i) {
            phase[i] = fold_phase(series.time[i], period, epoch);
        }
        const phase_template curve(phase, series.flux, bins);
        double a00 = 0.0, a01 = 0.0, a11 = 0.0, b0 = 0.0, b1 = 0.0, chi2 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto [value, slope] = curve.at(phase[i]);
            const double r = series.flux[i] - value;
            const double j0 = -slope / period;                                       // d/d epoch
            const double j1 = -slope * (series.time[i] - epoch) / (period * period); // d/d period
            const double w = weight[i];
            a00 += w * j0 * j0;
            a01 += w * j0 * j1;
            a11 += w * j1 * j1;
            b0 += w * j0 * r;
            b1 += w * j1 * r;
            chi2 += w * r * r;
        }
        const double det = a00 * a11 - a01 * a01;
        if (!(det > 0.0)) {
            break;
        }
        const double d_epoch = (a11 * b0 - a01 * b1) / det;
        const double d_period = (a00 * b1 - a01 * b0) / det;
        const double dof = std::max(1.0, static_cast<double>(n) - 2.0 - bins);
        const double scale = chi2 / dof;
        out = {period, std::sqrt(scale * a00 / det), epoch, std::sqrt(scale * a11 / det)};
        // a step far beyond the uncertainty means the fit has lost the eclipses
        if (std::abs(d_period) > 0.01 * period) {
            break;
        }
        period += d_period;
        epoch += d_epoch;
        out.period = period;
        out.epoch = epoch;
        if (std::abs(d_period) < 1e-3 * out.period_error) {
            break;
        }
    }
    return out;
}

} // namespace dorvane::lab::period_internal
