// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/phase/phase_profile.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace dorvane::lab {

namespace {

double median_of(std::vector<double> v) {
    if (v.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Signed distance from phase a to phase b, in (-0.5, 0.5].
double phase_offset(double a, double b) {
    double d = b - a;
    d -= std::round(d);
    return d;
}

// The light between the eclipses about the eclipse's centre: a cubic in the offset d from it,
// Σ c_k (d / reach)^k, and the covariance of the coefficients. A cubic follows the odd part of
// the light's variation (a sine in phase bends away from its tangent within the flanks) that a
// straight line would leave as a slope across the eclipse.
struct baseline {
    Eigen::Vector4d c = Eigen::Vector4d::Zero();
    Eigen::Matrix4d covariance = Eigen::Matrix4d::Zero();
    double reach = 1.0;

    static Eigen::Vector4d terms(double u) { return {1.0, u, u * u, u * u * u}; }
    double at(double d) const { return c.dot(terms(d / reach)); }
};

baseline flat_baseline(double level) {
    baseline out;
    out.c[0] = level;
    return out;
}

} // namespace

int phase_bin(double phase, int bins) {
    const double x = phase * bins;
    // compared before the cast: NaN and out-of-range values have no int
    if (!(x >= 1.0)) {
        return 0;
    }
    return x < bins ? static_cast<int>(x) : bins - 1;
}

phase_profile phase_profile_make(std::span<const double> phase, std::span<const double> value,
                                 int bins) {
    phase_profile p{std::vector<double>(static_cast<std::size_t>(bins), 0.0),
                    std::vector<double>(static_cast<std::size_t>(bins), 0.0)};
    for (std::size_t i = 0; i < phase.size(); ++i) {
        const auto b = static_cast<std::size_t>(phase_bin(phase[i], bins));
        p.mean[b] += value[i];
        p.count[b] += 1.0;
    }
    for (std::size_t b = 0; b < p.mean.size(); ++b) {
        p.mean[b] =
            p.count[b] > 0 ? p.mean[b] / p.count[b] : std::numeric_limits<double>::quiet_NaN();
    }
    return p;
}

int profile_bins(std::size_t points) {
    return static_cast<int>(std::clamp<std::size_t>(points / 15, 20, 200));
}

double point_noise(std::span<const double> phase, std::span<const double> value) {
    std::vector<std::size_t> order(phase.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return phase[a] < phase[b]; });
    std::vector<double> step;
    step.reserve(order.size());
    for (std::size_t k = 1; k < order.size(); ++k) {
        step.push_back(std::abs(value[order[k]] - value[order[k - 1]]));
    }
    // median absolute difference of two independent normal deviates: 0.6745 × √2 σ
    return median_of(std::move(step)) / (0.6745 * std::sqrt(2.0));
}

eclipse_split eclipse_split_find(std::span<const double> phase, std::span<const double> value) {
    const int bins = profile_bins(phase.size());
    const phase_profile profile = phase_profile_make(phase, value, bins);
    const double noise = point_noise(phase, value);
    eclipse_split split{median_of({value.begin(), value.end()}),
                        std::vector<bool>(phase.size(), true),
                        std::vector<bool>(static_cast<std::size_t>(bins), false), noise};
    for (int round = 0; round < 5; ++round) {
        std::vector<bool> low(static_cast<std::size_t>(bins), false);
        for (int b = 0; b < bins; ++b) {
            const auto k = static_cast<std::size_t>(b);
            low[k] = profile.count[k] > 0 &&
                     profile.mean[k] < split.level - 4.0 * noise / std::sqrt(profile.count[k]);
        }
        for (int b = 0; b < bins; ++b) {
            split.bin_in_eclipse[static_cast<std::size_t>(b)] =
                low[static_cast<std::size_t>(b)] || low[static_cast<std::size_t>((b + 1) % bins)] ||
                low[static_cast<std::size_t>((b + bins - 1) % bins)];
        }
        std::vector<double> outside_values;
        for (std::size_t i = 0; i < phase.size(); ++i) {
            split.outside[i] =
                !split.bin_in_eclipse[static_cast<std::size_t>(phase_bin(phase[i], bins))];
            if (split.outside[i]) {
                outside_values.push_back(value[i]);
            }
        }
        // a curve that is all eclipse keeps the median of every point
        if (outside_values.size() < std::max<std::size_t>(3, phase.size() / 20)) {
            std::fill(split.outside.begin(), split.outside.end(), true);
            split.level = median_of({value.begin(), value.end()});
            break;
        }
        split.level = median_of(std::move(outside_values));
    }
    return split;
}

dip_centre deepest_dip(std::span<const double> phase, std::span<const double> value) {
    const int bins = profile_bins(phase.size());
    const phase_profile profile = phase_profile_make(phase, value, bins);

    // the lowest bin after a three-bin running mean, so one noisy bin does not decide
    int lowest = 0;
    double lowest_mean = std::numeric_limits<double>::infinity();
    for (int b = 0; b < bins; ++b) {
        double sum = 0.0;
        double count = 0.0;
        for (int k = -1; k <= 1; ++k) {
            const auto j = static_cast<std::size_t>((b + k + bins) % bins);
            sum += profile.count[j] > 0 ? profile.mean[j] * profile.count[j] : 0.0;
            count += profile.count[j];
        }
        if (count > 0 && sum / count < lowest_mean) {
            lowest_mean = sum / count;
            lowest = b;
        }
    }

    // The dip's extent: the run of eclipse bins around the lowest one. The window below must
    // hold all of it, or a flat bottom cut by the window would pull the centroid to the window.
    const eclipse_split split = eclipse_split_find(phase, value);
    const auto in_eclipse = [&](int b) {
        return split.bin_in_eclipse[static_cast<std::size_t>(((b % bins) + bins) % bins)];
    };
    int reach = 1;
    for (int side = -1; side <= 1; side += 2) {
        int k = 1;
        while (k < bins / 2 && in_eclipse(lowest + side * k)) {
            ++k;
        }
        reach = std::max(reach, k);
    }
    // Light that varies between the eclipses (reflection, spots) can put half the orbit below
    // the level, and its lost light would pull the centroid off the eclipse. The eclipse itself
    // is where the light is below half its depth (a gap in the phases does not end it); three
    // times that run, and a bin, holds all of a V-shaped or flat-bottomed eclipse.
    const double half_depth = 0.5 * (split.level + lowest_mean);
    int half_reach = 1;
    for (int side = -1; side <= 1; side += 2) {
        int k = 1;
        for (; k < bins / 2; ++k) {
            const auto j = static_cast<std::size_t>((((lowest + side * k) % bins) + bins) % bins);
            if (profile.count[j] > 0 && !(profile.mean[j] < half_depth)) {
                break;
            }
        }
        half_reach = std::max(half_reach, k);
    }
    reach = std::min(reach, 3 * half_reach + 2);
    const double half_width = std::min(0.5, (reach + 1.0) / bins);

    // The centroid of the light lost, in a window centred on the estimate each round, as a
    // share of a baseline drawn through the points just outside the window on either side.
    // Light that varies between the eclipses (or a slow trend) runs across the eclipse with a
    // slope, and measured below a flat level its lost light would pull the centroid downhill;
    // it scales the eclipse too, so the share, not the difference, keeps the eclipse's shape.
    const int fine_bins = static_cast<int>(std::clamp<std::size_t>(phase.size() / 10, 50, 2000));
    // Each point counts as the inverse of the points in its fine phase bin, so that phases
    // covered twice (or missed in a gap) weigh the same as the rest.
    const phase_profile fine = phase_profile_make(phase, value, fine_bins);
    const auto weight = [&](std::size_t i) {
        return 1.0 / fine.count[static_cast<std::size_t>(phase_bin(phase[i], fine_bins))];
    };
    const double noise = split.noise;
    const double flank_end = std::min(2.0 * half_width, 0.25);
    // The points the rounds below can use, those near where the rounds are: gathered again when
    // the centre has moved by more than half the window from where they were gathered.
    std::vector<std::size_t> near;
    double near_centre = std::numeric_limits<double>::quiet_NaN();
    const auto near_points = [&](double centre) -> const std::vector<std::size_t>& {
        if (!(std::abs(phase_offset(near_centre, centre)) <= 0.5 * half_width)) {
            near.clear();
            near_centre = centre;
            for (std::size_t i = 0; i < phase.size(); ++i) {
                if (std::abs(phase_offset(centre, phase[i])) <= flank_end + half_width) {
                    near.push_back(i);
                }
            }
        }
        return near;
    };
    const auto baseline_at = [&](double centre) {
        Eigen::Matrix4d normal = Eigen::Matrix4d::Zero();
        Eigen::Vector4d right = Eigen::Vector4d::Zero();
        double sum_y2 = 0.0;
        std::size_t left = 0;
        std::size_t later = 0;
        for (const std::size_t i : near_points(centre)) {
            const double d = phase_offset(centre, phase[i]);
            if (std::abs(d) > half_width && std::abs(d) <= flank_end) {
                const Eigen::Vector4d t = baseline::terms(d / flank_end);
                normal.selfadjointView<Eigen::Lower>().rankUpdate(t);
                right += value[i] * t;
                sum_y2 += value[i] * value[i];
                (d < 0.0 ? left : later) += 1;
            }
        }
        // flanks too thin to draw the curve through: the level, flat
        if (left < 4 || later < 4) {
            return flat_baseline(split.level);
        }
        const Eigen::LDLT<Eigen::Matrix4d> solver(normal.selfadjointView<Eigen::Lower>());
        baseline out;
        out.c = solver.solve(right);
        out.covariance = noise * noise * solver.solve(Eigen::Matrix4d::Identity());
        out.reach = flank_end;
        // Only a curve the flanks show: against their mean, χ² must fall by more than three
        // terms would by chance once in a thousand, or a few noisy points (a sparse series)
        // would tilt the eclipse more than the level of all the points outside it does.
        const double n = normal(0, 0);
        const double chi2_flat = sum_y2 - right[0] * right[0] / n;
        const double chi2_curve = sum_y2 - out.c.dot(right);
        const bool shown = (chi2_flat - chi2_curve) > 16.3 * noise * noise;
        return shown && out.c.allFinite() && out.covariance.allFinite()
                   ? out
                   : flat_baseline(split.level);
    };
    struct window_sums {
        double moment = 0.0;                            // Σ w d lost
        double lost = 0.0;                              // Σ w lost
        Eigen::Vector4d by_c = Eigen::Vector4d::Zero(); // Σ w d ∂lost/∂c_k
        double spread = 0.0;                            // Σ (w d ∂lost/∂value)²
    };
    const auto window_at = [&](double centre, const baseline& line) {
        // fluxes not above 0 (differences from a reference) have no share: their light lost is
        // the plain difference
        const bool share = line.at(0.0) > 0.0;
        window_sums sums;
        for (const std::size_t i : near_points(centre)) {
            const double d = phase_offset(centre, phase[i]);
            if (std::abs(d) <= half_width) {
                const double w = weight(i);
                const double base = line.at(d);
                const double per = share && base > 0.0 ? 1.0 / base : 1.0;
                const double lost = (base - value[i]) * per;
                sums.moment += w * d * lost;
                sums.lost += w * lost;
                // ∂lost/∂c_k: the term times value / base² for a share, the term itself else
                const double by_base = share && base > 0.0 ? value[i] * per * per : 1.0;
                sums.by_c += (w * d * by_base) * baseline::terms(d / line.reach);
                sums.spread += (w * d * per) * (w * d * per);
            }
        }
        return sums;
    };
    double centre = (lowest + 0.5) / bins;
    baseline line = baseline_at(centre);
    for (int round = 0; round < 6; ++round) {
        const window_sums sums = window_at(centre, line);
        if (!(sums.lost > 0.0)) {
            break;
        }
        centre += sums.moment / sums.lost;
        centre -= std::floor(centre);
        line = baseline_at(centre);
    }
    // Each point moves the centroid by its weight × offset × its own error over the light lost,
    // and the baseline by how far its coefficients are uncertain.
    const window_sums sums = window_at(centre, line);
    const double variance =
        noise * noise * sums.spread + sums.by_c.dot(line.covariance * sums.by_c);
    const double error = sums.lost > 0.0 ? std::sqrt(std::max(variance, 0.0)) / sums.lost : 0.5;
    return {centre >= 1.0 ? 0.0 : centre, error};
}

} // namespace dorvane::lab
