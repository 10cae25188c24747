// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/light_curve_fit.h"

#include "lab/fit/fit_uncertainty.h"
#include "lab/fit/local_problem.h"
#include "lab/fit/no_eclipse_fit.h"
#include "lab/fit/phase_bins.h"
#include "lab/fit/profile_walk.h"
#include "lab/fit/refit_errors.h"
#include "lab/fit/time_bins.h"
#include "lab/input_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <tuple>

namespace dorvane::lab {

namespace {

// A fixed radius leaves the fitted one at least this much room below 1 − it.
constexpr double max_lone_fixed_radius = 0.9999;

} // namespace

bool plain_model(const fit_options& options) {
    const model_setup& m = options.model;
    if (m.law != limb_law::uniform || m.exposure > 0.0 || m.harmonics > 0) {
        return false;
    }
    for (const int i : {p_e_cos_w, p_e_sin_w, p_l3}) {
        if (!param_held(options, i) || param_held_value(options, i) != 0.0) {
            return false;
        }
    }
    return true;
}

namespace {

// How many of the grid's valleys the local solves start from, and on how many phase bins they
// first descend when the data have many more points.
constexpr std::size_t valley_starts = 4;
constexpr std::size_t local_bins = 300;

// One σ of a point from neighbours in phase, for data without errors of their own: the
// differences of successive points hold twice the variance (each scaled by its pair's relative
// errors, as bins of unequal size carry), and their median ignores the few that cross an
// eclipse's steep sides. Any model smooth over the spacing leaves it unchanged.
double point_scatter(const observations& data) {
    const std::size_t n = data.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return data.phase[a] < data.phase[b]; });
    std::vector<double> step;
    step.reserve(n);
    double sum2 = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t a = order[k - 1];
        const std::size_t b = order[k];
        const double pair =
            data.weighted() ? std::hypot(data.sigma[a], data.sigma[b]) : std::numbers::sqrt2;
        const double d = (data.intensity[b] - data.intensity[a]) / pair;
        step.push_back(std::abs(d));
        sum2 += d * d;
    }
    if (step.empty()) {
        return 1.0;
    }
    const auto middle = step.begin() + static_cast<std::ptrdiff_t>(step.size() / 2);
    std::nth_element(step.begin(), middle, step.end());
    // the median of |x| for a Gaussian x of unit σ
    const double median_sigma = *middle / 0.6744897501960817;
    if (median_sigma > 0.0 && std::isfinite(median_sigma)) {
        return median_sigma;
    }
    // quantised intensities can leave most steps 0
    const double rms = std::sqrt(sum2 / static_cast<double>(step.size()));
    return rms > 0.0 && std::isfinite(rms) ? rms : 1.0;
}

bool cheaper(const solution& x, const solution& y) {
    return x.cost < y.cost;
}

// Drops the solves that failed: they have no result to follow into the covariance. Throws
// input_error when none is left.
void keep_usable(std::vector<solution>& solutions) {
    const auto failed =
        std::stable_partition(solutions.begin(), solutions.end(),
                              [](const solution& x) { return usable(x.local->summary()); });
    if (failed == solutions.begin()) {
        throw input_error("the solver failed, so there is no fit: " +
                          (solutions.empty() ? std::string("no start")
                                             : solutions.front().local->summary().message));
    }
    solutions.erase(failed, solutions.end());
}

// Two minima are one when every parameter agrees to well within what any fit resolves, and the
// same star is the larger: which one is, the data may tell even when the radii are near equal.
bool same_solution(const param_values& a, const param_values& b) {
    if ((a[p_radius1] - a[p_radius2]) * (b[p_radius1] - b[p_radius2]) < 0.0) {
        return false;
    }
    constexpr param_values tolerance = {2e-3, 2e-3, 5e-3, 0.05, 5e-4, 0.0, 5e-3,
                                        5e-3, 5e-3, 5e-3, 1e-3, 1e-3, 2e-3};
    for (int i = 0; i < param_count; ++i) {
        const double t = i == p_scale ? 1e-3 * std::abs(a[i]) : tolerance[i];
        if (!(std::abs(a[i] - b[i]) <= t)) {
            return false;
        }
    }
    return true;
}

// Partial eclipses leave the ratio of the radii almost free against the surface-brightness
// ratio: a second minimum often lies near the radii swapped and the light shares with them.
std::optional<param_values> mirrored(const param_values& v, const fit_options& options) {
    if (options.fixed[p_radius1] || options.fixed[p_radius2]) {
        return std::nullopt;
    }
    const double closest = std::cos(v[p_inclination] * (std::numbers::pi / 180.0));
    const bool partial =
        closest > std::abs(v[p_radius1] - v[p_radius2]) && closest < v[p_radius1] + v[p_radius2];
    // limb darkening, third light and an eccentric orbit blur what tells the two apart in
    // total eclipses too
    if (!partial && plain_model(options)) {
        return std::nullopt;
    }
    param_values out = v;
    out[p_radius1] = v[p_radius2];
    out[p_radius2] = v[p_radius1];
    out[p_fraction] = 1.0 - v[p_fraction];
    std::swap(out[p_ld1_a], out[p_ld2_a]);
    std::swap(out[p_ld1_b], out[p_ld2_b]);
    return out;
}

// Which star is the larger one is what the two eclipses' shapes tell least: with uniform disks a
// total eclipse and a transit are both flat, and their depths follow the surface brightnesses.
// The other branch keeps those (so both depths) and trades the radii, a place no local solve
// reaches from the first, since it would have to pass through equal radii.
std::optional<param_values> radii_traded(const param_values& v, const fit_options& options) {
    // limb darkening rounds a transit's floor and leaves an occultation's flat: the shapes
    // tell the branches apart
    if (!plain_model(options) || options.fixed[p_radius1] || options.fixed[p_radius2] ||
        options.fixed[p_fraction]) {
        return std::nullopt;
    }
    const double r1 = v[p_radius1];
    const double r2 = v[p_radius2];
    const double f = v[p_fraction];
    if (!(f > 0.0 && f < 1.0) || !(std::abs(r1 - r2) > 1e-9 * (r1 + r2))) {
        return std::nullopt;
    }
    // star2's surface brightness over star1's, and the fraction that keeps it with the radii
    // traded
    const double surface = (1.0 - f) * r1 * r1 / (f * r2 * r2);
    param_values out = v;
    out[p_radius1] = r2;
    out[p_radius2] = r1;
    out[p_fraction] = r2 * r2 / (r2 * r2 + surface * r1 * r1);
    return out;
}

// The points with those far outside both eclipses taken as one: out of eclipse the windows'
// model is its scale alone, so their χ² is that of their weighted mean plus their scatter about
// it, which no value changes.
struct merged_points {
    observations data;
    prepared_data prepared;
    std::vector<std::size_t> far; // the points taken together
    double scatter = 0.0;         // their χ² about their mean
};

// Finishes a solution of the bins on the points. Points seen whole with a quarter more room
// than the eclipse takes at `from` are merged; should the solve end where any of them is in
// eclipse after all, it is done again on every point.
solution finish_on_points(const observations& data, const prepared_data& prepared,
                          const fit_options& options, const param_values& from) {
    if (!plain_model(options) || options.loss != loss_kind::none || prepared.trend != nullptr) {
        return solve_from(prepared, options, from);
    }
    // whether point i is seen whole at v, with the reach of its eclipses times `room`
    const auto apart = [&](std::size_t i, const param_values& v, double room) {
        const double cos_i = std::cos(v[p_inclination] * (std::numbers::pi / 180.0));
        const double shift = (2.0 * std::numbers::pi) * v[p_shift];
        const double s = prepared.sin_w[i];
        const double c = prepared.cos_w[i];
        const double sin_w = s * std::cos(shift) - c * std::sin(shift);
        const double y = (c * std::cos(shift) + s * std::sin(shift)) * cos_i;
        const double reach = room * (v[p_radius1] + v[p_radius2]);
        return !(sin_w * sin_w + y * y < reach * reach);
    };
    auto merged = std::make_shared<merged_points>();
    const std::size_t n = data.size();
    double sum_w = 0.0;
    double sum_wy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = prepared.weight[i] * prepared.weight[i];
        if (apart(i, from, 1.25)) {
            merged->far.push_back(i);
            sum_w += w;
            sum_wy += w * data.intensity[i];
        } else {
            merged->data.phase.push_back(data.phase[i]);
            merged->data.intensity.push_back(data.intensity[i]);
            merged->data.sigma.push_back(1.0 / prepared.weight[i]);
        }
    }
    if (merged->far.size() < 2 || !(sum_w > 0.0)) {
        return solve_from(prepared, options, from);
    }
    const double mean = sum_wy / sum_w;
    for (const std::size_t i : merged->far) {
        const double r = (data.intensity[i] - mean) * prepared.weight[i];
        merged->scatter += r * r;
    }
    // the mean stands where its first point does, out of eclipse
    merged->data.phase.push_back(data.phase[merged->far.front()]);
    merged->data.intensity.push_back(mean);
    merged->data.sigma.push_back(1.0 / std::sqrt(sum_w));
    merged->prepared = prepare(merged->data);
    merged->prepared.prior_unit = prepared.prior_unit;
    solution s = solve_from(merged->prepared, options, from);
    if (std::any_of(merged->far.begin(), merged->far.end(),
                    [&](std::size_t i) { return !apart(i, s.values, 1.0); })) {
        return solve_from(prepared, options, from);
    }
    s.cost += 0.5 * merged->scatter;
    s.owned_data = merged;
    return s;
}

// Ends a solve whose values come within same_solution of a minimum found before: it is that
// minimum, and the steps that would settle it there again only cost time.
class known_minimum_stop : public ceres::IterationCallback {
public:
    known_minimum_stop(const local_problem& local, const std::vector<solution>& found)
        : local_(local), found_(found) {}

    ceres::CallbackReturnType operator()(const ceres::IterationSummary& step) override {
        if (!step.step_is_successful) {
            return ceres::SOLVER_CONTINUE;
        }
        param_values v = local_.values();
        if (v[p_inclination] > 90.0) {
            v[p_inclination] = 180.0 - v[p_inclination]; // as the solve folds it at its end
        }
        reached_ = std::any_of(found_.begin(), found_.end(),
                               [&](const solution& s) { return same_solution(s.values, v); });
        return reached_ ? ceres::SOLVER_TERMINATE_SUCCESSFULLY : ceres::SOLVER_CONTINUE;
    }

    bool reached() const { return reached_; }

private:
    const local_problem& local_;
    const std::vector<solution>& found_;
    bool reached_ = false;
};

// Local solves from every start, and from the mirror of the best for partial eclipses and the
// best with the radii traded; the cheapest first. A solve that reaches a minimum found before
// ends there and is left out.
std::vector<solution> descend(const prepared_data& prepared, const fit_options& options,
                              const std::vector<param_values>& starts) {
    std::vector<solution> out;
    std::vector<solution> found; // the usable ones so far
    // stoppable: whether the solve may end at a minimum found before
    const auto add = [&](const param_values& start, bool stoppable = true) {
        auto local = std::make_shared<local_problem>(prepared, options, start);
        known_minimum_stop stop(*local, found);
        local->solve(1e-9, found.empty() || !stoppable ? nullptr : &stop);
        if (stop.reached()) {
            return;
        }
        const solution s{local, local->summary().final_cost, local->values(), {}};
        if (usable(local->summary())) {
            found.push_back(s);
        }
        out.push_back(s);
    };
    for (const param_values& start : starts) {
        add(start);
    }
    keep_usable(out);
    std::sort(out.begin(), out.end(), cheaper);
    if (!options.global_stage) {
        return out;
    }
    const param_values best = out.front().values;
    // Radii nearer than same_solution tells apart let a step of the solve from the traded branch
    // cross to the first one on its way back to its own minimum: that solve is not stopped there.
    const auto mirror = mirrored(best, options);
    const auto traded = radii_traded(best, options);
    const bool near_equal = std::abs(best[p_radius1] - best[p_radius2]) < 2e-3;
    for (const auto& [extra, stoppable] :
         {std::pair{mirror, true}, std::pair{traded, !near_equal}}) {
        if (!extra) {
            continue;
        }
        const param_values& start = *extra; // a lambda may not capture a binding (clang)
        if (std::none_of(out.begin(), out.end(),
                         [&](const solution& s) { return same_solution(s.values, start); })) {
            add(start, stoppable);
        }
    }
    keep_usable(out);
    std::sort(out.begin(), out.end(), cheaper);
    return out;
}

} // namespace

bool fit_result::all_determined() const {
    return std::all_of(params.begin(), params.end(), [](const param_result& p) {
        return p.status == param_status::fitted || p.status == param_status::fixed ||
               p.status == param_status::at_bound;
    });
}

namespace {

// Wald–Wolfowitz runs test on the signs of the residuals taken in phase order (or in time
// order, where a slow wander shows), over the points that `keep` selects.
double runs_z(const observations& data, const std::vector<double>& residual,
              const std::vector<bool>& keep, bool by_time = false) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (keep[i]) {
            order.push_back(i);
        }
    }
    if (by_time) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return data.time[a] < data.time[b]; });
    } else {
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return data.phase[a] - std::floor(data.phase[a]) <
                   data.phase[b] - std::floor(data.phase[b]);
        });
    }
    double above = 0.0;
    double below = 0.0;
    double runs = 0.0;
    int last = 0;
    for (const std::size_t i : order) {
        const int sign = residual[i] > 0.0 ? 1 : residual[i] < 0.0 ? -1 : 0;
        if (sign == 0) {
            continue;
        }
        (sign > 0 ? above : below) += 1.0;
        runs += sign != last ? 1.0 : 0.0;
        last = sign;
    }
    const double total = above + below;
    if (above < 1.0 || below < 1.0 || total < 3.0) {
        return 0.0;
    }
    const double expected = 2.0 * above * below / total + 1.0;
    const double variance = (expected - 1.0) * (expected - 2.0) / (total - 1.0);
    return variance > 0.0 ? (runs - expected) / std::sqrt(variance) : 0.0;
}

// Residuals with far fewer sign changes than noise gives (4.5σ in any of the tests: once in
// 150,000 fits by chance) follow a shape the model lacks: in phase (z), or in time (time_z).
std::string structure_warning(double z, double time_z, const fit_options& options) {
    const bool in_phase = z < -4.5;
    const bool in_time = time_z < -4.5;
    if (!in_phase && !in_time) {
        return {};
    }
    std::vector<std::string> missing;
    if (in_phase && options.model.law == limb_law::uniform) {
        missing.push_back("limb darkening (--ld quadratic)");
    }
    if (in_phase && !(options.model.exposure > 0.0)) {
        missing.push_back("exposure smearing (--exposure, for long exposures)");
    }
    if (in_phase && options.model.harmonics == 0) {
        missing.push_back("light between the eclipses (--harmonics 2)");
    }
    if (in_phase && !options.freed[p_e_cos_w] && !options.fixed[p_e_cos_w]) {
        missing.push_back("an eccentric orbit (--free e_cos_w --free e_sin_w)");
    }
    if (in_time && options.detrend < 0) {
        missing.push_back("a slow trend in time (--detrend 2)");
    }
    std::string out = "The residuals are structured (runs test " +
                      std::to_string(static_cast<int>(std::lround(std::min(z, time_z)))) +
                      " sigma below chance" + (in_phase ? "" : ", in time order") +
                      "): the model misses something";
    for (std::size_t k = 0; k < missing.size(); ++k) {
        out += (k == 0 ? "; try " : k + 1 == missing.size() ? " or " : ", ") + missing[k];
    }
    return out + ".";
}

} // namespace

bool param_held(const fit_options& options, int i) {
    return options.fixed[i].has_value() || (i >= windows_param_count && !options.freed[i]);
}

double param_held_value(const fit_options& options, int i) {
    if (options.fixed[i]) {
        return *options.fixed[i];
    }
    if (options.start) {
        return (*options.start)[i];
    }
    return param_defaults(options.model.law)[i];
}

prior prior_parse(const std::string& text) {
    const std::size_t equals = text.find('=');
    const std::size_t colon = text.find(':', equals == std::string::npos ? 0 : equals);
    const std::string usage = "--prior takes NAME=VALUE:SIGMA, NAME a parameter or light_ratio, "
                              "k or sum: '" +
                              text + "'";
    if (equals == std::string::npos || colon == std::string::npos) {
        throw input_error(usage);
    }
    const std::string name = text.substr(0, equals);
    prior out;
    if (const auto index = param_find(name)) {
        out.target = *index;
    } else if (name == "sum") {
        out.target = derived_base + d_sum;
    } else if (name == "k") {
        out.target = derived_base + d_k;
    } else if (name == "light_ratio") {
        out.target = derived_base + d_light_ratio;
    } else {
        throw input_error(usage);
    }
    const auto value = number_parse(text.substr(equals + 1, colon - equals - 1));
    const auto sigma = number_parse(text.substr(colon + 1));
    if (!value || !sigma) {
        throw input_error("--prior " + text + ": the value and the sigma must be numbers");
    }
    if (!(*sigma > 0.0)) {
        throw input_error("--prior " + text + ": the sigma must be above 0");
    }
    out.value = *value;
    out.sigma = *sigma;
    return out;
}

std::string fixed_values_problem(const std::array<std::optional<double>, param_count>& fixed) {
    const auto text = [](double v) {
        char out[32];
        std::snprintf(out, sizeof out, "%.10g", v);
        return std::string(out);
    };
    const auto& r1 = fixed[p_radius1];
    const auto& r2 = fixed[p_radius2];
    if (r1 && r2 && !(*r1 + *r2 < 1.0)) {
        return "radius1 " + text(*r1) + " + radius2 " + text(*r2) + " = " + text(*r1 + *r2) +
               ": the sum of the radii must be below 1";
    }
    if (r1.has_value() != r2.has_value()) {
        const bool first = r1.has_value();
        const double v = first ? *r1 : *r2;
        if (!(v < max_lone_fixed_radius)) {
            return std::string(first ? "radius1 " : "radius2 ") + text(v) +
                   ": a fixed radius must be below " + text(max_lone_fixed_radius) + " so that " +
                   (first ? "radius2" : "radius1") + ", still fitted, has room below 1 minus it";
        }
    }
    return {};
}

namespace {

// The fit of data, which are the bins of `origin` when it is given: the statistics are then the
// points' own.
fit_result fit_core(const observations& data, const fit_options& options,
                    const time_binned* origin) {
    const std::size_t n = data.size();
    if (const std::string problem = fixed_values_problem(options.fixed); !problem.empty()) {
        throw input_error("--fix " + problem);
    }
    if (const auto bad = observations_problem(data)) {
        char phase[32];
        std::snprintf(phase, sizeof phase, "%.6g", data.phase[bad->index]);
        throw input_error("point " + std::to_string(bad->index + 1) + " (phase " + phase +
                          "): " + bad->reason);
    }
    int free_count = 2 * options.model.harmonics;
    for (int i = 0; i < param_count; ++i) {
        free_count += param_held(options, i) ? 0 : 1;
    }
    std::optional<trend_basis> trend;
    if (options.detrend >= 0) {
        if (data.time.size() != n) {
            throw input_error("a trend in time (--detrend) needs each point's time, and these "
                              "points have none; fit the time series with --period and --epoch");
        }
        trend.emplace(data.time, options.detrend,
                      options.trend_stretches.empty() ? trend_stretches(data.time, options.detrend)
                                                      : options.trend_stretches);
        free_count += static_cast<int>(trend->free_count());
    }
    if (n <= static_cast<std::size_t>(free_count)) {
        throw input_error(std::to_string(n) + " points, but " + std::to_string(free_count) +
                          " free parameters need at least " + std::to_string(free_count + 1) +
                          " (hold some with --fix)");
    }
    if (options.model.law != limb_law::uniform) {
        for (const auto& [a, b, star] :
             {std::tuple{p_ld1_a, p_ld1_b, "star1"}, std::tuple{p_ld2_a, p_ld2_b, "star2"}}) {
            // the value the fit starts from or holds
            const double va = param_held_value(options, a);
            const double vb = param_held_value(options, b);
            if (const std::string why = limb_darkening_problem({options.model.law, va, vb});
                !why.empty()) {
                throw input_error(std::string(star) + "'s " +
                                  std::string(ld_law_name(options.model.law)) + " limb darkening " +
                                  std::to_string(va) + ", " + std::to_string(vb) + ": " + why);
            }
        }
    }
    // whether the points carried their own errors (time bins carry relative ones otherwise)
    const bool point_errors = origin ? origin->point_errors : data.weighted();
    prepared_data prepared = prepare(data);
    prepared.trend = trend ? &*trend : nullptr;
    if (!options.priors.empty() && !point_errors) {
        prepared.prior_unit = point_scatter(data);
    }
    const std::vector<double>& weight = prepared.weight;

    // The grid works on the windows' model; the other parameters start where the caller put
    // them, or at their defaults.
    const param_values initial = options.start ? *options.start : param_defaults(options.model.law);
    std::vector<param_values> starts;
    if (options.global_stage) {
        starts = global_starts(data, options, valley_starts);
        for (param_values& start : starts) {
            for (int i = windows_param_count; i < param_count; ++i) {
                start[i] = initial[i];
            }
        }
    }
    if (options.start) {
        starts.push_back(*options.start);
    }
    if (starts.empty()) {
        param_values start = param_defaults(options.model.law);
        const param_values geometry = {0.3, 0.3, 0.5, 80.0, 0.0, 1.0};
        std::copy(geometry.begin(), geometry.begin() + windows_param_count, start.begin());
        starts.push_back(start);
    }

    // Many points: each start first descends on phase bins, and only the solutions that could
    // matter are finished on every point, which then takes few steps.
    std::vector<solution> solutions;
    if (n > 2 * local_bins && starts.size() > 1) {
        const phase_binned bins = phase_bin(data, local_bins);
        prepared_data prepared_bins = prepare(bins.data);
        prepared_bins.prior_unit = prepared.prior_unit;
        const std::vector<solution> coarse = descend(prepared_bins, options, starts);
        // the points' variance, in χ² units, as the best binned solution estimates it
        const double dof = static_cast<double>(n) - free_count;
        const double variance =
            data.weighted() ? 1.0
                            : std::max((2.0 * coarse.front().cost + bins.scatter) / dof, 1e-300);
        for (std::size_t k = 0; k < coarse.size(); ++k) {
            const solution& c = coarse[k];
            const bool seen =
                std::any_of(coarse.begin(), coarse.begin() + static_cast<std::ptrdiff_t>(k),
                            [&](const solution& o) { return same_solution(o.values, c.values); });
            if (k == 0 || (!seen && 2.0 * (c.cost - coarse.front().cost) / variance <
                                        2.0 * alternative_delta_chi2)) {
                solutions.push_back(finish_on_points(data, prepared, options, c.values));
            }
        }
        keep_usable(solutions);
        std::sort(solutions.begin(), solutions.end(), cheaper);
    } else {
        solutions = descend(prepared, options, starts);
    }
    local_problem* const best = solutions.front().local.get();

    // what stands for each point: the bins weigh as many points as they hold
    const std::size_t points = origin ? origin->points : n;
    const double scatter = origin ? origin->scatter : 0.0;
    const auto count = [&](std::size_t i) { return origin ? origin->count[i] : 1.0; };
    fit_result result;
    result.values = best->values();
    result.model = options.model;
    result.points = points;
    result.free_parameters = free_count;
    result.weighted = point_errors;
    result.converged = best->summary().termination_type == ceres::CONVERGENCE;
    result.solver_report = best->summary().message;
    if (trend) {
        result.trend.degree = trend->degree();
        result.trend.stretches = trend->stretches();
        for (const double c : best->trend()) {
            result.trend.coefficients.push_back({c, 0.0, param_status::fitted});
        }
    }
    double chi2 = 0.0;
    double sum2 = 0.0;
    double eclipse_points = 0.0;
    const param_values& v = result.values;
    const model_curve curve(v, options.model, best->harmonic());
    std::vector<double> residual(n);
    std::vector<bool> in_eclipse(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (curve.eclipsed(data.phase[i])) {
            eclipse_points += count(i);
            in_eclipse[i] = true;
        }
        const double model =
            curve.value(data.phase[i]) * (trend ? trend_at(result.trend, data.time[i]) : 1.0);
        const double r = model - data.intensity[i];
        residual[i] = r;
        sum2 += count(i) * r * r;
        chi2 += (r * weight[i]) * (r * weight[i]);
    }
    // Over all points, and over the eclipses alone, where a wrong shape hides among few points.
    result.runs_z = std::min(runs_z(data, residual, std::vector<bool>(n, true)),
                             runs_z(data, residual, in_eclipse));
    // residuals a millionth of the light are the solver's tolerance on noiseless data, with a
    // structure of their own that says nothing about the model
    const double time_z =
        data.time.size() == n ? runs_z(data, residual, std::vector<bool>(n, true), true) : 0.0;
    const bool noiseless = std::sqrt(sum2 / static_cast<double>(n)) <= 1e-6 * std::abs(v[p_scale]);
    result.structure_warning = noiseless ? "" : structure_warning(result.runs_z, time_z, options);
    const std::array<double, derived_count> derived = derived_of(v, options.model.law);
    for (int d = 0; d < derived_count; ++d) {
        result.derived[d] = {derived[d], 0.0};
    }
    for (const prior& p : options.priors) {
        const double q = p.target < param_count ? v[p.target] : derived[p.target - derived_base];
        result.prior_chi2 += ((q - p.value) / p.sigma) * ((q - p.value) / p.sigma);
    }
    result.eclipse_points = static_cast<std::size_t>(std::llround(eclipse_points));
    chi2 += scatter;
    sum2 += origin ? origin->plain_scatter : 0.0;
    const double dof = static_cast<double>(points) - free_count;
    result.chi2_per_dof = chi2 / dof;
    result.rms = std::sqrt(sum2 / static_cast<double>(points));
    // Without errors the scatter of the points is the only measure of their errors; with a robust
    // loss the scatter that counts is the loss's own.
    const double prior_cost = 0.5 * result.prior_chi2 * prepared.prior_unit * prepared.prior_unit;
    const double robust_per_dof = (2.0 * (solutions.front().cost - prior_cost) + scatter) / dof;
    const double sigma_scale = point_errors ? 1.0 : robust_per_dof;
    uncertainties(*best, options, sigma_scale, result);

    // Other minima that fit almost as well, from the same cost the solver minimised: a
    // difference of χ² below the threshold cannot tell them from the best.
    const double variance_scale = point_errors ? 1.0 : robust_per_dof;
    // one answer when no parameter of the two differs by more than its uncertainty
    const auto same_within_sigma = [&](const param_values& a, const param_values& b) {
        for (int i = 0; i < param_count; ++i) {
            const param_result& r = result.params[i];
            if (r.status == param_status::fitted && std::abs(a[i] - b[i]) > r.sigma) {
                return false;
            }
        }
        return same_solution(a, b);
    };
    std::vector<std::size_t> alternative_of; // each alternative's solution
    for (std::size_t k = 1; k < solutions.size(); ++k) {
        solution& other = solutions[k];
        const double delta = 2.0 * (other.cost - solutions.front().cost) / variance_scale;
        const bool seen = std::any_of(
            solutions.begin(), solutions.begin() + static_cast<std::ptrdiff_t>(k),
            [&](const solution& s) { return same_within_sigma(s.values, other.values); });
        if (!(delta < alternative_delta_chi2) || seen || !other.converged()) {
            continue;
        }
        fit_result scratch;
        uncertainties(*other.local, options, sigma_scale, scratch);
        result.alternatives.push_back({other.values, scratch.params, delta});
        alternative_of.push_back(k);
    }

    // Does the model fit better than the light without an eclipse (a constant, or the
    // harmonics and the trend alone, which follow variations a constant cannot) by more than
    // noise would allow? Without that the data show no eclipse, and only the scale means
    // anything.
    const no_eclipse_fit flat = fit_without_eclipse(data, weight, options.model.harmonics,
                                                    trend ? &*trend : nullptr, v[p_shift]);
    const double chi2_constant = flat.chi2 + scatter;
    const double variance = point_errors ? 1.0 : chi2 / dof;
    result.eclipse_significance = variance > 0.0 ? (chi2_constant - chi2) / variance : INFINITY;
    // χ² of 5 degrees of freedom exceeds 25.7 by chance once in 10,000
    if (result.eclipse_significance < 25.7) {
        for (int i = 0; i < param_count; ++i) {
            if (i != p_scale && !param_held(options, i)) {
                result.params[i].status = param_status::no_eclipse;
            }
        }
        const double constant_variance =
            point_errors
                ? 1.0
                : chi2_constant / (static_cast<double>(points) - static_cast<double>(flat.terms));
        if (!options.fixed[p_scale]) {
            result.values[p_scale] = flat.level;
            result.params[p_scale] = {flat.level,
                                      std::sqrt(constant_variance * flat.level_variance),
                                      param_status::fitted};
        }
        // the light's variation in phase is still measured, by the fit without the eclipse
        for (std::size_t j = 0; j < result.harmonic.size() && j < flat.harmonic.size(); ++j) {
            result.harmonic[j] = {flat.harmonic[j],
                                  std::sqrt(constant_variance * flat.harmonic_variance[j]),
                                  param_status::fitted};
        }
    }
    if (options.errors == error_method::covariance && options.profile &&
        result.eclipse_significance >= 25.7) {
        profile_widen(data, prepared, options, solutions.front(), variance_scale, result);
        // an alternative lies in a valley of its own, as curved: its walks are its own too
        for (std::size_t a = 0; a < result.alternatives.size(); ++a) {
            fit_result scratch;
            scratch.params = result.alternatives[a].params;
            profile_widen(data, prepared, options, solutions[alternative_of[a]], variance_scale,
                          scratch, true);
            result.alternatives[a].params = scratch.params;
        }
    }
    if (options.errors == error_method::monte_carlo && result.eclipse_significance >= 25.7) {
        monte_carlo_errors(data, options, result);
    }
    if (options.errors == error_method::residual_permutation &&
        result.eclipse_significance >= 25.7) {
        residual_permutation_errors(data, options, result);
    }
    return result;
}

} // namespace

fit_result light_curve_fit(const observations& data, const fit_options& options) {
    return fit_core(data, options, nullptr);
}

double trend_at(const trend_result& trend, double time) {
    if (trend.degree < 0) {
        return 1.0;
    }
    std::vector<double> c;
    c.reserve(trend.coefficients.size());
    for (const param_result& r : trend.coefficients) {
        c.push_back(r.value);
    }
    return trend_value(trend.degree, trend.stretches, c, time);
}

fit_result light_curve_fit(const time_binned& binned, const fit_options& options) {
    return fit_core(binned.bins, options, &binned);
}

} // namespace dorvane::lab
