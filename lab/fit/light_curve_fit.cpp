// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/light_curve_fit.h"

#include "lab/fit/phase_bins.h"
#include "lab/fit/span_cost.h"
#include "lab/input_error.h"
#include "model/phase_intensity.h"

#include <Eigen/Dense>
#include <ceres/ceres.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

namespace dorvane::lab {

namespace {

// Lower edge of the radii in the solver: a radius of 0 has no disk to normalise by.
constexpr double radius_floor = 1e-6;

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

// Puts a start inside the ranges the solver keeps to, with the fixed values in place.
param_values start_clean(param_values v, const fit_options& options) {
    for (int i = 0; i < param_count; ++i) {
        if (options.fixed[i]) {
            v[i] = *options.fixed[i];
        }
    }
    v[p_radius1] = std::clamp(v[p_radius1], 1e-3, 0.98);
    v[p_radius2] = std::clamp(v[p_radius2], 1e-3, 0.98);
    if (const double sum = v[p_radius1] + v[p_radius2]; sum > 0.98) {
        v[p_radius1] *= 0.98 / sum;
        v[p_radius2] *= 0.98 / sum;
    }
    v[p_fraction] = std::clamp(v[p_fraction], 0.0, 1.0);
    v[p_inclination] = std::clamp(v[p_inclination], 0.0, 90.0);
    v[p_shift] = std::clamp(v[p_shift], -0.25, 0.25);
    v[p_scale] = std::max(v[p_scale], 1e-6);
    return v;
}

// One local problem: the six parameters, each its own block so that any can be held or bounded.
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
        for (std::size_t begin = 0; begin < n; begin += span) {
            const std::size_t end = std::min(n, begin + span);
            auto* cost = new span_cost(prepared, begin, end);
            problem_->AddResidualBlock(cost, loss_.get(), &values_[0], &values_[1], &values_[2],
                                       &values_[3], &values_[4], &values_[5]);
        }
        for (int i = 0; i < param_count; ++i) {
            double* block = &values_[i];
            const double low =
                i == p_radius1 || i == p_radius2 ? radius_floor : param_ranges[i].low;
            problem_->SetParameterLowerBound(block, 0, low);
            if (i != p_scale) {
                problem_->SetParameterUpperBound(block, 0, param_ranges[i].high);
            }
            if (options.fixed[i]) {
                problem_->SetParameterBlockConstant(block);
            }
        }
    }

    void solve() {
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_QR;
        options.max_num_iterations = 200;
        options.function_tolerance = 1e-9;
        options.parameter_tolerance = 1e-9;
        options.gradient_tolerance = 1e-12;
        options.num_threads = 1;
        options.logging_type = ceres::SILENT;
        ceres::Solve(options, problem_.get(), &summary_);
    }

    const param_values& values() const { return values_; }
    const ceres::Solver::Summary& summary() const { return summary_; }
    ceres::Problem& problem() { return *problem_; }
    double* block(int i) { return &values_[i]; }

private:
    param_values values_;
    std::unique_ptr<ceres::LossFunction> loss_;
    std::unique_ptr<ceres::Problem> problem_;
    ceres::Solver::Summary summary_;
};

bool at_bound(const param_values& v, int i) {
    switch (i) {
    case p_radius1:
    case p_radius2:
        return v[i] < 10 * radius_floor || v[p_radius1] + v[p_radius2] > 1.0 - 1e-4;
    case p_fraction:
        return v[i] < 1e-7 || v[i] > 1.0 - 1e-7;
    case p_inclination:
        // the curve changes with the square of the distance from 90: the solver stops short
        return v[i] < 1e-4 || v[i] > 90.0 - 1e-4;
    case p_shift:
        return std::abs(v[i]) > 0.25 - 1e-7;
    default:
        return false;
    }
}

// Statuses and uncertainties at the solution. sigma_scale turns the covariance (JᵀJ)⁻¹ into the
// stated one (the reduced χ² when the data carry no errors).
void uncertainties(local_problem& local, const fit_options& options, double sigma_scale,
                   fit_result& result) {
    std::vector<int> free;
    for (int i = 0; i < param_count; ++i) {
        param_result& r = result.params[i];
        r.value = local.values()[i];
        if (options.fixed[i]) {
            r.status = param_status::fixed;
        } else if (at_bound(local.values(), i)) {
            r.status = param_status::at_bound;
        } else {
            free.push_back(i);
        }
    }
    if (free.empty()) {
        return;
    }

    // The Jacobian of the (robustly weighted) residuals in the free parameters.
    ceres::Problem::EvaluateOptions evaluate;
    for (const int i : free) {
        evaluate.parameter_blocks.push_back(local.block(i));
    }
    ceres::CRSMatrix crs;
    local.problem().Evaluate(evaluate, nullptr, nullptr, nullptr, &crs);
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
    for (std::size_t c = 0; c < free.size(); ++c) {
        if (norm[static_cast<Eigen::Index>(c)] > 1e-12 * norm.maxCoeff()) {
            kept.push_back(free[c]);
            kept_columns.push_back(static_cast<Eigen::Index>(c));
        } else {
            result.params[free[c]].status = param_status::unconstrained;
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
                    result.params[kept[static_cast<std::size_t>(c)]].status =
                        param_status::inseparable;
                }
            }
        }
    }
    if (singular_found) {
        return;
    }
    const Eigen::VectorXd inverse_square = singular.array().square().inverse();
    const Eigen::MatrixXd covariance = v * inverse_square.asDiagonal() * v.transpose();
    for (Eigen::Index c = 0; c < m; ++c) {
        const int i = kept[static_cast<std::size_t>(c)];
        param_result& r = result.params[i];
        r.sigma = std::sqrt(covariance(c, c) * sigma_scale) / column_scale[c];
        const bool bounded = i != p_scale;
        r.status = bounded && !(r.sigma < param_ranges[i].high - param_ranges[i].low)
                       ? param_status::too_uncertain
                       : param_status::fitted;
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

// One local minimum: the solved problem, the cost it ended at, and where.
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

// Partial eclipses leave the ratio of the radii almost free against the surface-brightness
// ratio: a second minimum often lies near the radii swapped and the light shares with them.
std::optional<param_values> mirrored(const param_values& v, const fit_options& options) {
    if (options.fixed[p_radius1] || options.fixed[p_radius2]) {
        return std::nullopt;
    }
    const double closest = std::cos(v[p_inclination] * (std::numbers::pi / 180.0));
    const bool partial =
        closest > std::abs(v[p_radius1] - v[p_radius2]) && closest < v[p_radius1] + v[p_radius2];
    if (!partial) {
        return std::nullopt;
    }
    param_values out = v;
    out[p_radius1] = v[p_radius2];
    out[p_radius2] = v[p_radius1];
    out[p_fraction] = 1.0 - v[p_fraction];
    return out;
}

// Local solves from every start, and from the mirror of the best for partial eclipses; the
// cheapest first.
std::vector<solution> descend(const prepared_data& prepared, const fit_options& options,
                              const std::vector<param_values>& starts) {
    std::vector<solution> out;
    for (const param_values& start : starts) {
        out.push_back(solve_from(prepared, options, start));
    }
    std::sort(out.begin(), out.end(), cheaper);
    if (const auto mirror = mirrored(out.front().values, options)) {
        out.push_back(solve_from(prepared, options, *mirror));
        std::sort(out.begin(), out.end(), cheaper);
    }
    return out;
}

// Two minima are one when every parameter agrees to well within what any fit resolves.
bool same_solution(const param_values& a, const param_values& b) {
    constexpr param_values tolerance = {2e-3, 2e-3, 5e-3, 0.05, 5e-4, 0.0};
    for (int i = 0; i < param_count; ++i) {
        const double t = i == p_scale ? 1e-3 * std::abs(a[i]) : tolerance[i];
        if (!(std::abs(a[i] - b[i]) <= t)) {
            return false;
        }
    }
    return true;
}
} // namespace

bool fit_result::all_determined() const {
    return std::all_of(params.begin(), params.end(), [](const param_result& p) {
        return p.status == param_status::fitted || p.status == param_status::fixed ||
               p.status == param_status::at_bound;
    });
}

fit_result light_curve_fit(const observations& data, const fit_options& options) {
    const std::size_t n = data.size();
    int free_count = 0;
    for (const auto& fixed : options.fixed) {
        free_count += fixed ? 0 : 1;
    }
    if (n <= static_cast<std::size_t>(free_count)) {
        throw input_error(std::to_string(n) + " points, but " + std::to_string(free_count) +
                          " free parameters need at least " + std::to_string(free_count + 1) +
                          " (hold some with --fix)");
    }
    const prepared_data prepared = prepare(data);
    const std::vector<double>& weight = prepared.weight;

    std::vector<param_values> starts;
    if (options.global_stage) {
        starts = global_starts(data, options, valley_starts);
    }
    if (options.start) {
        starts.push_back(*options.start);
    }
    if (starts.empty()) {
        starts.push_back({0.3, 0.3, 0.5, 80.0, 0.0, 1.0});
    }

    // Many points: each start first descends on phase bins, and only the solutions that could
    // matter are finished on every point, which then takes few steps.
    std::vector<solution> solutions;
    if (n > 2 * local_bins && starts.size() > 1) {
        const phase_binned bins = phase_bin(data, local_bins);
        const prepared_data prepared_bins = prepare(bins.data);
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
        std::sort(solutions.begin(), solutions.end(), cheaper);
    } else {
        solutions = descend(prepared, options, starts);
    }
    local_problem* const best = solutions.front().local.get();

    fit_result result;
    result.values = best->values();
    result.points = n;
    result.free_parameters = free_count;
    result.weighted = data.weighted();
    result.converged = best->summary().termination_type == ceres::CONVERGENCE;
    result.solver_report = best->summary().message;
    double chi2 = 0.0;
    double sum2 = 0.0;
    const param_values& v = result.values;
    const double cos_i = std::cos(v[p_inclination] * (std::numbers::pi / 180.0));
    const double shift_angle = (2.0 * std::numbers::pi) * v[p_shift];
    const double sin_shift = std::sin(shift_angle);
    const double cos_shift = std::cos(shift_angle);
    for (std::size_t i = 0; i < n; ++i) {
        // the angle of phase − shift, as the residuals find it
        const double s = prepared.sin_w[i];
        const double c = prepared.cos_w[i];
        const auto seen =
            visible_at_angle(v[p_radius1], v[p_radius2], cos_i, s * cos_shift - c * sin_shift,
                             c * cos_shift + s * sin_shift);
        if (seen.star1 < 1.0 || seen.star2 < 1.0) {
            ++result.eclipse_points;
        }
        const double model =
            v[p_scale] * (v[p_fraction] * seen.star1 + (1.0 - v[p_fraction]) * seen.star2);
        const double r = model - data.intensity[i];
        sum2 += r * r;
        chi2 += (r * weight[i]) * (r * weight[i]);
    }
    const double dof = static_cast<double>(n) - free_count;
    result.chi2_per_dof = chi2 / dof;
    result.rms = std::sqrt(sum2 / static_cast<double>(n));
    // Without errors the scatter of the points is the only measure of their errors; with a robust
    // loss the scatter that counts is the loss's own.
    const double robust_per_dof = 2.0 * best->summary().final_cost / dof;
    const double sigma_scale = data.weighted() ? 1.0 : robust_per_dof;
    uncertainties(*best, options, sigma_scale, result);

    // Other minima that fit almost as well, from the same cost the solver minimised: a
    // difference of χ² below the threshold cannot tell them from the best.
    const double variance_scale = data.weighted() ? 1.0 : robust_per_dof;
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

    // Does the model fit better than a constant by more than noise would allow? Without that
    // the data show no eclipse, and only the scale means anything.
    double sum_w = 0.0;
    double sum_wy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum_w += weight[i] * weight[i];
        sum_wy += weight[i] * weight[i] * data.intensity[i];
    }
    const double mean = sum_wy / sum_w;
    double chi2_constant = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = (data.intensity[i] - mean) * weight[i];
        chi2_constant += r * r;
    }
    const double variance = data.weighted() ? 1.0 : chi2 / dof;
    result.eclipse_significance = variance > 0.0 ? (chi2_constant - chi2) / variance : INFINITY;
    // χ² of 5 degrees of freedom exceeds 25.7 by chance once in 10,000
    if (result.eclipse_significance < 25.7) {
        for (int i = 0; i < param_count; ++i) {
            if (i != p_scale && !options.fixed[i]) {
                result.params[i].status = param_status::no_eclipse;
            }
        }
        if (!options.fixed[p_scale]) {
            const double constant_variance = data.weighted() ? 1.0 : chi2_constant / (n - 1.0);
            result.values[p_scale] = mean;
            result.params[p_scale] = {mean, std::sqrt(constant_variance / sum_w),
                                      param_status::fitted};
        }
    }
    return result;
}

} // namespace dorvane::lab
