// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/light_curve_fit.h"

#include "lab/fit/model_cost.h"
#include "lab/fit/phase_bins.h"
#include "lab/fit/span_cost.h"
#include "lab/fit/time_bins.h"
#include "lab/fit/trend_cost.h"
#include "lab/input_error.h"
#include "model/phase_intensity.h"

#include <Eigen/Dense>
#include <ceres/autodiff_cost_function.h>
#include <ceres/ceres.h>
#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <optional>
#include <random>
#include <thread>
#include <tuple>

namespace dorvane::lab {

namespace {

// Lower edge of the radii in the solver: a radius of 0 has no disk to normalise by.
constexpr double radius_floor = 1e-6;

// How far below 90° the whole model's solve starts when asked to start edge-on (as the grid's
// last row of inclinations does).
constexpr double edge_on_start_step = 0.5;

// A fixed radius leaves the fitted one at least this much room below 1 − it.
constexpr double max_lone_fixed_radius = 0.9999;

// The scale is in the residuals' units: intensity, or σ when the data carry errors.
std::unique_ptr<ceres::LossFunction> loss_make(const fit_options& options) {
    const double a = options.loss_scale;
    switch (options.loss) {
    case loss_kind::huber:
        return std::make_unique<ceres::HuberLoss>(a);
    case loss_kind::cauchy:
        return std::make_unique<ceres::CauchyLoss>(a);
    case loss_kind::none:
        break;
    }
    return nullptr;
}

// Puts a start inside the ranges the solver keeps to. Fixed values stay exactly as given
// (fixed_values_problem has refused any the model cannot hold); only the free ones move.
param_values start_clean(param_values v, const fit_options& options) {
    const auto& fixed = options.fixed;
    for (int i = 0; i < param_count; ++i) {
        if (param_held(options, i)) {
            v[i] = param_held_value(options, i);
        }
    }
    const auto clean = [&](int i, double low, double high) {
        if (!param_held(options, i)) {
            v[i] = std::clamp(v[i], low, high);
        }
    };
    if (fixed[p_radius1] || fixed[p_radius2]) {
        // the free radius fits into what the fixed one leaves
        const int free = fixed[p_radius1] ? p_radius2 : p_radius1;
        const double room = 0.98 * (1.0 - v[free == p_radius1 ? p_radius2 : p_radius1]);
        clean(free, std::min(1e-3, 0.5 * room), room);
    } else {
        v[p_radius1] = std::clamp(v[p_radius1], 1e-3, 0.98);
        v[p_radius2] = std::clamp(v[p_radius2], 1e-3, 0.98);
        if (const double sum = v[p_radius1] + v[p_radius2]; sum > 0.98) {
            v[p_radius1] *= 0.98 / sum;
            v[p_radius2] *= 0.98 / sum;
        }
    }
    clean(p_fraction, 0.0, 1.0);
    clean(p_inclination, 0.0, 90.0);
    clean(p_shift, -0.25, 0.25);
    clean(p_scale, 1e-6, INFINITY);
    for (int i = windows_param_count; i < param_count; ++i) {
        clean(i, param_ranges[i].low, param_ranges[i].high);
    }
    // the disks apart at periastron (held radii stay as given)
    const double room = 0.98 * (1.0 - std::hypot(v[p_e_cos_w], v[p_e_sin_w]));
    if (const double sum = v[p_radius1] + v[p_radius2];
        sum > room && !fixed[p_radius1] && !fixed[p_radius2]) {
        v[p_radius1] *= room / sum;
        v[p_radius2] *= room / sum;
    }
    return v;
}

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

// A prior's residual: (q − value) / σ, q a parameter or a derived quantity of the radii or
// the fraction.
struct prior_residual {
    prior p;
    double unit = 1.0; // one σ of a point in the data residuals' units
    template <typename T> bool operator()(const T* a, const T* b, T* residual) const {
        T q;
        switch (p.target - derived_base) {
        case d_sum:
            q = a[0] + b[0];
            break;
        case d_k:
            q = b[0] / a[0];
            break;
        case d_light_ratio:
            q = (1.0 - a[0]) / a[0];
            break;
        default:
            q = a[0];
            break;
        }
        residual[0] = (q - p.value) / p.sigma * unit;
        return true;
    }
};

// A prior on one block.
struct prior_single {
    prior_residual inner;
    template <typename T> bool operator()(const T* a, T* residual) const {
        return inner(a, a, residual);
    }
};

// Ceres reports a failed evaluation on stderr through glog, in lines meant for its own
// developers; the fit says what failed in its own words.
void solver_logging_quiet() {
    static std::once_flag once;
    std::call_once(once, [] { FLAGS_minloglevel = google::GLOG_FATAL; });
}

// One local problem: the parameters, each its own block so that any can be held or bounded,
// the harmonics' coefficients as one more block when there are any, and the trend's free
// coefficients as the last when the data have a trend.
class local_problem {
public:
    local_problem(const prepared_data& prepared, const fit_options& options,
                  const param_values& start)
        : values_(start_clean(start, options)), loss_(loss_make(options)) {
        ceres::Problem::Options problem_options;
        problem_options.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
        problem_ = std::make_unique<ceres::Problem>(problem_options);
        // A robust loss acts on each point; without one, one block for all points is faster.
        const std::size_t n = prepared.data->size();
        const std::size_t span = loss_ ? 1 : n;
        const bool plain = plain_model(options);
        blocks_ = plain ? windows_param_count : param_count;
        harmonic_.assign(2 * static_cast<std::size_t>(options.model.harmonics), 0.0);
        // at 90° the slope in i is 0 and a solve that starts there would never move it
        if (!plain && !param_held(options, p_inclination) && values_[p_inclination] > 89.999) {
            values_[p_inclination] = 90.0 - edge_on_start_step;
        }
        std::vector<double*> blocks;
        for (int i = 0; i < blocks_; ++i) {
            blocks.push_back(&values_[i]);
        }
        if (!harmonic_.empty()) {
            blocks.push_back(harmonic_.data());
        }
        const trend_basis* const trend = prepared.trend;
        if (trend != nullptr) {
            // every stretch at the first one's level, flat
            trend_.assign(trend->coefficient_count(), 0.0);
            for (std::size_t k = 0; k < trend_.size(); k += trend->degree() + 1) {
                trend_[k] = 1.0;
            }
            if (trend->free_count() > 0) {
                blocks.push_back(trend_block());
            }
        }
        for (std::size_t begin = 0; begin < n; begin += span) {
            const std::size_t end = std::min(n, begin + span);
            ceres::CostFunction* cost =
                plain ? static_cast<ceres::CostFunction*>(new span_cost(prepared, begin, end))
                      : new model_cost(*prepared.data, prepared.weight, options.model, begin, end);
            if (trend_block() != nullptr) {
                cost = new trend_cost(std::unique_ptr<ceres::CostFunction>(cost), *prepared.data,
                                      prepared.weight, *trend, begin);
            }
            problem_->AddResidualBlock(cost, loss_.get(), blocks);
        }
        for (int i = 0; i < blocks_; ++i) {
            double* block = &values_[i];
            if (param_held(options, i)) {
                // held as given: a bound would only make Ceres refuse a value outside it
                problem_->SetParameterBlockConstant(block);
                continue;
            }
            const double low =
                i == p_radius1 || i == p_radius2 ? radius_floor : param_ranges[i].low;
            problem_->SetParameterLowerBound(block, 0, low);
            if (i != p_scale) {
                // i and 180° − i draw the same curve, whose slope in i vanishes at 90°: a bound
                // there holds a solve that reaches it, so the whole model's solve may pass
                // through and is folded back
                const bool through = i == p_inclination && !plain;
                problem_->SetParameterUpperBound(block, 0, through ? 180.0 : param_ranges[i].high);
            }
        }
        for (const prior& p : options.priors) {
            int a = p.target;
            int b = p.target;
            if (p.target == derived_base + d_sum || p.target == derived_base + d_k) {
                a = p_radius1;
                b = p_radius2;
            } else if (p.target == derived_base + d_light_ratio) {
                a = b = p_fraction;
            }
            if (a >= blocks_) {
                continue; // a held parameter of the plain model: nothing to weigh
            }
            if (a == b) {
                problem_->AddResidualBlock(
                    new ceres::AutoDiffCostFunction<prior_single, 1, 1>(
                        new prior_single{prior_residual{p, prepared.prior_unit}}),
                    nullptr, &values_[a]);
            } else {
                problem_->AddResidualBlock(new ceres::AutoDiffCostFunction<prior_residual, 1, 1, 1>(
                                               new prior_residual{p, prepared.prior_unit}),
                                           nullptr, &values_[a], &values_[b]);
            }
        }
    }

    // tolerance: the relative change of χ² and of the values at which the solver stops
    void solve(double tolerance = 1e-9) {
        solver_logging_quiet();
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_QR;
        options.max_num_iterations = 200;
        options.function_tolerance = tolerance;
        options.parameter_tolerance = tolerance;
        options.gradient_tolerance = 1e-12;
        options.num_threads = 1;
        options.logging_type = ceres::SILENT;
        ceres::Solve(options, problem_.get(), &summary_);
        if (values_[p_inclination] > 90.0) {
            values_[p_inclination] = 180.0 - values_[p_inclination];
        }
    }

    const param_values& values() const { return values_; }
    const std::vector<double>& harmonic() const { return harmonic_; }
    // every coefficient of the trend (c_{0,0} first); empty without a trend
    const std::vector<double>& trend() const { return trend_; }
    // the fitted ones, or nothing when there are none
    double* trend_block() { return trend_.size() > 1 ? trend_.data() + 1 : nullptr; }
    int blocks() const { return blocks_; }
    const ceres::Solver::Summary& summary() const { return summary_; }
    ceres::Problem& problem() { return *problem_; }
    double* block(int i) { return i < param_count ? &values_[i] : harmonic_.data(); }

private:
    param_values values_;
    std::vector<double> harmonic_;
    std::vector<double> trend_;
    int blocks_ = 0;
    std::unique_ptr<ceres::LossFunction> loss_;
    std::unique_ptr<ceres::Problem> problem_;
    ceres::Solver::Summary summary_;
};

bool at_bound(const param_values& v, int i) {
    switch (i) {
    case p_radius1:
    case p_radius2:
        return v[i] < 10 * radius_floor ||
               v[p_radius1] + v[p_radius2] > 1.0 - std::hypot(v[p_e_cos_w], v[p_e_sin_w]) - 1e-4;
    case p_fraction:
        return v[i] < 1e-7 || v[i] > 1.0 - 1e-7;
    case p_inclination:
        // the curve changes with the square of the distance from 90: the solver stops short
        return v[i] < 1e-4 || v[i] > 90.0 - 1e-4;
    case p_shift:
        return std::abs(v[i]) > 0.25 - 1e-7;
    case p_scale:
        return false;
    default:
        return v[i] < param_ranges[i].low + 1e-7 || v[i] > param_ranges[i].high - 1e-7;
    }
}

// The derived quantities of a parameter vector.
std::array<double, derived_count> derived_of(const param_values& v, limb_law law) {
    return {v[p_radius1] + v[p_radius2], v[p_radius2] / v[p_radius1], surface_ratio_of(v, law),
            light_ratio_of(v)};
}

// Statuses and uncertainties at the solution. sigma_scale turns the covariance (JᵀJ)⁻¹ into the
// stated one (the reduced χ² when the data carry no errors). The derived quantities' σ come
// from the same covariance by their gradients.
void uncertainties(local_problem& local, const fit_options& options, double sigma_scale,
                   fit_result& result) {
    const std::size_t terms = local.harmonic().size();
    result.harmonic.assign(terms, {});
    // columns: one per free parameter, then one per harmonic coefficient (index param_count + j)
    std::vector<int> free;
    for (int i = 0; i < param_count; ++i) {
        param_result& r = result.params[i];
        r.value = local.values()[i];
        if (param_held(options, i)) {
            r.status = param_status::fixed;
        } else if (at_bound(local.values(), i)) {
            r.status = param_status::at_bound;
        } else {
            free.push_back(i);
        }
    }
    for (std::size_t j = 0; j < terms; ++j) {
        result.harmonic[j].value = local.harmonic()[j];
    }
    // the trend's columns follow the harmonics' (index param_count + terms + j for c_{j+1})
    result.trend.coefficients.assign(local.trend().size(), {});
    for (std::size_t j = 0; j < local.trend().size(); ++j) {
        result.trend.coefficients[j].value = local.trend()[j];
    }
    if (!local.trend().empty()) {
        result.trend.coefficients[0].status = param_status::fixed;
    }
    const auto target = [&](int column_owner) -> param_result& {
        if (column_owner < param_count) {
            return result.params[column_owner];
        }
        const auto j = static_cast<std::size_t>(column_owner - param_count);
        return j < terms ? result.harmonic[j] : result.trend.coefficients[j - terms + 1];
    };
    ceres::Problem::EvaluateOptions evaluate;
    std::vector<int> columns;
    for (const int i : free) {
        evaluate.parameter_blocks.push_back(local.block(i));
        columns.push_back(i);
    }
    if (terms > 0) {
        evaluate.parameter_blocks.push_back(local.block(param_count));
        for (std::size_t j = 0; j < terms; ++j) {
            columns.push_back(param_count + static_cast<int>(j));
        }
    }
    if (double* trend = local.trend_block(); trend != nullptr) {
        evaluate.parameter_blocks.push_back(trend);
        for (std::size_t j = 0; j + 1 < local.trend().size(); ++j) {
            columns.push_back(param_count + static_cast<int>(terms + j));
        }
    }
    if (columns.empty()) {
        return;
    }

    // The Jacobian of the (robustly weighted) residuals in the free parameters.
    ceres::CRSMatrix crs;
    double cost = 0.0;
    if (!local.problem().Evaluate(evaluate, &cost, nullptr, nullptr, &crs) || crs.num_rows == 0 ||
        !std::isfinite(cost)) {
        throw input_error("the solver's result cannot be evaluated, so it is no fit");
    }
    Eigen::MatrixXd jacobian = Eigen::MatrixXd::Zero(crs.num_rows, crs.num_cols);
    for (int row = 0; row < crs.num_rows; ++row) {
        for (int k = crs.rows[row]; k < crs.rows[row + 1]; ++k) {
            jacobian(row, crs.cols[k]) = crs.values[k];
        }
    }

    // A column of zeros: the model does not move with that parameter at any point.
    const Eigen::VectorXd norm = jacobian.colwise().norm();
    std::vector<int> kept;
    std::vector<Eigen::Index> kept_columns;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (norm[static_cast<Eigen::Index>(c)] > 1e-12 * norm.maxCoeff()) {
            kept.push_back(columns[c]);
            kept_columns.push_back(static_cast<Eigen::Index>(c));
        } else {
            target(columns[c]).status = param_status::unconstrained;
        }
    }
    if (kept.empty()) {
        return;
    }
    const auto m = static_cast<Eigen::Index>(kept.size());
    Eigen::MatrixXd scaled(jacobian.rows(), m);
    Eigen::VectorXd column_scale(m);
    for (Eigen::Index c = 0; c < m; ++c) {
        column_scale[c] = norm[kept_columns[static_cast<std::size_t>(c)]];
        scaled.col(c) = jacobian.col(kept_columns[static_cast<std::size_t>(c)]) / column_scale[c];
    }

    // Directions the data barely see make the covariance meaningless; the parameters that
    // share such a direction cannot be told apart.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(scaled, Eigen::ComputeThinV);
    const Eigen::VectorXd& singular = svd.singularValues();
    const Eigen::MatrixXd& v = svd.matrixV();
    bool singular_found = false;
    for (Eigen::Index k = 0; k < m; ++k) {
        if (singular[k] < 1e-7 * singular[0]) {
            singular_found = true;
            for (Eigen::Index c = 0; c < m; ++c) {
                if (std::abs(v(c, k)) > 0.1) {
                    target(kept[static_cast<std::size_t>(c)]).status = param_status::inseparable;
                }
            }
        }
    }
    if (singular_found) {
        return;
    }
    const Eigen::VectorXd inverse_square = singular.array().square().inverse();
    Eigen::MatrixXd covariance = v * inverse_square.asDiagonal() * v.transpose();
    for (Eigen::Index a = 0; a < m; ++a) {
        for (Eigen::Index b = 0; b < m; ++b) {
            covariance(a, b) *= sigma_scale / (column_scale[a] * column_scale[b]);
        }
    }
    for (Eigen::Index c = 0; c < m; ++c) {
        const int i = kept[static_cast<std::size_t>(c)];
        param_result& r = target(i);
        r.sigma = std::sqrt(covariance(c, c));
        const bool bounded = i != p_scale && i < param_count;
        const bool too_wide = bounded && !(r.sigma < param_ranges[i].high - param_ranges[i].low);
        r.status = too_wide || !std::isfinite(r.sigma) ? param_status::too_uncertain
                                                       : param_status::fitted;
    }

    // the derived quantities: σ² = gᵀ C g over the parameters with a covariance
    const param_values& at = local.values();
    const std::array<double, derived_count> base = derived_of(at, options.model.law);
    Eigen::MatrixXd gradient = Eigen::MatrixXd::Zero(derived_count, m);
    for (Eigen::Index c = 0; c < m; ++c) {
        const int i = kept[static_cast<std::size_t>(c)];
        if (i >= param_count) {
            continue;
        }
        const double h = 1e-7 * std::max(1.0, std::abs(at[i]));
        param_values up = at;
        param_values down = at;
        up[i] += h;
        down[i] -= h;
        const auto plus = derived_of(up, options.model.law);
        const auto minus = derived_of(down, options.model.law);
        for (int d = 0; d < derived_count; ++d) {
            gradient(d, c) = (plus[d] - minus[d]) / (2.0 * h);
        }
    }
    const Eigen::MatrixXd derived_covariance = gradient * covariance * gradient.transpose();
    for (int d = 0; d < derived_count; ++d) {
        result.derived[d] = {base[d], std::sqrt(std::max(0.0, derived_covariance(d, d)))};
    }
}

// How many of the grid's valleys the local solves start from, and on how many phase bins they
// first descend when the data have many more points.
constexpr std::size_t valley_starts = 4;
constexpr std::size_t local_bins = 300;

// The data as the residuals use them. Throws input_error for an error that is not above 0.
prepared_data prepare(const observations& data) {
    const std::size_t n = data.size();
    prepared_data prepared{&data, std::vector<double>(n, 1.0), {}, {}};
    prepared.sin_w.reserve(n);
    prepared.cos_w.reserve(n);
    for (const double phase : data.phase) {
        const double w = (2.0 * std::numbers::pi) * phase;
        prepared.sin_w.push_back(std::sin(w));
        prepared.cos_w.push_back(std::cos(w));
    }
    if (data.weighted()) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!(data.sigma[i] > 0.0) || !std::isfinite(1.0 / data.sigma[i])) {
                throw input_error("point " + std::to_string(i + 1) +
                                  ": the error must be a number above 0");
            }
            prepared.weight[i] = 1.0 / data.sigma[i];
        }
    }
    return prepared;
}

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

// One local minimum: the solved problem, the cost it ended at, and where.
bool usable(const ceres::Solver::Summary& summary) {
    return summary.IsSolutionUsable() && std::isfinite(summary.final_cost);
}

struct solution {
    std::shared_ptr<local_problem> local;
    double cost;
    param_values values;

    bool converged() const {
        return local && local->summary().termination_type == ceres::CONVERGENCE;
    }
};

solution solve_from(const prepared_data& prepared, const fit_options& options,
                    const param_values& start) {
    auto local = std::make_shared<local_problem>(prepared, options, start);
    local->solve();
    return {local, local->summary().final_cost, local->values()};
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

// Two minima are one when every parameter agrees to well within what any fit resolves.
bool same_solution(const param_values& a, const param_values& b) {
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
    if (!(f > 0.0 && f < 1.0) || !(std::abs(r1 - r2) > 1e-3 * (r1 + r2))) {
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

// Local solves from every start, and from the mirror of the best for partial eclipses and the
// best with the radii traded; the cheapest first.
std::vector<solution> descend(const prepared_data& prepared, const fit_options& options,
                              const std::vector<param_values>& starts) {
    std::vector<solution> out;
    for (const param_values& start : starts) {
        out.push_back(solve_from(prepared, options, start));
    }
    keep_usable(out);
    std::sort(out.begin(), out.end(), cheaper);
    if (!options.global_stage) {
        return out;
    }
    const param_values best = out.front().values;
    for (const auto& extra : {mirrored(best, options), radii_traded(best, options)}) {
        if (extra && std::none_of(out.begin(), out.end(), [&](const solution& s) {
                return same_solution(s.values, *extra);
            })) {
            out.push_back(solve_from(prepared, options, *extra));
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

namespace {

// Refits of synthetic data, the best model plus the noise of draw k (filled in by `noise` from
// the model and k), each from the best fit without the global stage; every fitted value's
// uncertainty becomes the refits' standard deviation.
void refit_errors(
    const observations& data, const fit_options& options, fit_result& fit, int draws,
    const std::function<void(int, const std::vector<double>&, std::vector<double>&)>& noise) {
    std::vector<double> harmonic;
    for (const param_result& h : fit.harmonic) {
        harmonic.push_back(h.value);
    }
    const bool trended = options.detrend >= 0;
    std::vector<double> model(data.size());
    const model_curve curve(fit.values, options.model, harmonic);
    for (std::size_t i = 0; i < data.size(); ++i) {
        model[i] = curve.value(data.phase[i]) * (trended ? trend_at(fit.trend, data.time[i]) : 1.0);
    }
    fit_options refit = options;
    refit.errors = error_method::covariance;
    refit.global_stage = false;
    refit.profile = false;
    refit.start = fit.values;
    refit.trend_stretches = fit.trend.stretches;
    std::vector<std::optional<fit_result>> results(static_cast<std::size_t>(draws));
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int k = next++; k < draws; k = next++) {
            observations synthetic; // the refit needs the times only for a trend
            synthetic.phase = data.phase;
            if (trended) {
                synthetic.time = data.time;
            }
            synthetic.sigma = data.sigma;
            synthetic.intensity.resize(data.size());
            noise(k, model, synthetic.intensity);
            try {
                results[static_cast<std::size_t>(k)] = light_curve_fit(synthetic, refit);
            } catch (const std::exception&) {
                // a draw that cannot be fitted counts for nothing
            }
        }
    };
    unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, static_cast<unsigned>(draws));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) {
            pool.emplace_back(work);
        }
        work();
    }
    const auto spread = [&](auto value_of) {
        double sum = 0.0;
        double sum2 = 0.0;
        double count = 0.0;
        for (const auto& r : results) {
            if (r) {
                const double v = value_of(*r);
                sum += v;
                sum2 += v * v;
                count += 1.0;
            }
        }
        const double mean = sum / count;
        return count > 1.0 ? std::sqrt(std::max(0.0, (sum2 - count * mean * mean) / (count - 1.0)))
                           : 0.0;
    };
    for (int i = 0; i < param_count; ++i) {
        if (fit.params[i].status == param_status::fitted) {
            fit.params[i].sigma = spread([i](const fit_result& r) { return r.values[i]; });
        }
    }
    for (std::size_t j = 0; j < fit.harmonic.size(); ++j) {
        if (fit.harmonic[j].status == param_status::fitted) {
            fit.harmonic[j].sigma = spread([j](const fit_result& r) {
                return j < r.harmonic.size() ? r.harmonic[j].value : 0.0;
            });
        }
    }
    for (std::size_t j = 0; j < fit.trend.coefficients.size(); ++j) {
        if (fit.trend.coefficients[j].status == param_status::fitted) {
            fit.trend.coefficients[j].sigma = spread([j](const fit_result& r) {
                return j < r.trend.coefficients.size() ? r.trend.coefficients[j].value : 0.0;
            });
        }
    }
    for (int d = 0; d < derived_count; ++d) {
        fit.derived[d].sigma = spread([d](const fit_result& r) { return r.derived[d].value; });
    }
}

void monte_carlo_errors(const observations& data, const fit_options& options, fit_result& fit) {
    refit_errors(data, options, fit, std::max(2, options.monte_carlo_draws),
                 [&](int k, const std::vector<double>& model, std::vector<double>& intensity) {
                     std::mt19937_64 random(0x5eedULL + static_cast<unsigned long long>(k));
                     std::normal_distribution<double> gauss(0.0, 1.0);
                     for (std::size_t i = 0; i < model.size(); ++i) {
                         const double sigma = data.weighted() ? data.sigma[i] : fit.rms;
                         intensity[i] = model[i] + sigma * gauss(random);
                     }
                 });
    fit.errors = error_method::monte_carlo;
}

// The best model plus its residuals shifted cyclically by a fraction (k + 1) / (shifts + 1) of
// the points, in time order: noise correlated in time stays correlated, and a slow wander lands
// on other parts of the orbit, which white-noise errors never show. Points without times (time
// bins) are taken in their own order, which is the order of time.
void residual_permutation_errors(const observations& data, const fit_options& options,
                                 fit_result& fit) {
    const std::size_t n = data.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (data.time.size() == n) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return data.time[a] < data.time[b]; });
    }
    // Every shift is distinct only when there are more points than shifts.
    const int shifts = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(std::max(2, options.monte_carlo_draws)), n > 1 ? n - 1 : 1));
    // A shift keeps the residuals' mean, and on an even cadence it only turns them in phase, so
    // whatever a least-squares fit left orthogonal to them stays so: the scale and the harmonic
    // terms barely move across the refits. The spread alone would understate those; each σ is
    // the larger of the spread and what the noise alone gives (the fit's own σ).
    const fit_result white = fit;
    refit_errors(data, options, fit, shifts,
                 [&](int k, const std::vector<double>& model, std::vector<double>& intensity) {
                     const std::size_t shift =
                         static_cast<std::size_t>(k + 1) * n / static_cast<std::size_t>(shifts + 1);
                     for (std::size_t j = 0; j < n; ++j) {
                         const std::size_t to = order[j];
                         const std::size_t from = order[(j + shift) % n];
                         intensity[to] = model[to] + (data.intensity[from] - model[from]);
                     }
                 });
    const auto at_least = [](auto& r, const auto& before) {
        if (std::isfinite(before.sigma) && !(r.sigma >= before.sigma)) {
            r.sigma = before.sigma;
        }
    };
    for (int i = 0; i < param_count; ++i) {
        at_least(fit.params[i], white.params[i]);
    }
    for (std::size_t j = 0; j < fit.harmonic.size(); ++j) {
        at_least(fit.harmonic[j], white.harmonic[j]);
    }
    for (std::size_t j = 0; j < fit.trend.coefficients.size(); ++j) {
        at_least(fit.trend.coefficients[j], white.trend.coefficients[j]);
    }
    for (int d = 0; d < derived_count; ++d) {
        at_least(fit.derived[d], white.derived[d]);
    }
    fit.errors = error_method::residual_permutation;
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

// The best the trend alone does, the stretches' polynomials at any level and no eclipse (a
// linear least-squares fit): its χ² and the first stretch's level, with the level's variance in
// units of the points' (for the test of whether the data show an eclipse at all).
struct trend_only {
    double chi2 = 0.0;
    double level = 0.0;
    double level_variance = 0.0;
};

trend_only trend_only_fit(const observations& data, const std::vector<double>& weight,
                          const trend_basis& basis) {
    const auto m = static_cast<Eigen::Index>(basis.coefficient_count());
    const auto width = static_cast<std::size_t>(basis.degree() + 1);
    Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(m, m);
    Eigen::VectorXd right = Eigen::VectorXd::Zero(m);
    std::vector<double> p(width);
    for (std::size_t i = 0; i < data.size(); ++i) {
        basis.terms(i, p.data());
        const auto at = static_cast<Eigen::Index>(basis.stretch_of(i) * width);
        const double w2 = weight[i] * weight[i];
        for (std::size_t a = 0; a < width; ++a) {
            right[at + static_cast<Eigen::Index>(a)] += w2 * p[a] * data.intensity[i];
            for (std::size_t b = 0; b < width; ++b) {
                normal(at + static_cast<Eigen::Index>(a), at + static_cast<Eigen::Index>(b)) +=
                    w2 * p[a] * p[b];
            }
        }
    }
    const Eigen::LDLT<Eigen::MatrixXd> solver(normal);
    const Eigen::VectorXd x = solver.solve(right);
    trend_only out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        basis.terms(i, p.data());
        const std::size_t at = basis.stretch_of(i) * width;
        double model = 0.0;
        for (std::size_t k = 0; k < width; ++k) {
            model += x[static_cast<Eigen::Index>(at + k)] * p[k];
        }
        const double r = (data.intensity[i] - model) * weight[i];
        out.chi2 += r * r;
    }
    out.level = x[0];
    out.level_variance = solver.solve(Eigen::VectorXd::Unit(m, 0))[0];
    return out;
}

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
        // Δχ² is wanted to a tenth or so, of a χ² the size of the point count
        local.solve(1e-7);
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
                       double level, param_values& far) {
    param_values last = best;
    double last_root = 0.0;
    const double edge = std::sqrt(level);
    for (const profile_step& s : walk) {
        const double root = std::sqrt(std::max(s.delta_chi2, 0.0));
        const double t = root > edge ? (edge - last_root) / (root - last_root) : 1.0;
        for (int i = 0; i < param_count; ++i) {
            const double v = last[i] + std::clamp(t, 0.0, 1.0) * (s.values[i] - last[i]);
            far[i] = std::max(far[i], std::abs(v - best[i]));
        }
        if (root > edge) {
            return;
        }
        last = s.values;
        last_root = root;
    }
}

// The covariance describes χ² near the best values as a paraboloid. Partial eclipses leave a long
// curved valley instead (the ratio of the radii trades against the surface brightnesses), and
// an edge-on orbit sits where the curve changes only with the square of the inclination: there
// the uncertainties come from the χ² surface itself, walked along the smaller radius or the
// inclination, each at least what Δχ² = 1 and a third of what Δχ² = 9 reach.
void profile_widen(const observations& data, const prepared_data& prepared,
                   const fit_options& options, const solution& solved, double variance,
                   fit_result& result) {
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
    const auto free = [&](int i) { return !param_held(options, i); };
    const auto status = [&](int i) { return result.params[i].status; };
    const double closest = std::cos(v[p_inclination] * (std::numbers::pi / 180.0));
    const bool partial =
        closest > std::abs(v[p_radius1] - v[p_radius2]) && closest < v[p_radius1] + v[p_radius2];
    bool unsure = false;
    for (const int i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
        unsure = unsure || status(i) == param_status::inseparable ||
                 status(i) == param_status::too_uncertain;
    }
    const bool edge_on = free(p_inclination) && v[p_inclination] > 90.0 - 1e-4;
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
    if ((partial || unsure) && free(radius) && free(p_radius1 + p_radius2 - radius)) {
        walk_both_ways(radius, 0.005 * v[radius], radius_floor,
                       0.98 - v[p_radius1 + p_radius2 - radius]);
        if (free(p_fraction)) {
            walk_both_ways(p_fraction, 0.005, 1e-6, 1.0 - 1e-6);
        }
    }
    if (walks.empty()) {
        return;
    }
    param_values one{};
    param_values three{};
    for (const auto& walk : walks) {
        profile_reach_add(walk, v, 1.0, one);
        profile_reach_add(walk, v, profile_reach, three);
    }
    for (int i = 0; i < param_count; ++i) {
        param_result& r = result.params[i];
        const bool widen =
            r.status == param_status::fitted || r.status == param_status::inseparable ||
            r.status == param_status::too_uncertain || (i == p_inclination && edge_on);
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
                solutions.push_back(solve_from(prepared, options, c.values));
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
    const double robust_per_dof = (2.0 * (best->summary().final_cost - prior_cost) + scatter) / dof;
    const double sigma_scale = point_errors ? 1.0 : robust_per_dof;
    uncertainties(*best, options, sigma_scale, result);

    // Other minima that fit almost as well, from the same cost the solver minimised: a
    // difference of χ² below the threshold cannot tell them from the best.
    const double variance_scale = point_errors ? 1.0 : robust_per_dof;
    for (std::size_t k = 1; k < solutions.size(); ++k) {
        solution& other = solutions[k];
        const double delta = 2.0 * (other.cost - solutions.front().cost) / variance_scale;
        const bool seen =
            std::any_of(solutions.begin(), solutions.begin() + static_cast<std::ptrdiff_t>(k),
                        [&](const solution& s) { return same_solution(s.values, other.values); });
        if (!(delta < alternative_delta_chi2) || seen || !other.converged()) {
            continue;
        }
        fit_result scratch;
        uncertainties(*other.local, options, sigma_scale, scratch);
        result.alternatives.push_back({other.values, scratch.params, delta});
    }

    // Does the model fit better than a constant (or the trend alone) by more than noise would
    // allow? Without that the data show no eclipse, and only the scale means anything.
    double sum_w = 0.0;
    double sum_wy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum_w += weight[i] * weight[i];
        sum_wy += weight[i] * weight[i] * data.intensity[i];
    }
    double mean = sum_wy / sum_w;
    double chi2_constant = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = (data.intensity[i] - mean) * weight[i];
        chi2_constant += r * r;
    }
    double constant_terms = 1.0;
    if (trend) {
        // a trend alone follows slow changes that a constant cannot, and they are no eclipse
        const trend_only flat = trend_only_fit(data, weight, *trend);
        mean = flat.level;
        chi2_constant = flat.chi2;
        sum_w = 1.0 / flat.level_variance;
        constant_terms = static_cast<double>(trend->coefficient_count());
    }
    chi2_constant += scatter;
    const double variance = point_errors ? 1.0 : chi2 / dof;
    result.eclipse_significance = variance > 0.0 ? (chi2_constant - chi2) / variance : INFINITY;
    // χ² of 5 degrees of freedom exceeds 25.7 by chance once in 10,000
    if (result.eclipse_significance < 25.7) {
        for (int i = 0; i < param_count; ++i) {
            if (i != p_scale && !param_held(options, i)) {
                result.params[i].status = param_status::no_eclipse;
            }
        }
        if (!options.fixed[p_scale]) {
            const double constant_variance =
                point_errors ? 1.0 : chi2_constant / (static_cast<double>(points) - constant_terms);
            result.values[p_scale] = mean;
            result.params[p_scale] = {mean, std::sqrt(constant_variance / sum_w),
                                      param_status::fitted};
        }
    }
    if (options.errors == error_method::covariance && options.profile &&
        result.eclipse_significance >= 25.7) {
        profile_widen(data, prepared, options, solutions.front(), variance_scale, result);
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
