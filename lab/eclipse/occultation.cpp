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
// (z + p cos θ, p sin θ), for θ in [θ0, π].
struct overlap {
    double z;
    double p;
    double theta0;
    double phi0;
    double sin0; // sin θ0
    double cos0; // cos θ0
};

// Twice the area of the triangle with sides 1, p and z (Kahan's form, exact enough for the
// needle triangles of grazing contacts), times two: 4 × area.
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

// Calls f(cos θ, μ², weight) at the nodes of a rule for ∫ dθ over [θ0, π]. θ = θ0 + L u², so
// that μ, which grows as √(θ − θ0) from the back limb, is smooth in u. `levels` > 0 also splits
// u geometrically towards 0 for integrands with a power μ^α, α < 1, at the limb.
template <int N, typename F> void along_arc(const overlap& g, int levels, F&& f) {
    const gauss_rule<N>& rule = gauss<N>();
    const double length = pi - g.theta0;
    const double zp2 = 2.0 * g.z * g.p;
    const double zzpp = g.z * g.z + g.p * g.p;
    const auto piece = [&](double u0, double u1) {
        const double h = u1 - u0;
        for (int i = 0; i < N; ++i) {
            const double u = u0 + h * rule.x[i];
            const double theta = g.theta0 + length * u * u;
            const double c = std::cos(theta);
            const double mu2 = std::max(0.0, 1.0 - (zzpp + zp2 * c));
            f(c, mu2, rule.w[i] * h * 2.0 * length * u);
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

// ∫ 1, ∫ r², ∫ μ over the overlap, with z and p derivatives (the uniform and polynomial parts).
struct polynomial_parts {
    hidden area; // value, d_z, d_p
    hidden r2;
};

polynomial_parts elementary(const overlap& g) {
    const double z = g.z;
    const double p = g.p;
    const double length = pi - g.theta0;
    // ∫cos θ and ∫cos² θ over [θ0, π]
    const double c1 = -g.sin0;
    const double c2 = 0.5 * length - 0.5 * g.sin0 * g.cos0;
    const double zzpp = z * z + p * p;
    polynomial_parts out;
    // Green: ∮ F(r) dφ with F' = r I(r); along the front circle r² dφ = (p² + z p cos θ) dθ
    out.area.value = g.phi0 + p * p * length + z * p * c1;
    out.area.d_z = 2.0 * p * c1;
    out.area.d_p = 2.0 * p * length;
    out.r2.value =
        0.5 * g.phi0 + 0.5 * (zzpp * p * p * length + (zzpp * z * p + 2.0 * z * p * p * p) * c1 +
                              2.0 * z * z * p * p * c2);
    out.r2.d_z = 2.0 * p * (zzpp * c1 + 2.0 * z * p * c2);
    out.r2.d_p = 2.0 * p * (zzpp * length + 2.0 * z * p * c1);
    return out;
}

// ∫ μ over the overlap. Green's F is (1 − μ³)/3, and 2F/r² = (2/3)(1 + μ + μ²)/(1 + μ) stays
// smooth where r → 0. The z and p derivatives are the arc integrals 2p∫ μ cos θ and 2p∫ μ.
hidden mu_part(const overlap& g) {
    double sum = 0.0;
    double sum_c = 0.0;
    double sum_1 = 0.0;
    const double p2 = g.p * g.p;
    const double zp = g.z * g.p;
    along_arc<12>(g, 0, [&](double c, double mu2, double w) {
        const double mu = std::sqrt(mu2);
        sum += w * ((1.0 + mu + mu2) / (1.0 + mu)) * (p2 + zp * c);
        sum_c += w * mu * c;
        sum_1 += w * mu;
    });
    hidden out;
    out.value = (2.0 / 3.0) * (g.phi0 + sum);
    out.d_z = 2.0 * g.p * sum_c;
    out.d_p = 2.0 * g.p * sum_1;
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
    const double p2 = g.p * g.p;
    const double zp = g.z * g.p;
    along_arc<16>(g, 4, [&](double c, double mu2, double w) {
        const double s = 1.0 - mu2; // r²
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
        const double weight = w * (p2 + zp * c);
        sum += weight * g_s;
        sum_alpha += weight * (mu_k * log_ratio + g_s * inv);
        sum_c += w * mu_alpha * c;
        sum_1 += w * mu_alpha;
    });
    hidden out;
    out.value = 2.0 * inv * (g.phi0 + sum);
    out.d_b = -2.0 * inv * (g.phi0 * inv + sum_alpha);
    out.d_z = 2.0 * g.p * sum_c;
    out.d_p = 2.0 * g.p * sum_1;
    return out;
}

hidden hidden_light(const overlap& g, const limb_darkening& ld) {
    const polynomial_parts poly = elementary(g);
    const hidden& area = poly.area;
    hidden out;
    switch (ld.law) {
    case limb_law::uniform:
        out = area;
        break;
    case limb_law::linear:
    case limb_law::quadratic: {
        const hidden mu = mu_part(g);
        // ∫(1 − μ) and ∫(1 − μ)² = ∫(2 − 2μ − r²)
        const auto combine = [&](auto get) {
            const double one_minus = get(area) - get(mu);
            const double squared = 2.0 * get(area) - 2.0 * get(mu) - get(poly.r2);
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
    overlap g{z, p, 0.0, 0.0, 0.0, 1.0};
    if (z > 1.0 - p) {
        // partial: the limbs cross where the triangle (1, p, z) has its corners
        const double four = four_area(1.0, p, z);
        g.phi0 = std::atan2(four, 1.0 + (z - p) * (z + p));
        g.theta0 = std::atan2(four, (1.0 - z) * (1.0 + z) - p * p);
        g.sin0 = std::sin(g.theta0);
        g.cos0 = std::cos(g.theta0);
    }
    const hidden h = hidden_light(g, ld);
    const double total = pi * whole.value;
    out.lost = h.value / total;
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
