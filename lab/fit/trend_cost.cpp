// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/trend_cost.h"

#include <algorithm>

namespace dorvane::lab {

trend_cost::trend_cost(std::unique_ptr<ceres::CostFunction> inner, const observations& data,
                       const std::vector<double>& weight, const trend_basis& basis,
                       std::size_t begin)
    : inner_(std::move(inner)), data_(data), weight_(weight), basis_(basis), begin_(begin) {
    set_num_residuals(inner_->num_residuals());
    *mutable_parameter_block_sizes() = inner_->parameter_block_sizes();
    mutable_parameter_block_sizes()->push_back(static_cast<int>(basis.free_count()));
}

bool trend_cost::Evaluate(double const* const* parameters, double* residuals,
                          double** jacobians) const {
    // the inner cost reads its own blocks, which come first, and leaves the trend's alone
    if (!inner_->Evaluate(parameters, residuals, jacobians)) {
        return false;
    }
    const std::vector<int>& sizes = inner_->parameter_block_sizes();
    const std::size_t blocks = sizes.size();
    const double* free = parameters[blocks];
    const auto width = static_cast<std::size_t>(basis_.degree() + 1);
    const std::size_t free_count = basis_.free_count();
    // c_{s,k} sits at s·width + k − 1 in the free block, c_{0,0} = 1 before it
    const auto coefficient = [&](std::size_t index) { return index == 0 ? 1.0 : free[index - 1]; };
    std::vector<double> p(width);
    const auto rows = static_cast<std::size_t>(num_residuals());
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t i = begin_ + row;
        const double yw = data_.intensity[i] * weight_[i];
        const double model_w = residuals[row] + yw;
        const std::size_t s = basis_.stretch_of(i);
        basis_.terms(i, p.data());
        double t = 0.0;
        for (std::size_t k = 0; k < width; ++k) {
            t += coefficient(s * width + k) * p[k];
        }
        residuals[row] = model_w * t - yw;
        if (jacobians == nullptr) {
            continue;
        }
        for (std::size_t b = 0; b < blocks; ++b) {
            if (jacobians[b] != nullptr) {
                const auto size = static_cast<std::size_t>(sizes[b]);
                std::for_each(jacobians[b] + row * size, jacobians[b] + (row + 1) * size,
                              [t](double& d) { d *= t; });
            }
        }
        if (double* j = jacobians[blocks]; j != nullptr) {
            double* out = j + row * free_count;
            std::fill(out, out + free_count, 0.0);
            for (std::size_t k = 0; k < width; ++k) {
                if (const std::size_t index = s * width + k; index > 0) {
                    out[index - 1] = model_w * p[k];
                }
            }
        }
    }
    return true;
}

} // namespace dorvane::lab
