// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <numbers>
#include <type_traits>

namespace dorvane::lab {

// Where the stars of an eccentric binary stand on the sky at an orbital phase.
//
// The orbit is given by e_cos_w = e cos ω and e_sin_w = e sin ω, with ω star1's argument of
// periastron measured, as for radial velocities, from the node where star1 moves away from us:
// star1 is farthest from us at true anomaly ν = π/2 − ω. Phase 0 is that conjunction (star1
// behind, the primary eclipse); the phase counts mean anomaly from it, in orbits. The secondary
// conjunction then falls near 0.5 + (2/π) e cos ω, where the orbit puts it.
//
// Angles run in the orbit's plane from the primary conjunction, so that (e sin ω, −e cos ω) is
// the eccentricity vector there, and Kepler's equation is solved for the eccentric longitude
// (Broucke & Cefola's equinoctial form): nothing divides by e, and with both terms 0 every
// quantity is the circular model's, bit for bit (model/phase_intensity.h's visible_at_angle).
//
// For any number type with the usual arithmetic and functions (double, ceres::Jet): Kepler's
// equation is solved in double, then one Newton step in T carries the derivatives. Needs
// e² = e_cos_w² + e_sin_w² < 1.
template <typename T> struct orbit_position {
    T sky_distance; // between the centres, on the sky, in units of the semi-major axis
    T separation;   // between the centres, in space, in units of the semi-major axis
    bool star1_in_front;
};

// The sky distance's derivatives in the phase and the orbit's three numbers (0 where the
// distance is 0, which has no slope: the centres cross there).
struct sky_partials {
    double phase = 0.0;
    double e_cos_w = 0.0;
    double e_sin_w = 0.0;
    double cos_inclination = 0.0;
};

namespace detail {
template <typename T> double plain_value(const T& x) {
    if constexpr (std::is_arithmetic_v<T>) {
        return static_cast<double>(x);
    } else {
        return plain_value(x.a); // a dual number's value
    }
}
} // namespace detail

template <typename T> class eccentric_orbit {
public:
    eccentric_orbit(const T& e_cos_w, const T& e_sin_w, const T& cos_inclination)
        : k_(e_sin_w), h_(-e_cos_w), cos_i_(cos_inclination) {
        using std::atan;
        using std::cos;
        using std::sin;
        using std::sqrt;
        beta_ = 1.0 / (1.0 + sqrt(1.0 - (k_ * k_ + h_ * h_)));
        // the eccentric longitude at the primary conjunction (true longitude 0), then its mean
        // longitude
        const T f = 2.0 * atan(beta_ * h_ / (1.0 + beta_ * k_));
        lambda0_ = mean_longitude(f);
        if constexpr (std::is_arithmetic_v<T>) {
            // β's and λ0's derivatives in k and h, for partials_at
            const double q = sqrt(1.0 - (k_ * k_ + h_ * h_));
            beta_k_ = beta_ * beta_ * k_ / q;
            beta_h_ = beta_ * beta_ * h_ / q;
            const double denominator = (1.0 + beta_ * k_) * (1.0 + beta_ * k_);
            const double u = beta_ * h_ / (1.0 + beta_ * k_);
            const double slope = 2.0 / (1.0 + u * u);
            const double f_k = slope * (h_ * beta_k_ - beta_ * beta_ * h_) / denominator;
            const double f_h = slope * (beta_ + beta_ * beta_ * k_ + h_ * beta_h_) / denominator;
            const double kepler = 1.0 - k_ * cos(f) - h_ * sin(f);
            lambda0_k_ = f_k * kepler - sin(f);
            lambda0_h_ = f_h * kepler + cos(f);
        }
    }

    // The phase of the secondary conjunction (star1 in front), in [0, 1).
    T secondary_phase() const {
        using std::atan;
        using std::floor;
        const T f = std::numbers::pi - 2.0 * atan(beta_ * h_ / (1.0 - beta_ * k_));
        const T orbits = (mean_longitude(f) - lambda0_) / (2.0 * std::numbers::pi);
        return orbits - floor(orbits);
    }

    orbit_position<T> at(const T& phase) const {
        using std::cos;
        using std::sin;
        using std::sqrt;
        const T lambda = lambda0_ + (2.0 * std::numbers::pi) * phase;
        const T f = eccentric_longitude(lambda);
        const T cos_f = cos(f);
        const T sin_f = sin(f);
        // star1 from star2 in the orbit's plane: x towards the primary conjunction (away from
        // us), y along the motion there
        const T hk = h_ * k_ * beta_;
        const T x = (1.0 - beta_ * (h_ * h_)) * cos_f + hk * sin_f - k_;
        const T y = (1.0 - beta_ * (k_ * k_)) * sin_f + hk * cos_f - h_;
        // on the sky: (y, −x cos i), as visible_at_angle's (sin w, −cos w cos i)
        const T sky_y = x * cos_i_;
        return {T(sqrt(y * y + sky_y * sky_y)), T(1.0 - k_ * cos_f - h_ * sin_f), x < 0.0};
    }

    // at(phase) in double, with the sky distance's partial derivatives: F's from Kepler's
    // equation by implicit differentiation, the rest by the chain rule.
    orbit_position<double> partials_at(double phase,
                                       sky_partials& out) const requires std::is_arithmetic_v<T> {
        const double lambda = lambda0_ + (2.0 * std::numbers::pi) * phase;
        const double f = eccentric_longitude(lambda);
        const double cos_f = std::cos(f);
        const double sin_f = std::sin(f);
        const double k = k_;
        const double h = h_;
        const double hk = h * k * beta_;
        const double x = (1.0 - beta_ * (h * h)) * cos_f + hk * sin_f - k;
        const double y = (1.0 - beta_ * (k * k)) * sin_f + hk * cos_f - h;
        const double sky_y = x * cos_i_;
        const double d = std::sqrt(y * y + sky_y * sky_y);
        const orbit_position<double> position{d, 1.0 - k * cos_f - h * sin_f, x < 0.0};
        out = {};
        if (!(d > 0.0)) {
            return position;
        }
        // F in the phase, k and h
        const double kepler = 1.0 - k * cos_f - h * sin_f;
        const double f_phase = (2.0 * std::numbers::pi) / kepler;
        const double f_k = (lambda0_k_ + sin_f) / kepler;
        const double f_h = (lambda0_h_ - cos_f) / kepler;
        // x and y in F, then in k and h at fixed F
        const double x_f = -(1.0 - beta_ * (h * h)) * sin_f + hk * cos_f;
        const double y_f = (1.0 - beta_ * (k * k)) * cos_f - hk * sin_f;
        const double hk_k = h * (beta_k_ * k + beta_);
        const double hk_h = k * (beta_h_ * h + beta_);
        const double x_k = -beta_k_ * (h * h) * cos_f + hk_k * sin_f - 1.0;
        const double x_h = -(beta_h_ * (h * h) + 2.0 * beta_ * h) * cos_f + hk_h * sin_f;
        const double y_k = -(beta_k_ * (k * k) + 2.0 * beta_ * k) * sin_f + hk_k * cos_f;
        const double y_h = -beta_h_ * (k * k) * sin_f + hk_h * cos_f - 1.0;
        // d in x and y
        const double c2 = cos_i_ * cos_i_;
        const double d_x = x * c2 / d;
        const double d_y = y / d;
        const auto along = [&](double xs, double ys) { return d_x * xs + d_y * ys; };
        out.phase = along(x_f, y_f) * f_phase;
        const double d_k = along(x_k + x_f * f_k, y_k + y_f * f_k);
        const double d_h = along(x_h + x_f * f_h, y_h + y_f * f_h);
        out.e_sin_w = d_k;  // k = e sin ω
        out.e_cos_w = -d_h; // h = −e cos ω
        out.cos_inclination = x * sky_y / d;
        return position;
    }

private:
    T mean_longitude(const T& f) const {
        using std::cos;
        using std::sin;
        return f - k_ * sin(f) + h_ * cos(f);
    }

    // Solves λ = F − k sin F + h cos F: Newton's method in double from Danby's start, then one
    // step in T so that F carries λ's, k's and h's derivatives (its value stays the double one,
    // so that a curve and its derivatives agree to the last bit).
    T eccentric_longitude(const T& lambda) const {
        const double l = detail::plain_value(lambda);
        const double k = detail::plain_value(k_);
        const double h = detail::plain_value(h_);
        if constexpr (std::is_arithmetic_v<T>) {
            if (k == 0.0 && h == 0.0) {
                return l; // circular: what the iteration below returns, without its sines
            }
        }
        double f = l + k * std::sin(l) - h * std::cos(l);
        for (int i = 0; i < 50; ++i) {
            const double c = std::cos(f);
            const double s = std::sin(f);
            const double residual = f - k * s + h * c - l;
            const double slope = 1.0 - k * c - h * s;
            double step = residual / slope;
            step = step > 1.0 ? 1.0 : (step < -1.0 ? -1.0 : step);
            f -= step;
            if (!(std::abs(step) > 1e-15)) {
                break;
            }
        }
        if constexpr (std::is_arithmetic_v<T>) {
            return f;
        } else {
            using std::cos;
            using std::sin;
            const T ft(f);
            // the residual's own value taken out: only its derivatives move F
            const T residual = mean_longitude(ft) - lambda;
            return ft -
                   (residual - detail::plain_value(residual)) / (1.0 - k_ * cos(ft) - h_ * sin(ft));
        }
    }

    T k_; // e sin ω: the eccentricity vector along the primary conjunction's direction
    T h_; // −e cos ω: along the motion there
    T cos_i_;
    T beta_;
    T lambda0_;
    // in double only: β's and λ0's derivatives in k and h
    double beta_k_ = 0.0;
    double beta_h_ = 0.0;
    double lambda0_k_ = 0.0;
    double lambda0_h_ = 0.0;
};

} // namespace dorvane::lab
