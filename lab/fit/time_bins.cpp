// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/time_bins.h"

#include <algorithm>
#include <cmath>

namespace dorvane::lab {

namespace {

// The sums of one run, its phases counted from its first point's for their precision.
struct run_sums {
    double w = 0, wu = 0, wy = 0, wuu = 0, wuy = 0, wyy = 0;
    double n = 0, u = 0, y = 0, uu = 0, uy = 0, yy = 0;
    double wt = 0, wut = 0; // times, counted from the first point's

    void add_time(double du, double dt, double weight) {
        wt += weight * dt;
        wut += weight * du * dt;
    }

    void add(double du, double value, double weight) {
        w += weight;
        wu += weight * du;
        wy += weight * value;
        wuu += weight * du * du;
        wuy += weight * du * value;
        wyy += weight * value * value;
        n += 1;
        u += du;
        y += value;
        uu += du * du;
        uy += du * value;
        yy += value * value;
    }
};

// Σ(y − line)² about the least-squares line of a run, from its sums with weights (sw, su, ...).
double line_residual(double sw, double su, double sy, double suu, double suy, double syy) {
    const double mu = su / sw;
    const double my = sy / sw;
    const double s_uu = suu - sw * mu * mu;
    const double s_uy = suy - sw * mu * my;
    const double s_yy = syy - sw * my * my;
    const double residual = s_uu > 0.0 ? s_yy - s_uy * s_uy / s_uu : s_yy;
    return std::max(residual, 0.0);
}

} // namespace

time_binned time_bin(const observations& points, const std::function<double(double)>& width,
                     const std::vector<double>& cuts, double time_gap) {
    time_binned out;
    const bool timed = points.time.size() == points.size();
    out.point_errors = points.weighted();
    out.points = points.size();
    run_sums run;
    double first = 0.0;
    double last = 0.0;
    double run_width = 0.0;
    double first_time = 0.0;
    double last_time = 0.0;
    const auto emit = [&](double phase, double time, double value, double weight, double count) {
        out.bins.phase.push_back(phase);
        if (timed) {
            out.bins.time.push_back(time);
        }
        out.bins.intensity.push_back(value);
        out.bins.sigma.push_back(1.0 / std::sqrt(weight));
        out.count.push_back(count);
    };
    const auto close = [&] {
        if (run.n == 0) {
            return;
        }
        const double mu = run.wu / run.w;
        const double my = run.wy / run.w;
        const double s_uu = std::max(run.wuu - run.w * mu * mu, 0.0);
        const double h = std::sqrt(s_uu / run.w);
        // the times at the two phases, on the run's line of time against phase (a straight
        // one: a run never crosses a gap)
        const double mt = run.wt / run.w;
        if (run.n >= 2 && h > 0.0) {
            const double slope = (run.wuy - run.w * mu * my) / s_uu;
            const double slope_t = (run.wut - run.w * mu * mt) / s_uu;
            emit(first + mu - h, first_time + mt - slope_t * h, my - slope * h, run.w / 2,
                 run.n / 2);
            emit(first + mu + h, first_time + mt + slope_t * h, my + slope * h, run.w / 2,
                 run.n / 2);
        } else {
            emit(first + mu, first_time + mt, my, run.w, run.n);
        }
        out.scatter += line_residual(run.w, run.wu, run.wy, run.wuu, run.wuy, run.wyy);
        out.plain_scatter += line_residual(run.n, run.u, run.y, run.uu, run.uy, run.yy);
        run = {};
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double p = points.phase[i];
        // a run rises in phase from its first point; a wrap, a jump back, its width or a
        // corner of the model ends it
        if (run.n > 0) {
            const bool crosses = std::any_of(cuts.begin(), cuts.end(),
                                             [&](double c) { return first < c && c <= p; });
            const bool gap = timed && points.time[i] - last_time > time_gap;
            if (!(p >= last && p - first < run_width) || crosses || gap) {
                close();
            }
        }
        if (run.n == 0) {
            first = p;
            run_width = width(p);
            first_time = timed ? points.time[i] : 0.0;
        }
        last = p;
        const double w = out.point_errors ? 1.0 / (points.sigma[i] * points.sigma[i]) : 1.0;
        run.add(p - first, points.intensity[i], w);
        if (timed) {
            last_time = points.time[i];
            run.add_time(p - first, points.time[i] - first_time, w);
        }
    }
    close();
    return out;
}

} // namespace dorvane::lab
