// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/trend.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dorvane::lab {

namespace {

// P_0(x) .. P_K(x) by Bonnet's recursion.
void legendre(double x, int degree, double* out) {
    out[0] = 1.0;
    if (degree >= 1) {
        out[1] = x;
    }
    for (int k = 1; k < degree; ++k) {
        out[k + 1] = ((2.0 * k + 1.0) * x * out[k] - k * out[k - 1]) / (k + 1.0);
    }
}

double scaled(const trend_stretch& s, double time) {
    const double span = s.end - s.begin;
    return span > 0.0 ? std::clamp(2.0 * (time - s.begin) / span - 1.0, -1.0, 1.0) : 0.0;
}

std::vector<double> sorted(std::span<const double> time) {
    std::vector<double> out(time.begin(), time.end());
    std::sort(out.begin(), out.end());
    return out;
}

double gap_of(const std::vector<double>& t) {
    std::vector<double> step;
    step.reserve(t.size());
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i] > t[i - 1]) {
            step.push_back(t[i] - t[i - 1]);
        }
    }
    if (step.empty()) {
        return trend_min_gap;
    }
    const auto middle = step.begin() + static_cast<std::ptrdiff_t>(step.size() / 2);
    std::nth_element(step.begin(), middle, step.end());
    return std::max(trend_spacing_factor * *middle, trend_min_gap);
}

} // namespace

double trend_gap(std::span<const double> time) {
    return gap_of(sorted(time));
}

std::size_t trend_min_points(int degree) {
    return 3 * static_cast<std::size_t>(degree + 1);
}

std::vector<trend_stretch> trend_stretches(std::span<const double> time, int degree) {
    const std::vector<double> t = sorted(time);
    if (t.empty()) {
        return {};
    }
    const double gap = gap_of(t);
    std::vector<trend_stretch> out{{t.front(), t.front(), 0}};
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i > 0 && t[i] - t[i - 1] > gap) {
            out.push_back({t[i], t[i], 0});
        }
        out.back().end = t[i];
        out.back().points += 1;
    }
    // too few points for their own polynomial: into the neighbour across the shorter gap
    const std::size_t least = trend_min_points(degree);
    while (out.size() > 1) {
        const auto small = std::find_if(out.begin(), out.end(),
                                        [&](const trend_stretch& s) { return s.points < least; });
        if (small == out.end()) {
            break;
        }
        auto into = small;
        if (small == out.begin()) {
            into = std::next(small);
        } else if (std::next(small) == out.end() ||
                   small->begin - std::prev(small)->end <= std::next(small)->begin - small->end) {
            into = std::prev(small);
        } else {
            into = std::next(small);
        }
        into->begin = std::min(into->begin, small->begin);
        into->end = std::max(into->end, small->end);
        into->points += small->points;
        out.erase(small);
    }
    return out;
}

std::size_t trend_stretch_of(std::span<const trend_stretch> stretches, double time) {
    // the first stretch that ends at or after the time, or the one before it when nearer
    const auto after = std::lower_bound(stretches.begin(), stretches.end(), time,
                                        [](const trend_stretch& s, double t) { return s.end < t; });
    if (after == stretches.end()) {
        return stretches.empty() ? 0 : stretches.size() - 1;
    }
    const auto k = static_cast<std::size_t>(after - stretches.begin());
    if (k > 0 && time < after->begin && time - stretches[k - 1].end < after->begin - time) {
        return k - 1;
    }
    return k;
}

double trend_value(int degree, std::span<const trend_stretch> stretches,
                   std::span<const double> coefficients, double time) {
    if (degree < 0 || stretches.empty()) {
        return 1.0;
    }
    const std::size_t s = trend_stretch_of(stretches, time);
    std::vector<double> p(static_cast<std::size_t>(degree) + 1);
    legendre(scaled(stretches[s], time), degree, p.data());
    double sum = 0.0;
    for (int k = 0; k <= degree; ++k) {
        sum +=
            coefficients[s * static_cast<std::size_t>(degree + 1) + static_cast<std::size_t>(k)] *
            p[static_cast<std::size_t>(k)];
    }
    return sum;
}

trend_basis::trend_basis(std::span<const double> time, int degree,
                         std::vector<trend_stretch> stretches)
    : degree_(degree), stretches_(std::move(stretches)) {
    stretch_.reserve(time.size());
    x_.reserve(time.size());
    for (const double t : time) {
        const std::size_t s = trend_stretch_of(stretches_, t);
        stretch_.push_back(static_cast<std::uint32_t>(s));
        x_.push_back(stretches_.empty() ? 0.0 : scaled(stretches_[s], t));
    }
}

void trend_basis::terms(std::size_t point, double* out) const {
    legendre(x_[point], degree_, out);
}

} // namespace dorvane::lab
