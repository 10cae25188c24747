// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/fit_uncertainty.h"

#include "lab/fit/local_problem.h"
#include "lab/input_error.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dorvane::lab {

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

} // namespace dorvane::lab
