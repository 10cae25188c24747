// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/no_eclipse_fit.h"

#include <Eigen/Dense>

#include <cmath>
#include <numbers>

namespace dorvane::lab {
namespace {

// The light without an eclipse at given coefficients: T(t) (1 + Σ a_j g_j(φ)), with the
// trend's basis (or the constant 1 without a trend) and the harmonics' cosines and sines.
class null_model {
public:
    null_model(const observations& data, int harmonics, const trend_basis* trend, double shift)
        : data_(data), trend_(trend), harmonics_(harmonics), shift_(shift),
          width_(trend ? static_cast<std::size_t>(trend->degree() + 1) : 1),
          trend_terms_(trend ? trend->coefficient_count() : 1), p_(width_),
          g_(2 * static_cast<std::size_t>(harmonics)) {}

    std::size_t trend_terms() const { return trend_terms_; }
    std::size_t harmonic_terms() const { return g_.size(); }

    // the basis at point i: p() from at(), and g()
    void load(std::size_t i) {
        if (trend_) {
            trend_->terms(i, p_.data());
            at_ = trend_->stretch_of(i) * width_;
        } else {
            p_[0] = 1.0;
            at_ = 0;
        }
        const double w = 2.0 * std::numbers::pi * (data_.phase[i] - shift_);
        for (int k = 1; k <= harmonics_; ++k) {
            g_[2 * static_cast<std::size_t>(k - 1)] = std::cos(w * k);
            g_[2 * static_cast<std::size_t>(k - 1) + 1] = std::sin(w * k);
        }
    }
    std::size_t at() const { return at_; }
    const std::vector<double>& p() const { return p_; }
    const std::vector<double>& g() const { return g_; }

    double trend(const Eigen::VectorXd& x) const {
        double t = 0.0;
        for (std::size_t k = 0; k < width_; ++k) {
            t += x[static_cast<Eigen::Index>(at_ + k)] * p_[k];
        }
        return t;
    }
    double factor(const Eigen::VectorXd& x) const {
        double h = 1.0;
        for (std::size_t j = 0; j < g_.size(); ++j) {
            h += x[static_cast<Eigen::Index>(trend_terms_ + j)] * g_[j];
        }
        return h;
    }

private:
    const observations& data_;
    const trend_basis* trend_;
    int harmonics_;
    double shift_;
    std::size_t width_;
    std::size_t trend_terms_;
    std::vector<double> p_;
    std::vector<double> g_;
    std::size_t at_ = 0;
};

double chi2_at(null_model& model, const observations& data, std::span<const double> weight,
               const Eigen::VectorXd& x) {
    double chi2 = 0.0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        model.load(i);
        const double r = (data.intensity[i] - model.trend(x) * model.factor(x)) * weight[i];
        chi2 += r * r;
    }
    return chi2;
}

// The normal equations of the model linearised at x, whose solution is the Gauss–Newton step's
// end (the model is linear in each group of coefficients: T h at x', to first order, is
// T' h + T (h' − 1) with T and h at x). `harmonics` false: the trend alone, h = 1.
void normal_equations(null_model& model, const observations& data, std::span<const double> weight,
                      const Eigen::VectorXd& x, bool harmonics, Eigen::MatrixXd& normal,
                      Eigen::VectorXd& right) {
    const auto m =
        static_cast<Eigen::Index>(model.trend_terms() + (harmonics ? model.harmonic_terms() : 0));
    normal = Eigen::MatrixXd::Zero(m, m);
    right = Eigen::VectorXd::Zero(m);
    Eigen::VectorXd column(m);
    std::vector<Eigen::Index> used;
    for (std::size_t i = 0; i < data.size(); ++i) {
        model.load(i);
        const double h = harmonics ? model.factor(x) : 1.0;
        const double t = harmonics ? model.trend(x) : 0.0;
        used.clear();
        for (std::size_t k = 0; k < model.p().size(); ++k) {
            const auto at = static_cast<Eigen::Index>(model.at() + k);
            column[at] = model.p()[k] * h;
            used.push_back(at);
        }
        if (harmonics) {
            for (std::size_t j = 0; j < model.harmonic_terms(); ++j) {
                const auto at = static_cast<Eigen::Index>(model.trend_terms() + j);
                column[at] = t * model.g()[j];
                used.push_back(at);
            }
        }
        const double w2 = weight[i] * weight[i];
        const double target = data.intensity[i] + t * (h - 1.0);
        for (const Eigen::Index a : used) {
            right[a] += w2 * column[a] * target;
            for (const Eigen::Index b : used) {
                normal(a, b) += w2 * column[a] * column[b];
            }
        }
    }
}

} // namespace

no_eclipse_fit fit_without_eclipse(const observations& data, std::span<const double> weight,
                                   int harmonics, const trend_basis* trend, double shift) {
    no_eclipse_fit out;
    if (!trend && harmonics == 0) {
        // a constant: the weighted mean
        double sum_w = 0.0;
        double sum_wy = 0.0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            sum_w += weight[i] * weight[i];
            sum_wy += weight[i] * weight[i] * data.intensity[i];
        }
        out.level = sum_wy / sum_w;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const double r = (data.intensity[i] - out.level) * weight[i];
            out.chi2 += r * r;
        }
        out.level_variance = 1.0 / sum_w;
        out.terms = 1;
        return out;
    }
    null_model model(data, harmonics, trend, shift);
    const std::size_t trend_terms = model.trend_terms();
    const std::size_t terms = trend_terms + model.harmonic_terms();
    Eigen::VectorXd x = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(terms));
    Eigen::MatrixXd normal;
    Eigen::VectorXd right;

    // the trend (or the level) alone: linear, solved at once
    normal_equations(model, data, weight, x, false, normal, right);
    const Eigen::LDLT<Eigen::MatrixXd> trend_solver(normal);
    x.head(static_cast<Eigen::Index>(trend_terms)) = trend_solver.solve(right);
    out.chi2 = chi2_at(model, data, weight, x);
    Eigen::MatrixXd covariance =
        trend_solver.solve(Eigen::MatrixXd::Identity(normal.rows(), normal.cols()));

    // Then the harmonics with it. Without a trend the problem is linear in the level and the
    // level times each coefficient, so the steps settle at once; with one they settle within
    // a few, the two being nearly apart. A step that does not lower χ² ends the walk.
    constexpr int max_steps = 30;
    for (int step = 0; harmonics > 0 && step < max_steps; ++step) {
        normal_equations(model, data, weight, x, true, normal, right);
        const Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> solver(normal);
        const Eigen::VectorXd next = solver.solve(right);
        if (!next.allFinite()) {
            break;
        }
        const double chi2 = chi2_at(model, data, weight, next);
        if (!(chi2 < out.chi2)) {
            break;
        }
        const bool settled = out.chi2 - chi2 <= 1e-12 * out.chi2;
        x = next;
        out.chi2 = chi2;
        covariance = solver.pseudoInverse();
        if (settled) {
            break;
        }
    }

    out.level = x[0];
    out.level_variance = covariance(0, 0);
    for (std::size_t j = 0; j < model.harmonic_terms(); ++j) {
        const auto at = static_cast<Eigen::Index>(trend_terms + j);
        out.harmonic.push_back(x[at]);
        out.harmonic_variance.push_back(at < covariance.rows() ? covariance(at, at) : 0.0);
    }
    out.terms = terms;
    return out;
}

} // namespace dorvane::lab
