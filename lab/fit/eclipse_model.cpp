// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/eclipse_model.h"

#include "lab/eclipse/occultation.h"
#include "model/phase_intensity.h"

#include <cmath>
#include <numbers>

namespace dorvane::lab {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Eccentric anomaly from the mean anomaly: Newton's method from a start that converges for
// every e below 1.
double eccentric_anomaly(double mean, double e) {
    mean = std::remainder(mean, two_pi);
    double big_e = e < 0.8 ? mean : (mean < 0.0 ? -std::numbers::pi : std::numbers::pi);
    for (int k = 0; k < 50; ++k) {
        const double step = (big_e - e * std::sin(big_e) - mean) / (1.0 - e * std::cos(big_e));
        big_e -= step;
        if (std::abs(step) < 1e-14) {
            break;
        }
    }
    return big_e;
}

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

sky_position sky_at(double e_cos_w, double e_sin_w, double cos_i, double phase) {
    if (e_cos_w == 0.0 && e_sin_w == 0.0) {
        const double w = two_pi * phase;
        const double sin_w = std::sin(w);
        const double cos_w = std::cos(w);
        const double y = cos_w * cos_i;
        return {std::sqrt(sin_w * sin_w + y * y), cos_w < 0.0};
    }
    // Star1 lies behind star2 (primary eclipse) where its true anomaly plus ω is π/2.
    const double e = std::hypot(e_cos_w, e_sin_w);
    const double omega = std::atan2(e_sin_w, e_cos_w);
    const double root = std::sqrt((1.0 - e) / (1.0 + e));
    const double nu_eclipse = 0.5 * std::numbers::pi - omega;
    const double e_eclipse = 2.0 * std::atan(root * std::tan(0.5 * nu_eclipse));
    const double mean_eclipse = e_eclipse - e * std::sin(e_eclipse);
    const double big_e = eccentric_anomaly(mean_eclipse + two_pi * phase, e);
    const double nu = 2.0 * std::atan2(std::sqrt(1.0 + e) * std::sin(0.5 * big_e),
                                       std::sqrt(1.0 - e) * std::cos(0.5 * big_e));
    const double r = 1.0 - e * std::cos(big_e);
    const double theta = nu + omega;
    const double sin_t = std::sin(theta);
    const double cos_t = std::cos(theta);
    const double y = sin_t * cos_i;
    return {r * std::sqrt(cos_t * cos_t + y * y), sin_t < 0.0};
}

seen_shares seen_at(const param_values& p, limb_law law, double cos_i, double phase) {
    const double r1 = p[p_radius1];
    const double r2 = p[p_radius2];
    if (law == limb_law::uniform && p[p_e_cos_w] == 0.0 && p[p_e_sin_w] == 0.0) {
        const auto seen = visible_at_phase(r1, r2, cos_i, phase);
        return {seen.star1, seen.star2};
    }
    const sky_position sky = sky_at(p[p_e_cos_w], p[p_e_sin_w], cos_i, phase);
    if (!(sky.d < r1 + r2)) {
        return {1.0, 1.0};
    }
    if (law == limb_law::uniform) {
        const auto seen = visible_at_distance(r1, r2, sky.d, sky.star1_in_front);
        return {seen.star1, seen.star2};
    }
    if (sky.star1_in_front) {
        const limb_darkening ld2{law, p[p_ld2_a], p[p_ld2_b]};
        return {1.0, 1.0 - occulted_light(sky.d, r2, r1, ld2).lost};
    }
    const limb_darkening ld1{law, p[p_ld1_a], p[p_ld1_b]};
    return {1.0 - occulted_light(sky.d, r1, r2, ld1).lost, 1.0};
}

double model_parts::value(const param_values& p) const {
    const double f = p[p_fraction];
    const double l3 = p[p_l3];
    return p[p_scale] * ((1.0 - l3) * (f * seen1 + (1.0 - f) * seen2) + l3 * h);
}

void model_parts_at(const param_values& p, const model_setup& setup,
                    std::span<const double> harmonic, double phase, model_parts& out) {
    const double cos_i = std::cos(p[p_inclination] * (std::numbers::pi / 180.0));
    const int samples = setup.exposure > 0.0 ? std::max(1, setup.supersample) : 1;
    const std::size_t terms = harmonic.size();
    out.seen1 = out.seen2 = out.h = 0.0;
    out.by_harmonic.assign(terms, 0.0);
    const double f = p[p_fraction];
    const double l3 = p[p_l3];
    for (int k = 0; k < samples; ++k) {
        const double offset = samples > 1 ? ((k + 0.5) / samples - 0.5) * setup.exposure : 0.0;
        const double at = phase - p[p_shift] + offset;
        const seen_shares seen = seen_at(p, setup.law, cos_i, at);
        double h = 1.0;
        if (terms > 0) {
            const double w = two_pi * at;
            const double c1 = std::cos(w);
            const double s1 = std::sin(w);
            double c = c1;
            double s = s1;
            const double binary = (1.0 - l3) * (f * seen.star1 + (1.0 - f) * seen.star2) + l3;
            for (std::size_t j = 0; j + 1 < terms; j += 2) {
                h += harmonic[j] * c + harmonic[j + 1] * s;
                out.by_harmonic[j] += binary * c;
                out.by_harmonic[j + 1] += binary * s;
                const double c_next = c * c1 - s * s1;
                s = s * c1 + c * s1;
                c = c_next;
            }
        }
        out.seen1 += seen.star1 * h;
        out.seen2 += seen.star2 * h;
        out.h += h;
    }
    const double inverse = 1.0 / samples;
    out.seen1 *= inverse;
    out.seen2 *= inverse;
    out.h *= inverse;
    for (double& v : out.by_harmonic) {
        v *= inverse;
    }
}

double model_value(const param_values& p, const model_setup& setup,
                   std::span<const double> harmonic, double phase) {
    model_parts parts;
    model_parts_at(p, setup, harmonic, phase, parts);
    return parts.value(p);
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
