// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/eclipse/occultation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dorvane::lab {
namespace {

constexpr double pi = std::numbers::pi;

// Gauss–Legendre nodes and weights on [0, 1], found once by Newton's method on Pₙ.
template <int N> struct gauss_rule {
    std::array<double, N> x{};
    std::array<double, N> w{};
};

template <int N> gauss_rule<N> make_gauss_rule() {
    gauss_rule<N> rule;
    for (int i = 0; i < N; ++i) {
        double t = std::cos(pi * (i + 0.75) / (N + 0.5));
        double dp = 1.0;
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p0 = 1.0;
            double p1 = t;
            for (int k = 2; k <= N; ++k) {
                const double p2 = ((2.0 * k - 1.0) * t * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = N * (t * p1 - p0) / (t * t - 1.0);
            const double step = p1 / dp;
            t -= step;
            if (std::abs(step) < 1e-16) {
                break;
            }
        }
        rule.x[i] = 0.5 * (1.0 - t);
        rule.w[i] = 1.0 / ((1.0 - t * t) * dp * dp);
    }
    return rule;
}

template <int N> const gauss_rule<N>& gauss() {
    static const gauss_rule<N> rule = make_gauss_rule<N>();
    return rule;
}

// The overlap of the back disk (radius 1, at the origin) and the front disk (radius p, at
// (z, 0)). Its upper half is bounded by the back limb for φ in [0, φ0] and by the front circle,
// (z − p cos v, p sin v), for v in [0, v0]: v is the angle at the front disk's centre from the
// direction of the back disk's centre.
struct overlap {
    double z;
    double p;
    double v0;
    double phi0;
};

// 4 × the area of the triangle with sides a, b and c (Kahan's form, accurate for the needle
// triangles of grazing contacts).
double four_area(double a, double b, double c) {
    if (a < b) {
        std::swap(a, b);
    }
    if (b < c) {
        std::swap(b, c);
    }
    if (a < b) {
        std::swap(a, b);
    }
    const double v = (a + (b + c)) * (c - (a - b)) * (c + (a - b)) * (a + (b - c));
    return v > 0.0 ? std::sqrt(v) : 0.0;
}

// v − sin v without the cancellation of small v.
double v_minus_sin(double v) {
    if (v > 0.3) {
        return v - std::sin(v);
    }
    const double v2 = v * v;
    double term = v * v2 / 6.0;
    double sum = term;
    for (int k = 2; k < 9; ++k) {
        term *= -v2 / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

// One node on the front circle's arc: cos θ of the outward normal against the line of centres
// (from the back disk's centre outwards), q = p² + z p cos θ (so that r² dφ = q dv), r² and μ² at
// the point, and the weight for ∫ dv.
struct arc_node {
    double cos_theta;
    double q;
    double r2;
    double mu2;
    double w;
};

// Calls f(node) at the nodes of a rule for ∫ dv over [0, v0]. v = v0 (1 − u²), so that μ, which
// grows as √(v0 − v) from the back limb, is smooth in u. `levels` > 0 also splits u
// geometrically towards 0 for integrands with a power μ^α, α < 1, at the limb. Everything is
// formed from sin²(v/2) and p − z, which keeps its digits when the front disk is far larger.
template <int N, typename F> void along_arc(const overlap& g, int levels, F&& f) {
    const gauss_rule<N>& rule = gauss<N>();
    const double z = g.z;
    const double p = g.p;
    const double z_minus_p2 = (z - p) * (z - p);
    const auto piece = [&](double u0, double u1) {
        const double h = u1 - u0;
        for (int i = 0; i < N; ++i) {
            const double u = u0 + h * rule.x[i];
            const double half_sin = std::sin(0.5 * g.v0 * ((1.0 - u) * (1.0 + u)));
            const double s2 = half_sin * half_sin;
            arc_node node;
            node.cos_theta = 2.0 * s2 - 1.0;
            node.q = p * ((p - z) + 2.0 * z * s2);
            node.r2 = z_minus_p2 + 4.0 * z * p * s2;
            node.mu2 = std::max(0.0, 1.0 - node.r2);
            node.w = rule.w[i] * h * 2.0 * g.v0 * u;
            f(node);
        }
    };
    double top = 1.0;
    for (int k = 0; k < levels; ++k) {
        piece(0.25 * top, top);
        top *= 0.25;
    }
    piece(0.0, top);
}

// Light hidden, B, in units of the back disk's central intensity × its radius², and its
// derivatives in z, p and the law's two coefficients.
struct hidden {
    double value = 0.0;
    double d_z = 0.0;
    double d_p = 0.0;
    double d_a = 0.0;
    double d_b = 0.0;
};

// ∫ 1 over the overlap, the lens: Green's theorem with F(r) = r²/2 gives φ0 + ∫ q dv.
hidden lens(const overlap& g) {
    const double z = g.z;
    const double p = g.p;
    const double sin_v0 = std::sin(g.v0);
    hidden out;
    out.value = g.phi0 + p * ((p - z) * g.v0 + z * v_minus_sin(g.v0));
    // the arc moves outwards along its normal: ∫ cos θ p dv and ∫ p dv, both halves
    out.d_z = -2.0 * p * sin_v0;
    out.d_p = 2.0 * p * g.v0;
    return out;
}

// ∫ μ and ∫ r² over the overlap. For μ, Green's F is (1 − μ³)/3 and 2F/r² = (2/3)(1 + μ +
// μ²)/(1 + μ), smooth where r → 0; for r², F = r⁴/4. The z and p derivatives are the arc
// integrals 2p∫ I cos θ dv and 2p∫ I dv.
struct polynomial_parts {
    hidden mu;
    hidden r2;
};

polynomial_parts mu_and_r2(const overlap& g) {
    double sum = 0.0;
    double sum_c = 0.0;
    double sum_1 = 0.0;
    double r2_sum = 0.0;
    double r2_c = 0.0;
    double r2_1 = 0.0;
    along_arc<12>(g, 0, [&](const arc_node& n) {
        const double mu = std::sqrt(n.mu2);
        sum += n.w * ((1.0 + mu + n.mu2) / (1.0 + mu)) * n.q;
        sum_c += n.w * mu * n.cos_theta;
        sum_1 += n.w * mu;
        r2_sum += n.w * n.r2 * n.q;
        r2_c += n.w * n.r2 * n.cos_theta;
        r2_1 += n.w * n.r2;
    });
    polynomial_parts out;
    out.mu.value = (2.0 / 3.0) * (g.phi0 + sum);
    out.mu.d_z = 2.0 * g.p * sum_c;
    out.mu.d_p = 2.0 * g.p * sum_1;
    out.r2.value = 0.5 * (g.phi0 + r2_sum);
    out.r2.d_z = 2.0 * g.p * r2_c;
    out.r2.d_p = 2.0 * g.p * r2_1;
    return out;
}

// ∫ μ^α over the overlap, and its derivative in α. Green's F is (1 − μ^(α+2))/(α+2).
hidden power_part(const overlap& g, double alpha) {
    const double k = 0.5 * (alpha + 2.0);
    const double inv = 1.0 / (alpha + 2.0);
    double sum = 0.0;
    double sum_alpha = 0.0;
    double sum_c = 0.0;
    double sum_1 = 0.0;
    along_arc<16>(g, 4, [&](const arc_node& n) {
        const double mu2 = n.mu2;
        const double s = n.r2;
        // (1 − μ^(α+2)) / r² and ln μ / r², with their limits at r → 0
        double g_s = k;
        double log_ratio = -0.5;
        double mu_alpha = 1.0; // μ^α
        if (mu2 <= 0.0) {
            g_s = 1.0;
            log_ratio = 0.0;
            mu_alpha = 0.0;
        } else if (s > 0.0) {
            const double l = std::log1p(-s); // ln μ²
            mu_alpha = std::exp(0.5 * alpha * l);
            g_s = s > 0.25 ? (1.0 - mu_alpha * mu2) / s : -std::expm1(k * l) / s;
            log_ratio = 0.5 * l / s;
        }
        const double mu_k = mu_alpha * mu2; // μ^(α+2)
        const double weight = n.w * n.q;
        sum += weight * g_s;
        sum_alpha += weight * (mu_k * log_ratio + g_s * inv);
        sum_c += n.w * mu_alpha * n.cos_theta;
        sum_1 += n.w * mu_alpha;
    });
    hidden out;
    out.value = 2.0 * inv * (g.phi0 + sum);
    out.d_b = -2.0 * inv * (g.phi0 * inv + sum_alpha);
    out.d_z = 2.0 * g.p * sum_c;
    out.d_p = 2.0 * g.p * sum_1;
    return out;
}

hidden hidden_light(const overlap& g, const limb_darkening& ld) {
    const hidden area = lens(g);
    hidden out;
    switch (ld.law) {
    case limb_law::uniform:
        out = area;
        break;
    case limb_law::linear:
    case limb_law::quadratic: {
        const polynomial_parts poly = mu_and_r2(g);
        // ∫(1 − μ) and ∫(1 − μ)² = ∫(2 − 2μ − r²)
        const auto combine = [&](auto get) {
            const double one_minus = get(area) - get(poly.mu);
            const double squared = 2.0 * get(area) - 2.0 * get(poly.mu) - get(poly.r2);
            const double b = ld.law == limb_law::quadratic ? ld.b : 0.0;
            return std::array<double, 3>{get(area) - ld.a * one_minus - b * squared, -one_minus,
                                         ld.law == limb_law::quadratic ? -squared : 0.0};
        };
        const auto value = combine([](const hidden& h) { return h.value; });
        out.value = value[0];
        out.d_a = value[1];
        out.d_b = value[2];
        out.d_z = combine([](const hidden& h) { return h.d_z; })[0];
        out.d_p = combine([](const hidden& h) { return h.d_p; })[0];
        break;
    }
    case limb_law::power2: {
        const hidden power = power_part(g, ld.b);
        out.value = (1.0 - ld.a) * area.value + ld.a * power.value;
        out.d_z = (1.0 - ld.a) * area.d_z + ld.a * power.d_z;
        out.d_p = (1.0 - ld.a) * area.d_p + ld.a * power.d_p;
        out.d_a = power.value - area.value;
        out.d_b = ld.a * power.d_b;
        break;
    }
    }
    return out;
}

} // namespace

occultation occulted_light(double d, double r_back, double r_front, const limb_darkening& ld) {
    occultation out;
    if (!(r_back > 0.0) || !(r_front > 0.0) || !std::isfinite(r_back) || !std::isfinite(r_front)) {
        return out;
    }
    const double sign = d < 0.0 ? -1.0 : 1.0;
    const double z = std::abs(d) / r_back;
    const double p = r_front / r_back;
    if (!(z < 1.0 + p)) {
        return out; // apart or touching from outside (or d not a number)
    }
    if (z <= p - 1.0) {
        out.lost = 1.0; // the back disk hidden whole
        return out;
    }
    const disk_light whole = mean_intensity(ld);
    if (!(whole.value > 0.0)) {
        return out;
    }
    overlap g{z, p, pi, 0.0}; // the front disk wholly inside: all its circle counts
    if (z > 1.0 - p) {
        // partial: the limbs cross at the third corner of the triangle (1, p, z)
        const double four = four_area(1.0, p, z);
        g.phi0 = std::atan2(four, 1.0 + (z - p) * (z + p));
        g.v0 = std::atan2(four, (p - 1.0) * (p + 1.0) + z * z);
    }
    const hidden h = hidden_light(g, ld);
    const double total = pi * whole.value;
    // rounding may leave a grazing lens a hair below 0
    out.lost = std::clamp(h.value / total, 0.0, 1.0);
    const double lost_z = h.d_z / total;
    const double lost_p = h.d_p / total;
    out.d_distance = sign * lost_z / r_back;
    out.d_r_front = lost_p / r_back;
    out.d_r_back = -(z * lost_z + p * lost_p) / r_back;
    out.d_a = h.d_a / total - out.lost * whole.d_a / whole.value;
    out.d_b = h.d_b / total - out.lost * whole.d_b / whole.value;
    return out;
}

} // namespace dorvane::lab
