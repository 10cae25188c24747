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

private:
    T mean_longitude(const T& f) const {
        using std::cos;
        using std::sin;
        return f - k_ * sin(f) + h_ * cos(f);
    }

    // Solves λ = F − k sin F + h cos F: Newton's method in double from Danby's start, then one
    // step in T so that F carries λ's, k's and h's derivatives.
    T eccentric_longitude(const T& lambda) const {
        const double l = detail::plain_value(lambda);
        const double k = detail::plain_value(k_);
        const double h = detail::plain_value(h_);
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
            return ft - (mean_longitude(ft) - lambda) / (1.0 - k_ * cos(ft) - h_ * sin(ft));
        }
    }

    T k_; // e sin ω: the eccentricity vector along the primary conjunction's direction
    T h_; // −e cos ω: along the motion there
    T cos_i_;
    T beta_;
    T lambda0_;
};

} // namespace dorvane::lab
