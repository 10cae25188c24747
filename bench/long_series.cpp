// SPDX-License-Identifier: GPL-3.0-or-later
// A long time series from the fit's model, as CSV on stdout: time, flux.
// Usage: long_series ROWS [CADENCE_SECONDS=30]. Period 2.5 d, primary minimum at 2458000.1
// before the model's shift, noise 0.002: the recovery case of the fit's tests.
#include "tests/lab/synthetic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: long_series ROWS [CADENCE_SECONDS]\n", stderr);
        return 2;
    }
    const long rows = std::atol(argv[1]);
    const double cadence = (argc > 2 ? std::atof(argv[2]) : 30.0) / 86400.0;
    constexpr double period = 2.5;
    constexpr double epoch = 2458000.1;
    std::mt19937_64 random(5);
    std::normal_distribution<double> gauss(0.0, dorvane::lab::testing::noise);
    for (long i = 0; i < rows; ++i) {
        const double t = 2458000.0 + static_cast<double>(i) * cadence;
        double phase = (t - epoch) / period;
        phase -= std::floor(phase);
        std::printf("%.7f,%.6f\n", t,
                    dorvane::lab::model_intensity(dorvane::lab::testing::truth, phase) +
                        gauss(random));
    }
}
