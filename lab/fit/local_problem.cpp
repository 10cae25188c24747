// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/local_problem.h"

#include "lab/fit/model_cost.h"
#include "lab/fit/trend_cost.h"
#include "lab/input_error.h"

#include <ceres/autodiff_cost_function.h>
#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>

namespace dorvane::lab {

namespace {

// How far below 90° the whole model's solve starts when asked to start edge-on (as the grid's
// last row of inclinations does).
constexpr double edge_on_start_step = 0.5;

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

} // namespace

local_problem::local_problem(const prepared_data& prepared, const fit_options& options,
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
        const double low = i == p_radius1 || i == p_radius2 ? radius_floor : param_ranges[i].low;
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

void local_problem::solve(double tolerance, ceres::IterationCallback* stop) {
    solver_logging_quiet();
    ceres::Solver::Options options;
    if (stop != nullptr) {
        options.update_state_every_iteration = true;
        options.callbacks.push_back(stop);
    }
    // a few parameters against hundreds of points: the normal equations' small solve costs
    // far less than a QR of the whole Jacobian, and Ceres' column scaling and the trust
    // region's damping keep it well conditioned
    options.linear_solver_type = ceres::DENSE_NORMAL_CHOLESKY;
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

bool usable(const ceres::Solver::Summary& summary) {
    return summary.IsSolutionUsable() && std::isfinite(summary.final_cost);
}

solution solve_from(const prepared_data& prepared, const fit_options& options,
                    const param_values& start) {
    auto local = std::make_shared<local_problem>(prepared, options, start);
    local->solve();
    return {local, local->summary().final_cost, local->values(), {}};
}

} // namespace dorvane::lab
