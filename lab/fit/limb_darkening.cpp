// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/limb_darkening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dorvane::lab {

namespace {

constexpr double pi = std::numbers::pi;

// Gauss–Legendre nodes and weights on [0, π], found once by Newton's method on P_n.
template <int N> struct gauss_legendre {
    std::array<double, N> x{};
    std::array<double, N> w{};
    gauss_legendre() {
        for (int i = 0; i < N; ++i) {
            double z = std::cos(pi * (i + 0.75) / (N + 0.5));
            double dp = 1.0;
            for (int iteration = 0; iteration < 100; ++iteration) {
                double p0 = 1.0;
                double p1 = z;
                for (int k = 2; k <= N; ++k) {
                    const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                dp = N * (z * p1 - p0) / (z * z - 1.0);
                const double step = p1 / dp;
                z -= step;
                if (std::abs(step) < 1e-16) {
                    break;
                }
            }
            x[i] = 0.5 * pi * (1.0 + z);
            w[i] = pi / ((1.0 - z * z) * dp * dp);
        }
    }
};

constexpr int nodes = 24;

const gauss_legendre<nodes>& rule() {
    static const gauss_legendre<nodes> r;
    return r;
}

// The angle of the ring of radius rho about the back star's centre that lies inside the front
// disk of radius rf at distance d.
double hidden_arc(double rho, double rf, double d) {
    if (rho + d <= rf) {
        return 2.0 * pi;
    }
    if (rho >= d + rf || rho <= d - rf) {
        return 0.0;
    }
    const double c = (rho * rho + d * d - rf * rf) / (2.0 * rho * d);
    return 2.0 * std::acos(std::clamp(c, -1.0, 1.0));
}

} // namespace

std::optional<ld_law> ld_law_find(std::string_view name) {
    for (const ld_law law : {ld_law::uniform, ld_law::linear, ld_law::quadratic, ld_law::power2}) {
        if (ld_law_name(law) == name) {
            return law;
        }
    }
    return std::nullopt;
}

std::string_view ld_law_name(ld_law law) {
    switch (law) {
    case ld_law::uniform:
        return "uniform";
    case ld_law::linear:
        return "linear";
    case ld_law::quadratic:
        return "quadratic";
    case ld_law::power2:
        return "power-2";
    }
    return "uniform";
}

ld_coefficients ld_defaults(ld_law law) {
    switch (law) {
    case ld_law::uniform:
        return {0.0, 0.0};
    case ld_law::linear:
        return {0.60, 0.0};
    case ld_law::quadratic:
        return {0.40, 0.26};
    case ld_law::power2:
        return {0.65, 0.60};
    }
    return {0.0, 0.0};
}

std::string ld_check(ld_law law, double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) {
        return "the coefficients must be numbers";
    }
    switch (law) {
    case ld_law::uniform:
        return {};
    case ld_law::linear:
        return a <= 1.0 ? std::string() : "a above 1 makes the limb's intensity negative";
    case ld_law::quadratic: {
        // 1 − a x − b x² at x = 1 − mu in [0, 1]: its ends, and its top when it curves down
        bool negative = 1.0 - a - b < 0.0;
        if (b < 0.0) {
            const double x = -a / (2.0 * b);
            negative = negative || (x > 0.0 && x < 1.0 && 1.0 + a * a / (4.0 * b) < 0.0);
        }
        return negative ? "a + b above 1 (or b far below 0) makes the intensity negative "
                          "near the limb"
                        : std::string();
    }
    case ld_law::power2:
        if (!(b > 0.0)) {
            return "the exponent (the second coefficient) must be above 0";
        }
        return a <= 1.0 ? std::string() : "c above 1 makes the limb's intensity negative";
    }
    return {};
}

double ld_intensity(ld_law law, double a, double b, double mu) {
    const double x = 1.0 - mu;
    switch (law) {
    case ld_law::uniform:
        return 1.0;
    case ld_law::linear:
        return 1.0 - a * x;
    case ld_law::quadratic:
        return 1.0 - a * x - b * x * x;
    case ld_law::power2:
        return 1.0 - a * (1.0 - std::pow(mu, b));
    }
    return 1.0;
}

double ld_disk_light(ld_law law, double a, double b) {
    // 2 ∫ I(mu) mu dmu over [0, 1]
    switch (law) {
    case ld_law::uniform:
        return 1.0;
    case ld_law::linear:
        return 1.0 - a / 3.0;
    case ld_law::quadratic:
        return 1.0 - a / 3.0 - b / 6.0;
    case ld_law::power2:
        return 1.0 - a * b / (b + 2.0);
    }
    return 1.0;
}

double ld_hidden_share(ld_law law, double a, double b, double r_back, double r_front, double d) {
    d = std::abs(d);
    if (!(d < r_back + r_front)) {
        return 0.0;
    }
    if (d + r_back <= r_front) {
        return 1.0;
    }
    // The hidden light is ∫ I(mu(rho)) · arc(rho) · rho drho over the back disk. The arc and mu
    // have square-root corners at |d − r_front|, d + r_front and the limb: each piece between
    // them is integrated in rho = lo + (hi − lo)(1 − cos t)/2, which smooths those corners, by
    // Gauss–Legendre in t.
    std::array<double, 4> cuts = {0.0, std::abs(d - r_front), d + r_front, r_back};
    for (double& c : cuts) {
        c = std::min(c, r_back);
    }
    std::sort(cuts.begin(), cuts.end());
    const gauss_legendre<nodes>& g = rule();
    double hidden = 0.0;
    for (int piece = 0; piece + 1 < 4; ++piece) {
        const double lo = cuts[piece];
        const double hi = cuts[piece + 1];
        if (!(hi > lo)) {
            continue;
        }
        double sum = 0.0;
        for (int k = 0; k < nodes; ++k) {
            const double t = g.x[k];
            const double rho = lo + 0.5 * (hi - lo) * (1.0 - std::cos(t));
            const double arc = hidden_arc(rho, r_front, d);
            if (arc == 0.0) {
                continue;
            }
            const double q = rho / r_back;
            const double mu = std::sqrt(std::max(0.0, 1.0 - q * q));
            sum += g.w[k] * arc * ld_intensity(law, a, b, mu) * rho * std::sin(t);
        }
        hidden += 0.5 * (hi - lo) * sum;
    }
    const double whole = pi * r_back * r_back * ld_disk_light(law, a, b);
    return std::clamp(hidden / whole, 0.0, 1.0);
}

} // namespace dorvane::lab
