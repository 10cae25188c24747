// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dorvane::lab {

// A stretch of a series without a long gap: its first and last time and its points. A slow
// trend (a mission's systematics, a night's airmass) is smooth within a stretch and may jump
// between two.
struct trend_stretch {
    double begin = 0.0;
    double end = 0.0;
    std::size_t points = 0;
};

// A gap between successive times splits the series when it is longer than this many times
// their median spacing, and longer than trend_min_gap.
inline constexpr double trend_spacing_factor = 10.0;
// In the series' time unit: 0.2 days (4.8 hours) when it is days, so that every night of a
// ground series and every orbit or sector of a mission is a stretch of its own, while cloud
// gaps within a night and the short breaks of a mission's pointing are not.
inline constexpr double trend_min_gap = 0.2;

// Where the series splits: the smallest gap between successive times that makes a new stretch.
double trend_gap(std::span<const double> time);

// The points a stretch needs for a polynomial of this degree (three per coefficient, so that
// no stretch's polynomial can follow its points alone).
std::size_t trend_min_points(int degree);

// The stretches of a series (times in any order), in time order: split at gaps above
// trend_gap, then each stretch with fewer than trend_min_points(degree) points joined to its
// neighbour across the shorter gap.
std::vector<trend_stretch> trend_stretches(std::span<const double> time, int degree);

// The index of the stretch a time belongs to: the one that holds it, else the nearest.
std::size_t trend_stretch_of(std::span<const trend_stretch> stretches, double time);

// The trend: in stretch s, T(t) = Σ_{k=0..K} c_{s,k} P_k(x), P_k the Legendre polynomials and
// x the time scaled to [−1, 1] over the stretch (which keeps the terms apart, unlike powers of
// the time). c_{0,0} is held at 1, so the model's scale stays the first stretch's level, and
// c_{s,0} of a later stretch is its level against the first. Coefficients at s·(K + 1) + k.
double trend_value(int degree, std::span<const trend_stretch> stretches,
                   std::span<const double> coefficients, double time);

// The trend's basis at each point of a series, for the fit.
class trend_basis {
public:
    trend_basis(std::span<const double> time, int degree, std::vector<trend_stretch> stretches);
    trend_basis(std::span<const double> time, int degree)
        : trend_basis(time, degree, trend_stretches(time, degree)) {}

    int degree() const { return degree_; }
    const std::vector<trend_stretch>& stretches() const { return stretches_; }
    // all coefficients, c_{0,0} with them
    std::size_t coefficient_count() const {
        return stretches_.size() * static_cast<std::size_t>(degree_ + 1);
    }
    // the fitted ones: all but c_{0,0}
    std::size_t free_count() const { return coefficient_count() > 0 ? coefficient_count() - 1 : 0; }
    std::size_t stretch_of(std::size_t point) const { return stretch_[point]; }
    // P_0 .. P_K at a point, into `out` (degree + 1 values)
    void terms(std::size_t point, double* out) const;

private:
    int degree_;
    std::vector<trend_stretch> stretches_;
    std::vector<std::uint32_t> stretch_;
    std::vector<double> x_;
};

} // namespace dorvane::lab
