// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/eclipse_model.h"

#include "lab/eclipse/occultation.h"
#include "model/phase_intensity.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dorvane::lab {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double degree = std::numbers::pi / 180.0;

} // namespace

std::string model_windows_reason(const model_setup& setup, const param_values& p,
                                 std::span<const double> harmonic) {
    if (setup.law != limb_law::uniform) {
        return "the windows draw uniform disks, and this model's are limb-darkened";
    }
    if (p[p_e_cos_w] != 0.0 || p[p_e_sin_w] != 0.0) {
        return "the windows' orbit is circular, and this one is eccentric";
    }
    if (p[p_l3] != 0.0) {
        return "the windows have no third light";
    }
    for (const double c : harmonic) {
        if (c != 0.0) {
            return "the windows have no light between the eclipses besides the two disks";
        }
    }
    return {};
}

double model_parts::value(const param_values& p) const {
    const double f = p[p_fraction];
    const double l3 = p[p_l3];
    return p[p_scale] * ((1.0 - l3) * (f * seen1 + (1.0 - f) * seen2) + l3 * h);
}

model_curve::model_curve(const param_values& p, const model_setup& setup,
                         std::span<const double> harmonic)
    : p_(p), setup_(setup), harmonic_(harmonic), cos_i_(std::cos(p[p_inclination] * degree)),
      sin_i_(std::sin(p[p_inclination] * degree)), reach_(p[p_radius1] + p[p_radius2]),
      orbit_(p[p_e_cos_w], p[p_e_sin_w], cos_i_) {
    const int samples = setup.exposure > 0.0 ? std::max(1, setup.supersample) : 1;
    double widest = 0.0;
    for (int k = 0; k < samples; ++k) {
        const double offset = samples > 1 ? ((k + 0.5) / samples - 0.5) * setup.exposure : 0.0;
        offsets_.push_back(offset);
        widest = std::max(widest, std::abs(offset));
    }
    // The sky distance moves no faster than the stars do relative to each other, at most their
    // speed at periastron, 2π √((1 + e) / (1 − e)) semi-major axes an orbit; a little more
    // room covers the rounding.
    const double e = std::hypot(p[p_e_cos_w], p[p_e_sin_w]);
    const double speed = two_pi * std::sqrt((1.0 + e) / (1.0 - e));
    reach_ += (speed * widest) * (1.0 + 1e-9) + 1e-12;
    for (std::size_t k = 1; 2 * k <= harmonic.size(); ++k) {
        double c = 0.0;
        double s = 0.0;
        for (const double offset : offsets_) {
            c += std::cos(two_pi * static_cast<double>(k) * offset);
            s += std::sin(two_pi * static_cast<double>(k) * offset);
        }
        mean_cos_.push_back(c / static_cast<double>(samples));
        mean_sin_.push_back(s / static_cast<double>(samples));
    }
}

void model_curve::add_sample(double t, bool gradient, model_parts& out) const {
    const double r1 = p_[p_radius1];
    const double r2 = p_[p_radius2];
    const double f = p_[p_fraction];
    const double l3 = p_[p_l3];
    const limb_law law = setup_.law;
    const bool circular = p_[p_e_cos_w] == 0.0 && p_[p_e_sin_w] == 0.0;

    // the shares seen, and with the gradient their derivatives in the sky distance, the radii
    // and each star's coefficients
    double seen1 = 1.0;
    double seen2 = 1.0;
    sky_partials sky;
    occultation lost; // of the star behind
    bool star1_in_front = false;
    if (law == limb_law::uniform && circular && !gradient) {
        // the windows' own geometry, to the bit
        const auto seen = visible_at_phase(r1, r2, cos_i_, t);
        seen1 = seen.star1;
        seen2 = seen.star2;
    } else {
        const orbit_position<double> at = gradient ? orbit_.partials_at(t, sky) : orbit_.at(t);
        star1_in_front = at.star1_in_front;
        if (at.sky_distance < r1 + r2) {
            const double back = star1_in_front ? r2 : r1;
            const double front = star1_in_front ? r1 : r2;
            const limb_darkening ld = star1_in_front
                                          ? limb_darkening{law, p_[p_ld2_a], p_[p_ld2_b]}
                                          : limb_darkening{law, p_[p_ld1_a], p_[p_ld1_b]};
            if (law == limb_law::uniform) {
                const auto seen = visible_at_distance(r1, r2, at.sky_distance, star1_in_front);
                seen1 = seen.star1;
                seen2 = seen.star2;
                if (gradient) {
                    lost = occulted_light(at.sky_distance, back, front, ld);
                }
            } else {
                lost = occulted_light(at.sky_distance, back, front, ld);
                (star1_in_front ? seen2 : seen1) = 1.0 - lost.lost;
            }
        }
    }

    // the harmonic factor and its slope in phase
    double h = 1.0;
    double h_slope = 0.0;
    const std::size_t terms = harmonic_.size();
    if (terms > 0) {
        const double w = two_pi * t;
        const double c1 = std::cos(w);
        const double s1 = std::sin(w);
        double c = c1;
        double s = s1;
        const double binary = (1.0 - l3) * (f * seen1 + (1.0 - f) * seen2) + l3;
        for (std::size_t j = 0; j + 1 < terms; j += 2) {
            h += harmonic_[j] * c + harmonic_[j + 1] * s;
            h_slope += static_cast<double>(j / 2 + 1) * (harmonic_[j + 1] * c - harmonic_[j] * s);
            out.by_harmonic[j] += binary * c;
            out.by_harmonic[j + 1] += binary * s;
            const double c_next = c * c1 - s * s1;
            s = s * c1 + c * s1;
            c = c_next;
        }
        h_slope *= two_pi;
    }
    out.seen1 += seen1 * h;
    out.seen2 += seen2 * h;
    out.h += h;
    if (!gradient) {
        return;
    }
    // ∂(model / scale): the star behind loses what the occultation says, times h
    const double weight_behind = (1.0 - l3) * h * (star1_in_front ? 1.0 - f : f);
    const double by_distance = -weight_behind * lost.d_distance;
    param_values& g = out.gradient;
    g[star1_in_front ? p_radius2 : p_radius1] -= weight_behind * lost.d_r_back;
    g[star1_in_front ? p_radius1 : p_radius2] -= weight_behind * lost.d_r_front;
    g[star1_in_front ? p_ld2_a : p_ld1_a] -= weight_behind * lost.d_a;
    g[star1_in_front ? p_ld2_b : p_ld1_b] -= weight_behind * lost.d_b;
    g[p_e_cos_w] += by_distance * sky.e_cos_w;
    g[p_e_sin_w] += by_distance * sky.e_sin_w;
    g[p_inclination] -= by_distance * sky.cos_inclination * sin_i_ * degree;
    const double binary = (1.0 - l3) * (f * seen1 + (1.0 - f) * seen2) + l3;
    g[p_shift] -= by_distance * sky.phase + binary * h_slope;
}

void model_curve::add_whole(double t, bool gradient, model_parts& out) const {
    const double f = p_[p_fraction];
    const double l3 = p_[p_l3];
    const double binary = (1.0 - l3) * (f + (1.0 - f)) + l3;
    // the mean of cos 2πk(t + offset) is cos 2πkt · C_k − sin 2πkt · S_k, and of the sine
    // sin 2πkt · C_k + cos 2πkt · S_k
    double h = 1.0;
    double h_slope = 0.0;
    const double w = two_pi * t;
    const double c1 = std::cos(w);
    const double s1 = std::sin(w);
    double c = c1;
    double s = s1;
    for (std::size_t j = 0; j + 1 < harmonic_.size(); j += 2) {
        const double mc = mean_cos_[j / 2];
        const double ms = mean_sin_[j / 2];
        const double mean_c = c * mc - s * ms;
        const double mean_s = s * mc + c * ms;
        h += harmonic_[j] * mean_c + harmonic_[j + 1] * mean_s;
        h_slope +=
            static_cast<double>(j / 2 + 1) * (harmonic_[j + 1] * mean_c - harmonic_[j] * mean_s);
        out.by_harmonic[j] = binary * mean_c;
        out.by_harmonic[j + 1] = binary * mean_s;
        const double c_next = c * c1 - s * s1;
        s = s * c1 + c * s1;
        c = c_next;
    }
    out.seen1 = out.seen2 = out.h = h;
    if (gradient) {
        out.gradient[p_shift] = -binary * two_pi * h_slope;
    }
}

void model_curve::parts(double phase, model_parts& out, bool gradient) const {
    const double t = phase - p_[p_shift];
    const std::size_t samples = offsets_.size();
    out.seen1 = out.seen2 = out.h = 0.0;
    out.by_harmonic.assign(harmonic_.size(), 0.0);
    out.gradient.fill(0.0);
    if (samples > 1 && !(orbit_.at(t).sky_distance < reach_)) {
        add_whole(t, gradient, out);
        out.gradient[p_shift] *= p_[p_scale];
    } else {
        for (const double offset : offsets_) {
            add_sample(t + offset, gradient, out);
        }
        const double inverse = 1.0 / static_cast<double>(samples);
        out.seen1 *= inverse;
        out.seen2 *= inverse;
        out.h *= inverse;
        for (double& v : out.by_harmonic) {
            v *= inverse;
        }
        for (double& v : out.gradient) {
            v *= p_[p_scale] * inverse;
        }
    }
    if (gradient) {
        // the parameters that enter linearly
        const double f = p_[p_fraction];
        const double l3 = p_[p_l3];
        const double binary = f * out.seen1 + (1.0 - f) * out.seen2;
        out.gradient[p_fraction] = p_[p_scale] * (1.0 - l3) * (out.seen1 - out.seen2);
        out.gradient[p_scale] = (1.0 - l3) * binary + l3 * out.h;
        out.gradient[p_l3] = p_[p_scale] * (out.h - binary);
    }
}

double model_curve::value(double phase) const {
    model_parts parts_here;
    parts(phase, parts_here, false);
    return parts_here.value(p_);
}

bool model_curve::eclipsed(double phase) const {
    return orbit_.at(phase - p_[p_shift]).sky_distance < p_[p_radius1] + p_[p_radius2];
}

double model_value(const param_values& p, const model_setup& setup,
                   std::span<const double> harmonic, double phase) {
    return model_curve(p, setup, harmonic).value(phase);
}

double light_ratio_of(const param_values& p) {
    return (1.0 - p[p_fraction]) / p[p_fraction];
}

double surface_ratio_of(const param_values& p, limb_law law) {
    const double disk1 =
        p[p_radius1] * p[p_radius1] * mean_intensity({law, p[p_ld1_a], p[p_ld1_b]}).value;
    const double disk2 =
        p[p_radius2] * p[p_radius2] * mean_intensity({law, p[p_ld2_a], p[p_ld2_b]}).value;
    return light_ratio_of(p) * disk1 / disk2;
}

} // namespace dorvane::lab
