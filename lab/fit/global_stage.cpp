// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/light_curve_fit.h"
#include "lab/fit/phase_bins.h"

#include "model/phase_intensity.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace dorvane::lab {

namespace {

constexpr std::array grid_radii = {0.03, 0.06, 0.1, 0.15, 0.2, 0.27, 0.35, 0.45, 0.55, 0.7};
constexpr std::array grid_inclinations = {50.0, 60.0, 68.0, 74.0, 78.0,
                                          81.0, 84.0, 86.0, 88.0, 90.0};

// The phase in (-0.25, 0.25] where the binned data are lowest: where star1's eclipse most
// likely lies, so where the shift puts phase 0.
double shift_estimate(const observations& data) {
    constexpr int bins = 100;
    std::array<double, bins> sum{};
    std::array<int, bins> count{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double p = (data.phase[i] - std::floor(data.phase[i])) * bins;
        // a phase that is not finite (the fit refuses it before) goes to the first bin rather
        // than into an undefined conversion
        const int b = p >= 0.0 && p < bins ? static_cast<int>(p) : 0;
        sum[b] += data.intensity[i];
        ++count[b];
    }
    double best = 0.0;
    int best_bin = -1;
    double lowest = INFINITY;
    for (int b = 0; b < bins; ++b) {
        double centre = (b + 0.5) / bins;
        if (centre > 0.5) {
            centre -= 1.0;
        }
        if (count[b] == 0 || centre <= -0.25 || centre > 0.25) {
            continue;
        }
        const double mean = sum[b] / count[b];
        if (mean < lowest) {
            lowest = mean;
            best = centre;
            best_bin = b;
        }
    }
    if (best_bin < 0) {
        return best;
    }
    // A bin's centre can be half a bin off the eclipse, and a sharp, deep eclipse seen at many
    // points leaves a local solve started so far off in another valley: the centroid of the
    // light lost in the bins below half the depth around the lowest one puts the centre within
    // a small part of a bin.
    std::vector<double> means;
    for (int b = 0; b < bins; ++b) {
        if (count[b] > 0) {
            means.push_back(sum[b] / count[b]);
        }
    }
    const auto middle = means.begin() + static_cast<std::ptrdiff_t>(means.size() / 2);
    std::nth_element(means.begin(), middle, means.end());
    const double level = *middle;
    const double half_depth = 0.5 * (level + lowest);
    double lost = level - lowest;
    double moment = 0.0;
    for (int side = -1; side <= 1; side += 2) {
        for (int k = 1; k < bins / 4; ++k) {
            const int b = ((best_bin + side * k) % bins + bins) % bins;
            if (count[b] == 0) {
                continue; // a gap in the phases does not end the eclipse
            }
            const double mean = sum[b] / count[b];
            if (!(mean < half_depth)) {
                break;
            }
            lost += level - mean;
            moment += (level - mean) * side * k;
        }
    }
    return lost > 0.0 ? best + moment / lost / bins : best;
}

// Many points say little more to a coarse grid than their means in narrow phase bins do, and
// cost far more: the grid sees at most this many bins, each weighted by its points; nodes whose
// smaller star is at least coarse_radius see a third as many, still several to an ingress.
constexpr int grid_bins = 300;
constexpr int coarse_bins = 100;
constexpr double coarse_radius = 0.1;

// The weighted sums the linear part needs at one grid node.
struct node_sums {
    double s11 = 0, s12 = 0, s22 = 0, s1y = 0, s2y = 0, sy = 0, sw = 0, syy = 0;
};

// Fraction f and scale s enter as s·f·a1 + s·(1 − f)·a2: least squares in closed form.
void linear_part(const node_sums& m, const fit_options& options, param_values& v) {
    const auto& fixed = options.fixed;
    if (fixed[p_fraction] && fixed[p_scale]) {
        v[p_fraction] = *fixed[p_fraction];
        v[p_scale] = *fixed[p_scale];
        return;
    }
    if (fixed[p_fraction]) {
        // m = f·a1 + (1 − f)·a2; scale = Σw·m·y / Σw·m²
        const double f = *fixed[p_fraction];
        const double smm = f * f * m.s11 + 2 * f * (1 - f) * m.s12 + (1 - f) * (1 - f) * m.s22;
        const double smy = f * m.s1y + (1 - f) * m.s2y;
        v[p_fraction] = f;
        v[p_scale] = smm > 0 ? std::max(smy / smm, 1e-6) : 1.0;
        return;
    }
    if (fixed[p_scale]) {
        // s·a2 + s·f·(a1 − a2) = y: one unknown, f
        const double s = *fixed[p_scale];
        const double sdd = m.s11 - 2 * m.s12 + m.s22;
        const double sdy = (m.s1y - m.s2y) / s - (m.s12 - m.s22);
        v[p_scale] = s;
        v[p_fraction] = sdd > 1e-300 ? std::clamp(sdy / sdd, 0.0, 1.0) : 0.5;
        return;
    }
    // c1 = s·f, c2 = s·(1 − f), both at least 0
    const double det = m.s11 * m.s22 - m.s12 * m.s12;
    if (!(det > 1e-12 * m.s11 * m.s22)) {
        // the two stars are never told apart: only the scale is known
        v[p_fraction] = 0.5;
        v[p_scale] = m.sw > 0 ? m.sy / m.sw : 1.0;
        return;
    }
    double c1 = (m.s1y * m.s22 - m.s2y * m.s12) / det;
    double c2 = (m.s2y * m.s11 - m.s1y * m.s12) / det;
    if (c1 < 0.0) {
        c1 = 0.0;
        c2 = m.s2y / m.s22;
    } else if (c2 < 0.0) {
        c2 = 0.0;
        c1 = m.s1y / m.s11;
    }
    const double s = c1 + c2;
    v[p_scale] = s > 0 ? s : 1.0;
    v[p_fraction] = s > 0 ? c1 / s : 0.5;
}

// Σw·(c1·a1 + c2·a2 − y)² from the sums, never below 0 where rounding would take it there.
double node_chi2(const node_sums& m, const param_values& v) {
    const double c1 = v[p_scale] * v[p_fraction];
    const double c2 = v[p_scale] * (1.0 - v[p_fraction]);
    const double chi2 = c1 * c1 * m.s11 + 2 * c1 * c2 * m.s12 + c2 * c2 * m.s22 - 2 * c1 * m.s1y -
                        2 * c2 * m.s2y + m.syy;
    return std::max(chi2, 0.0);
}

// The hidden share of the star behind, against the sky distance of the centres, tabulated for
// one pair of radii: a grid node needs it at hundreds of distances, and a straight line
// between 48 exact values serves a coarse grid as well as the exact geometry would.
class overlap_table {
public:
    overlap_table(double r1, double r2) : r1_(r1), r2_(r2), low_(std::abs(r1 - r2)) {
        step_ = (r1 + r2 - low_) / (samples - 1);
        inverse_step_ = step_ > 0.0 ? 1.0 / step_ : 0.0;
        for (int k = 0; k < samples; ++k) {
            // the area hidden does not depend on which star is in front
            const double d = std::min(low_ + k * step_, r1 + r2);
            const auto seen = visible_at_distance(r1, r2, d, true);
            hidden_[static_cast<std::size_t>(k)] = (1.0 - seen.star2) * (r2 * r2);
        }
    }

    // Whether this is the table of the radii r1 and r2, in this order.
    bool radii(double r1, double r2) const { return r1 == r1_ && r2 == r2_; }

    // The area hidden at distance d, below r1 + r2, in units of π.
    double hidden(double d) const {
        if (!(d > low_ && step_ > 0.0)) {
            return hidden_[0];
        }
        const double t = (d - low_) * inverse_step_;
        const auto k = std::min(static_cast<std::size_t>(t), std::size_t{samples - 2});
        const double f = std::min(t - static_cast<double>(k), 1.0);
        return hidden_[k] + f * (hidden_[k + 1] - hidden_[k]);
    }

private:
    static constexpr int samples = 48;
    double r1_, r2_, low_, step_, inverse_step_;
    std::array<double, samples> hidden_{};
};

// The points at one shift and inclination ordered by the sky distance of the centres, so that
// a node's eclipse covers a leading run of them and the rest, seen whole, enter by their sums.
// d² = cos²i + sin²i·sin²w grows with sin²w at every inclination: one order serves them all,
// and d computed so keeps it exactly.
class distance_order {
public:
    distance_order(const observations& data, const std::vector<double>& sin_w,
                   const std::vector<double>& cos_w, const std::vector<std::size_t>& order,
                   double inclination) {
        const std::size_t n = data.size();
        const double angle = inclination * (std::numbers::pi / 180.0);
        const double cos_i = std::cos(angle);
        const double sin_i = std::sin(angle);
        d_.resize(n);
        star1_front_.resize(n);
        w_.resize(n);
        wy_.resize(n);
        tail_w_.assign(n + 1, 0.0);
        tail_wy_.assign(n + 1, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = order[k];
            d_[k] = std::sqrt(cos_i * cos_i + sin_i * sin_i * (sin_w[i] * sin_w[i]));
            star1_front_[k] = cos_w[i] < 0.0;
            w_[k] = data.weighted() ? 1.0 / (data.sigma[i] * data.sigma[i]) : 1.0;
            wy_[k] = w_[k] * data.intensity[i];
            total_.syy += wy_[k] * data.intensity[i];
        }
        for (std::size_t k = n; k-- > 0;) {
            tail_w_[k] = tail_w_[k + 1] + w_[k];
            tail_wy_[k] = tail_wy_[k + 1] + wy_[k];
        }
        total_.sw = tail_w_[0];
        total_.sy = tail_wy_[0];
    }

    node_sums sums(const overlap_table& table, double r1, double r2) const {
        const auto eclipsed =
            static_cast<std::size_t>(std::lower_bound(d_.begin(), d_.end(), r1 + r2) - d_.begin());
        node_sums m = total_;
        // the share of the star behind that a hidden area takes (a star of no size loses none)
        const double per_area1 = r1 > 0.0 ? 1.0 / (r1 * r1) : 0.0;
        const double per_area2 = r2 > 0.0 ? 1.0 / (r2 * r2) : 0.0;
        for (std::size_t k = 0; k < eclipsed; ++k) {
            const double hidden = table.hidden(d_[k]);
            const double seen1 = star1_front_[k] != 0 ? 1.0 : 1.0 - hidden * per_area1;
            const double seen2 = star1_front_[k] != 0 ? 1.0 - hidden * per_area2 : 1.0;
            m.s11 += w_[k] * seen1 * seen1;
            m.s12 += w_[k] * seen1 * seen2;
            m.s22 += w_[k] * seen2 * seen2;
            m.s1y += wy_[k] * seen1;
            m.s2y += wy_[k] * seen2;
        }
        const double w = tail_w_[eclipsed];
        const double wy = tail_wy_[eclipsed];
        m.s11 += w;
        m.s12 += w;
        m.s22 += w;
        m.s1y += wy;
        m.s2y += wy;
        return m;
    }

private:
    std::vector<double> d_, w_, wy_, tail_w_, tail_wy_;
    std::vector<unsigned char> star1_front_; // bytes, not bits: read at every node
    node_sums total_;
};

// sin and cos of 2π·(phase − shift) at every point, and the points in the order of sin².
struct shifted_angles {
    std::vector<double> sin_w, cos_w;
    std::vector<std::size_t> order;

    shifted_angles(const observations& data, double shift) {
        for (const double phase : data.phase) {
            const double w = 2.0 * std::numbers::pi * (phase - shift);
            sin_w.push_back(std::sin(w));
            cos_w.push_back(std::cos(w));
        }
        order.resize(sin_w.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return sin_w[a] * sin_w[a] < sin_w[b] * sin_w[b];
        });
    }
};

// The values a grid takes for one parameter: the fixed value, or the grid's own.
template <std::size_t N>
std::vector<double> axis(const std::optional<double>& fixed, const std::array<double, N>& grid) {
    if (fixed) {
        return {*fixed};
    }
    return {grid.begin(), grid.end()};
}

} // namespace

std::vector<param_values> global_starts(const observations& all, const fit_options& options,
                                        std::size_t keep) {
    // Two levels of detail, each with what its bins leave out of χ², so that their nodes compare
    phase_binned fine{all, 0.0};
    if (all.size() > 2 * grid_bins) {
        fine = phase_bin(all, grid_bins);
    }
    const phase_binned coarse = phase_bin(all, coarse_bins);
    const observations& data = fine.data;
    const auto& fixed = options.fixed;
    // One grid at the shift where the data are lowest, and one more at the start's shift (0 by
    // default) when that lies more than one of the estimate's bins away.
    std::vector<double> shifts;
    if (fixed[p_shift]) {
        shifts.push_back(*fixed[p_shift]);
    } else {
        const double estimate = shift_estimate(data);
        shifts.push_back(estimate);
        const double start = options.start ? (*options.start)[p_shift] : 0.0;
        if (std::abs(estimate - start) > 0.01) {
            shifts.push_back(start);
        }
    }
    const std::vector<double> radii1 = axis(fixed[p_radius1], grid_radii);
    const std::vector<double> radii2 = axis(fixed[p_radius2], grid_radii);
    const std::vector<double> inclinations = axis(fixed[p_inclination], grid_inclinations);

    // χ² of every node, indexed [shift][inclination][radius1][radius2]; nodes outside the
    // model's range stay infinite
    const std::size_t n1 = radii1.size();
    const std::size_t n2 = radii2.size();
    const std::size_t ni = inclinations.size();
    const auto index = [&](std::size_t s, std::size_t c, std::size_t a, std::size_t b) {
        return ((s * ni + c) * n1 + a) * n2 + b;
    };
    std::vector<double> chi2(shifts.size() * ni * n1 * n2, INFINITY);
    std::vector<param_values> values(chi2.size());
    // the area hidden depends on the pair of radii, not on which star has which: a pair met
    // before in the other order shares its table
    std::vector<overlap_table> tables;
    std::vector<std::size_t> table_of(n1 * n2);
    tables.reserve(n1 * n2);
    for (std::size_t a = 0; a < n1; ++a) {
        for (std::size_t b = 0; b < n2; ++b) {
            const auto before = std::find_if(tables.begin(), tables.end(), [&](const auto& t) {
                return t.radii(radii2[b], radii1[a]);
            });
            table_of[a * n2 + b] = static_cast<std::size_t>(before - tables.begin());
            if (before == tables.end()) {
                tables.emplace_back(radii1[a], radii2[b]);
            }
        }
    }
    for (std::size_t s = 0; s < shifts.size(); ++s) {
        const shifted_angles fine_angles(data, shifts[s]);
        const shifted_angles coarse_angles(coarse.data, shifts[s]);
        for (std::size_t c = 0; c < ni; ++c) {
            const distance_order fine_order(data, fine_angles.sin_w, fine_angles.cos_w,
                                            fine_angles.order, inclinations[c]);
            const distance_order coarse_order(coarse.data, coarse_angles.sin_w, coarse_angles.cos_w,
                                              coarse_angles.order, inclinations[c]);
            for (std::size_t a = 0; a < n1; ++a) {
                for (std::size_t b = 0; b < n2; ++b) {
                    if (!(radii1[a] + radii2[b] < 0.98)) {
                        continue;
                    }
                    param_values& v = values[index(s, c, a, b)];
                    v = {radii1[a], radii2[b], 0.5, inclinations[c], shifts[s], 1.0};
                    const bool broad = std::min(radii1[a], radii2[b]) >= coarse_radius;
                    const node_sums m =
                        (broad ? coarse_order : fine_order)
                            .sums(tables[table_of[a * n2 + b]], radii1[a], radii2[b]);
                    linear_part(m, options, v);
                    chi2[index(s, c, a, b)] = node_chi2(m, v) + (broad ? coarse : fine).scatter;
                }
            }
        }
    }

    // The distinct valleys of the grid: nodes below every neighbour of theirs at the same shift
    // (ties go to the first node, so a plateau gives one). The valleys are the starts, since
    // two solutions that fit alike lie in different valleys.
    const auto below_neighbours = [&](std::size_t s, std::size_t c, std::size_t a, std::size_t b) {
        const std::size_t here = index(s, c, a, b);
        for (int dc = -1; dc <= 1; ++dc) {
            for (int da = -1; da <= 1; ++da) {
                for (int db = -1; db <= 1; ++db) {
                    const std::size_t c2 = c + static_cast<std::size_t>(dc);
                    const std::size_t a2 = a + static_cast<std::size_t>(da);
                    const std::size_t b2 = b + static_cast<std::size_t>(db);
                    if ((dc == 0 && da == 0 && db == 0) || c2 >= ni || a2 >= n1 || b2 >= n2) {
                        continue;
                    }
                    const std::size_t there = index(s, c2, a2, b2);
                    if (chi2[there] < chi2[here] || (chi2[there] == chi2[here] && there < here)) {
                        return false;
                    }
                }
            }
        }
        return true;
    };
    std::vector<std::size_t> valleys;
    for (std::size_t s = 0; s < shifts.size(); ++s) {
        for (std::size_t c = 0; c < ni; ++c) {
            for (std::size_t a = 0; a < n1; ++a) {
                for (std::size_t b = 0; b < n2; ++b) {
                    if (std::isfinite(chi2[index(s, c, a, b)]) && below_neighbours(s, c, a, b)) {
                        valleys.push_back(index(s, c, a, b));
                    }
                }
            }
        }
    }
    const std::size_t kept = std::min(keep, valleys.size());
    std::partial_sort(valleys.begin(), valleys.begin() + static_cast<std::ptrdiff_t>(kept),
                      valleys.end(),
                      [&](std::size_t a, std::size_t b) { return chi2[a] < chi2[b]; });
    // A valley that explains less than half of the dip the best one explains is not a rival:
    // its local solve would only cost time.
    double sw = 0.0, sy = 0.0, syy = 0.0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double w = data.weighted() ? 1.0 / (data.sigma[i] * data.sigma[i]) : 1.0;
        sw += w;
        sy += w * data.intensity[i];
        syy += w * data.intensity[i] * data.intensity[i];
    }
    const double chi2_constant = std::max(syy - sy * sy / sw, 0.0) + fine.scatter;
    std::vector<param_values> out;
    for (std::size_t k = 0; k < kept; ++k) {
        const double best = chi2[valleys.front()];
        if (k > 0 && !(chi2[valleys[k]] - best < 0.5 * (chi2_constant - best))) {
            break;
        }
        out.push_back(values[valleys[k]]);
    }
    // Which star is the larger one a local solve never changes, since it would have to pass
    // through equal radii, and it seldom turns a partial eclipse into one where the smaller
    // disk passes wholly inside the larger (or back); a sharp eclipse's valleys can all lie on
    // one side while the truth is on another: each of the four such kinds no start has sends
    // its best node.
    if (!out.empty() && keep > 1) {
        const std::size_t chosen = out.size();
        for (const auto& kind : {std::pair{1.0, true}, std::pair{1.0, false}, std::pair{-1.0, true},
                                 std::pair{-1.0, false}}) {
            const double side = kind.first; // plain names: a lambda may not capture a binding
            const bool inside = kind.second;
            const auto on_side = [&](const param_values& v) {
                const double closest = std::cos(v[p_inclination] * (std::numbers::pi / 180.0));
                const double apart = v[p_radius1] - v[p_radius2];
                return apart * side > 0.0 && (closest < std::abs(apart)) == inside;
            };
            if (std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(chosen),
                            on_side)) {
                continue;
            }
            std::size_t best_node = chi2.size();
            for (std::size_t i = 0; i < chi2.size(); ++i) {
                if (std::isfinite(chi2[i]) && on_side(values[i]) &&
                    (best_node == chi2.size() || chi2[i] < chi2[best_node])) {
                    best_node = i;
                }
            }
            if (best_node < chi2.size()) {
                out.push_back(values[best_node]);
            }
        }
    }
    return out;
}

} // namespace dorvane::lab
