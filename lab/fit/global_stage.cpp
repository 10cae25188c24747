// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/light_curve_fit.h"

#include "model/phase_intensity.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace dorvane::lab {

namespace {

constexpr std::array grid_radii = {0.03, 0.06, 0.1, 0.15, 0.2, 0.27, 0.35, 0.45, 0.55, 0.7};
constexpr std::array grid_inclinations = {50.0, 60.0, 68.0, 74.0, 78.0,
                                          81.0, 84.0, 86.0, 88.0, 90.0};

// The phase in (-0.25, 0.25] where the binned data are lowest: where star1's eclipse most
// likely lies, so where the shift puts phase 0.
double shift_estimate(const observations& data) {
    constexpr int bins = 100;
    std::array<double, bins> sum{};
    std::array<int, bins> count{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double p = data.phase[i] - std::floor(data.phase[i]);
        const int b = std::min(bins - 1, static_cast<int>(p * bins));
        sum[b] += data.intensity[i];
        ++count[b];
    }
    double best = 0.0;
    double lowest = INFINITY;
    for (int b = 0; b < bins; ++b) {
        double centre = (b + 0.5) / bins;
        if (centre > 0.5) {
            centre -= 1.0;
        }
        if (count[b] == 0 || centre <= -0.25 || centre > 0.25) {
            continue;
        }
        const double mean = sum[b] / count[b];
        if (mean < lowest) {
            lowest = mean;
            best = centre;
        }
    }
    return best;
}

// Many points say little more to a coarse grid than their means in narrow phase bins do, and
// cost far more: the grid sees at most this many bins, each weighted by its points.
constexpr int grid_bins = 300;

observations binned(const observations& data) {
    std::vector<double> sum_w(grid_bins, 0.0), sum_wp(grid_bins, 0.0), sum_wy(grid_bins, 0.0);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double p = data.phase[i] - std::floor(data.phase[i]);
        const int b = std::min(grid_bins - 1, static_cast<int>(p * grid_bins));
        const double w = data.weighted() ? 1.0 / (data.sigma[i] * data.sigma[i]) : 1.0;
        sum_w[b] += w;
        sum_wp[b] += w * p;
        sum_wy[b] += w * data.intensity[i];
    }
    observations out;
    for (int b = 0; b < grid_bins; ++b) {
        if (sum_w[b] > 0.0) {
            out.phase.push_back(sum_wp[b] / sum_w[b]);
            out.intensity.push_back(sum_wy[b] / sum_w[b]);
            out.sigma.push_back(1.0 / std::sqrt(sum_w[b]));
        }
    }
    return out;
}

struct node {
    param_values values;
    double chi2;
};

// One grid node: the visible fractions at every point, then the best fraction and scale.
class node_solver {
public:
    node_solver(const observations& data, const fit_options& options, double shift)
        : data_(data), options_(options) {
        const std::size_t n = data.size();
        sin_w_.resize(n);
        cos_w_.resize(n);
        weight2_.resize(n);
        shifted_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            shifted_[i] = data.phase[i] - shift;
            const double w = 2.0 * std::numbers::pi * shifted_[i];
            sin_w_[i] = std::sin(w);
            cos_w_[i] = std::cos(w);
            weight2_[i] = data.weighted() ? 1.0 / (data.sigma[i] * data.sigma[i]) : 1.0;
        }
        a1_.resize(n);
        a2_.resize(n);
    }

    node solve(double r1, double r2, double inclination, double shift) {
        const double cos_i = std::cos(inclination * (std::numbers::pi / 180.0));
        const double r_sum2 = (r1 + r2) * (r1 + r2);
        for (std::size_t i = 0; i < data_.size(); ++i) {
            const double y = cos_w_[i] * cos_i;
            if (sin_w_[i] * sin_w_[i] + y * y >= r_sum2) {
                a1_[i] = a2_[i] = 1.0;
                continue;
            }
            const auto seen = visible_at_phase(r1, r2, cos_i, shifted_[i]);
            a1_[i] = seen.star1;
            a2_[i] = seen.star2;
        }
        node out{{r1, r2, 0.5, inclination, shift, 1.0}, 0.0};
        linear_part(out.values);
        out.chi2 = chi2(out.values);
        return out;
    }

private:
    // Fraction f and scale s enter as s·f·a1 + s·(1 − f)·a2: least squares in closed form.
    void linear_part(param_values& v) const {
        const auto& fixed = options_.fixed;
        double s11 = 0, s12 = 0, s22 = 0, s1y = 0, s2y = 0, sy = 0, sw = 0;
        for (std::size_t i = 0; i < data_.size(); ++i) {
            const double w = weight2_[i];
            const double y = data_.intensity[i];
            s11 += w * a1_[i] * a1_[i];
            s12 += w * a1_[i] * a2_[i];
            s22 += w * a2_[i] * a2_[i];
            s1y += w * a1_[i] * y;
            s2y += w * a2_[i] * y;
            sy += w * y;
            sw += w;
        }
        if (fixed[p_fraction] && fixed[p_scale]) {
            v[p_fraction] = *fixed[p_fraction];
            v[p_scale] = *fixed[p_scale];
            return;
        }
        if (fixed[p_fraction]) {
            // m = f·a1 + (1 − f)·a2; scale = Σw·m·y / Σw·m²
            const double f = *fixed[p_fraction];
            const double smm = f * f * s11 + 2 * f * (1 - f) * s12 + (1 - f) * (1 - f) * s22;
            const double smy = f * s1y + (1 - f) * s2y;
            v[p_fraction] = f;
            v[p_scale] = smm > 0 ? std::max(smy / smm, 1e-6) : 1.0;
            return;
        }
        if (fixed[p_scale]) {
            // s·a2 + s·f·(a1 − a2) = y: one unknown, f
            const double s = *fixed[p_scale];
            const double sdd = s11 - 2 * s12 + s22;
            const double sdy = (s1y - s2y) / s - (s12 - s22);
            v[p_scale] = s;
            v[p_fraction] = sdd > 1e-300 ? std::clamp(sdy / sdd, 0.0, 1.0) : 0.5;
            return;
        }
        // c1 = s·f, c2 = s·(1 − f), both at least 0
        const double det = s11 * s22 - s12 * s12;
        double c1 = 0.0;
        double c2 = 0.0;
        if (det > 1e-12 * s11 * s22) {
            c1 = (s1y * s22 - s2y * s12) / det;
            c2 = (s2y * s11 - s1y * s12) / det;
        }
        if (!(det > 1e-12 * s11 * s22)) {
            // the two stars are never told apart: only the scale is known
            v[p_fraction] = 0.5;
            v[p_scale] = sw > 0 ? sy / sw : 1.0;
            return;
        }
        if (c1 < 0.0) {
            c1 = 0.0;
            c2 = s2y / s22;
        } else if (c2 < 0.0) {
            c2 = 0.0;
            c1 = s1y / s11;
        }
        const double s = c1 + c2;
        v[p_scale] = s > 0 ? s : 1.0;
        v[p_fraction] = s > 0 ? c1 / s : 0.5;
    }

    double chi2(const param_values& v) const {
        double sum = 0.0;
        const double c1 = v[p_scale] * v[p_fraction];
        const double c2 = v[p_scale] * (1.0 - v[p_fraction]);
        for (std::size_t i = 0; i < data_.size(); ++i) {
            const double r = c1 * a1_[i] + c2 * a2_[i] - data_.intensity[i];
            sum += weight2_[i] * r * r;
        }
        return sum;
    }

    const observations& data_;
    const fit_options& options_;
    std::vector<double> shifted_, sin_w_, cos_w_, weight2_, a1_, a2_;
};

// The values a grid takes for one parameter: the fixed value, or the grid's own.
template <std::size_t N>
std::vector<double> axis(const std::optional<double>& fixed, const std::array<double, N>& grid) {
    if (fixed) {
        return {*fixed};
    }
    return {grid.begin(), grid.end()};
}

} // namespace

std::vector<param_values> global_starts(const observations& all, const fit_options& options,
                                        std::size_t keep) {
    const observations data = all.size() > 2 * grid_bins ? binned(all) : all;
    const auto& fixed = options.fixed;
    std::vector<double> shifts;
    if (fixed[p_shift]) {
        shifts.push_back(*fixed[p_shift]);
    } else {
        const double start = options.start ? (*options.start)[p_shift] : 0.0;
        shifts.push_back(start);
        const double estimate = shift_estimate(data);
        if (std::abs(estimate - start) > 0.005) {
            shifts.push_back(estimate);
        }
    }
    const std::vector<double> radii1 = axis(fixed[p_radius1], grid_radii);
    const std::vector<double> radii2 = axis(fixed[p_radius2], grid_radii);
    const std::vector<double> inclinations = axis(fixed[p_inclination], grid_inclinations);

    std::vector<node> nodes;
    for (const double shift : shifts) {
        node_solver solver(data, options, shift);
        for (const double r1 : radii1) {
            for (const double r2 : radii2) {
                if (!(r1 + r2 < 0.98)) {
                    continue;
                }
                for (const double inclination : inclinations) {
                    nodes.push_back(solver.solve(r1, r2, inclination, shift));
                }
            }
        }
    }
    const std::size_t kept = std::min(keep, nodes.size());
    std::partial_sort(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(kept), nodes.end(),
                      [](const node& a, const node& b) { return a.chi2 < b.chi2; });
    std::vector<param_values> out;
    for (std::size_t i = 0; i < kept; ++i) {
        out.push_back(nodes[i].values);
    }
    return out;
}

} // namespace dorvane::lab
