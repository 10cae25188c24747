// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/profile_walk.h"

#include "lab/fit/fit_uncertainty.h"
#include "lab/fit/local_problem.h"
#include "lab/fit/phase_bins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace dorvane::lab {

namespace {

// The χ² surface along one parameter: each step holds it further from the best value (twice as
// far as the step before) and solves for the rest from the step before, until χ² has grown by
// more than profile_reach or the parameter reaches the edge of [low, high].
constexpr double profile_reach = 9.0;
constexpr int profile_steps = 10;
constexpr std::size_t profile_bins = 1000;

struct profile_step {
    param_values values;
    double delta_chi2;
};

std::vector<profile_step> profile_walk(const prepared_data& prepared, const fit_options& options,
                                       const solution& best, double variance, int param,
                                       double step, double low, double high) {
    std::vector<profile_step> out;
    fit_options held = options;
    param_values from = best.values;
    for (int k = 0; k < profile_steps; ++k) {
        const double x = std::clamp(best.values[param] + step * std::ldexp(1.0, k), low, high);
        if (x == from[param]) {
            break;
        }
        held.fixed[param] = x;
        from[param] = x;
        local_problem local(prepared, held, from);
        // Δχ² is wanted to a tenth or so, of a χ² the size of the point count (at most a
        // thousand bins); a millionth of it leaves the walks' reach where a tighter solve puts it
        local.solve(1e-6);
        if (!usable(local.summary())) {
            break;
        }
        const double delta = 2.0 * (local.summary().final_cost - best.cost) / variance;
        out.push_back({local.values(), delta});
        from = local.values();
        if (delta > profile_reach) {
            break;
        }
    }
    return out;
}

// How far each parameter goes from the best value along a walk while χ²
// stays within `level` of the best; the crossing is placed by √Δχ², which grows straight with
// the distance where the surface is a parabola.
void profile_reach_add(const std::vector<profile_step>& walk, const param_values& best,
                       double level, limb_law law, param_values& far,
                       std::array<double, derived_count>& far_derived) {
    param_values last = best;
    double last_root = 0.0;
    const double edge = std::sqrt(level);
    const std::array<double, derived_count> best_derived = derived_of(best, law);
    for (const profile_step& s : walk) {
        const double root = std::sqrt(std::max(s.delta_chi2, 0.0));
        const double t = root > edge ? (edge - last_root) / (root - last_root) : 1.0;
        param_values v{};
        for (int i = 0; i < param_count; ++i) {
            v[i] = last[i] + std::clamp(t, 0.0, 1.0) * (s.values[i] - last[i]);
            far[i] = std::max(far[i], std::abs(v[i] - best[i]));
        }
        const std::array<double, derived_count> derived = derived_of(v, law);
        for (int d = 0; d < derived_count; ++d) {
            far_derived[d] = std::max(far_derived[d], std::abs(derived[d] - best_derived[d]));
        }
        if (root > edge) {
            return;
        }
        last = s.values;
        last_root = root;
    }
}

} // namespace

void profile_widen(const observations& data, const prepared_data& prepared,
                   const fit_options& options, const solution& solved, double variance,
                   fit_result& result, bool alternative) {
    const auto free = [&](int i) { return !param_held(options, i); };
    const auto status = [&](int i) { return result.params[i].status; };
    const auto partial_at = [](const param_values& at) {
        const double closest = std::cos(at[p_inclination] * (std::numbers::pi / 180.0));
        return closest > std::abs(at[p_radius1] - at[p_radius2]) &&
               closest < at[p_radius1] + at[p_radius2];
    };
    // A fit just short of a partial eclipse (a total one whose disks nearly touch inside, or a
    // graze): where the contact that tells them apart lies within 3σ of the covariance's, its
    // paraboloid stops there, and the valley of partial eclipses is walked as for one. The σ of
    // the distance to that contact is taken as if the parameters were independent.
    const auto partial_within_reach = [&](const param_values& at) {
        const double to_radians = std::numbers::pi / 180.0;
        const double closest = std::cos(at[p_inclination] * to_radians);
        const double margin = std::min(std::abs(std::abs(at[p_radius1] - at[p_radius2]) - closest),
                                       std::abs(at[p_radius1] + at[p_radius2] - closest));
        const auto sigma = [&](int i) {
            const param_result& r = result.params[i];
            return r.status == param_status::fitted ? r.sigma : 0.0;
        };
        const double closest_sigma =
            std::sin(at[p_inclination] * to_radians) * sigma(p_inclination) * to_radians;
        return margin <
               3.0 * std::sqrt(sigma(p_radius1) * sigma(p_radius1) +
                               sigma(p_radius2) * sigma(p_radius2) + closest_sigma * closest_sigma);
    };
    const auto edge_on_at = [&](const param_values& at) {
        return free(p_inclination) && at[p_inclination] > 90.0 - 1e-4;
    };
    // Near 90° the curve follows cos² i rather than i, whose slope in i changes by 3σ / (90° − i)
    // of itself over ±3σ: within near_edge_sigmas of 90° the covariance's paraboloid is bent
    // by half or more, and the inclination is walked both ways.
    constexpr double near_edge_sigmas = 6.0;
    const param_result& inclination = result.params[p_inclination];
    const auto near_edge_at = [&](const param_values& at) {
        return !edge_on_at(at) && free(p_inclination) &&
               inclination.status == param_status::fitted &&
               90.0 - at[p_inclination] < near_edge_sigmas * inclination.sigma;
    };
    bool unsure = false;
    for (const int i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
        unsure = unsure || status(i) == param_status::inseparable ||
                 status(i) == param_status::too_uncertain;
    }
    // where the covariance is the whole answer, nothing to walk (nor to bin)
    // A fraction that ends at 0 or 1 (a star too faint for its eclipse to show) is walked
    // inward like an edge-on inclination: how far the data let it go is its uncertainty.
    const bool fraction_bound = free(p_fraction) && status(p_fraction) == param_status::at_bound;
    if (!partial_at(solved.values) && !partial_within_reach(solved.values) && !unsure &&
        !edge_on_at(solved.values) && !near_edge_at(solved.values) && !fraction_bound) {
        return;
    }
    // Many points walk on narrow phase bins, from the minimum the bins have near the best (a
    // trend in time has no place in phase bins: those walk on the points).
    std::optional<phase_binned> bins;
    std::optional<prepared_data> prepared_bins;
    solution best = solved;
    if (data.size() > 2 * profile_bins && prepared.trend == nullptr) {
        bins = phase_bin(data, profile_bins);
        prepared_bins = prepare(bins->data);
        prepared_bins->prior_unit = prepared.prior_unit;
        best = solve_from(*prepared_bins, options, solved.values);
        if (!usable(best.local->summary())) {
            return;
        }
    }
    const prepared_data& walked = prepared_bins ? *prepared_bins : prepared;
    const param_values& v = best.values;
    // the values reported decide as well as the bins' own, which can stop a hair short of 90°
    const bool partial =
        partial_at(v) || partial_at(solved.values) || partial_within_reach(solved.values);
    const bool edge_on = edge_on_at(v) || edge_on_at(solved.values);
    std::vector<std::vector<profile_step>> walks;
    if (edge_on) {
        // χ² is even about 90°: one side is the other's mirror
        walks.push_back(
            profile_walk(walked, options, best, variance, p_inclination, -0.05, 0.0, 90.0));
    }
    // The valley is two-dimensional at worst: the fraction follows the ratio of the radii, and
    // their sum trades against the inclination at a fixed fraction.
    const int radius = v[p_radius2] < v[p_radius1] ? p_radius2 : p_radius1;
    const auto walk_both_ways = [&](int i, double least, double low, double high) {
        // the first step twice the covariance's σ: a paraboloid is then left behind in two
        const param_result& r = result.params[i];
        const double step = std::max(r.status == param_status::fitted ? 2.0 * r.sigma : 0.0, least);
        for (const double sign : {-1.0, 1.0}) {
            walks.push_back(
                profile_walk(walked, options, best, variance, i, sign * step, low, high));
        }
    };
    if (fraction_bound) {
        const double inward = solved.values[p_fraction] > 0.5 ? -1.0 : 1.0;
        walks.push_back(profile_walk(walked, options, best, variance, p_fraction, inward * 0.005,
                                     1e-6, 1.0 - 1e-6));
    }
    if (!edge_on && (near_edge_at(v) || near_edge_at(solved.values))) {
        walk_both_ways(p_inclination, 0.01, 0.0, 90.0);
    }
    if ((partial || unsure) && free(radius) && free(p_radius1 + p_radius2 - radius)) {
        if (!alternative) {
            walk_both_ways(radius, 0.005 * v[radius], radius_floor,
                           0.98 - v[p_radius1 + p_radius2 - radius]);
        }
        if (free(p_fraction)) {
            walk_both_ways(p_fraction, 0.005, 1e-6, 1.0 - 1e-6);
        }
    }
    if (walks.empty()) {
        return;
    }
    param_values one{};
    param_values three{};
    std::array<double, derived_count> one_derived{};
    std::array<double, derived_count> three_derived{};
    for (const auto& walk : walks) {
        profile_reach_add(walk, v, 1.0, options.model.law, one, one_derived);
        profile_reach_add(walk, v, profile_reach, options.model.law, three, three_derived);
    }
    // the derived quantities move along the same valley: their σ follows the walks too
    for (int d = 0; d < derived_count; ++d) {
        derived_result& r = result.derived[d];
        const double reach = std::max(one_derived[d], three_derived[d] / 3.0);
        if (std::isfinite(reach) && reach > r.sigma) {
            r.sigma = reach;
        }
    }
    for (int i = 0; i < param_count; ++i) {
        param_result& r = result.params[i];
        const bool widen = r.status == param_status::fitted ||
                           r.status == param_status::inseparable ||
                           r.status == param_status::too_uncertain ||
                           (i == p_inclination && edge_on) || (i == p_fraction && fraction_bound);
        const double reach = std::max(one[i], three[i] / 3.0);
        if (!free(i) || !widen || !(reach > 0.0)) {
            continue;
        }
        const double sigma = std::max(r.status == param_status::fitted ? r.sigma : 0.0, reach);
        r.sigma = sigma;
        r.status = i == p_scale || sigma < param_ranges[i].high - param_ranges[i].low
                       ? param_status::fitted
                       : param_status::too_uncertain;
    }
}

} // namespace dorvane::lab
