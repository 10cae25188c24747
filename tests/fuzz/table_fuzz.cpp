// SPDX-License-Identifier: GPL-3.0-or-later
// The text-table reader on arbitrary bytes, and what follows it: the fold and the fit's global
// stage on every series it accepts. No crash, no undefined conversion, every refusal a message;
// every series accepted long enough and finite, every fold written one the windows read. The
// first byte picks the reader's options, the second the fold's period, epoch and bins.
#include "data/intensity_file.h"
#include "lab/fit/light_curve_fit.h"
#include "lab/fold/fold.h"
#include "lab/input_error.h"
#include "lab/series/time_series.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace dorvane::lab;

namespace {

void expect_message(const input_error& e) {
    if (std::string_view(e.what()).empty()) {
        std::abort();
    }
}

// Folds the series on a period the second byte picks out of its span (absurd ones included)
// and writes the fold; then the global stage on the folded points.
void fold_and_grid(const time_series& s, std::uint8_t pick) {
    const auto [low, high] = std::minmax_element(s.time.begin(), s.time.end());
    const double span = *high - *low;
    const double period = pick & 0x80 ? std::ldexp(1.0, (pick & 0x3f) - 40)
                                      : (span > 0.0 ? span : 1.0) / (1 + (pick & 0x0f));
    const double epoch = pick & 0x40 ? s.time[s.time.size() / 2] : *low;
    const int bins = pick & 0x20 ? 1 + (pick & 0x1f) * 31 : 0;
    folded_series folded;
    try {
        folded = fold_series(s, period, epoch, pick & 0x10 ? fold_norm::max
                                                            : fold_norm::out_of_eclipse);
        const std::vector<phase_point> points = fold_points(folded, bins);
        const std::string text = intensity_file_text(points);
        // every line within the windows' limit, every number placeable
        for (const phase_point& p : points) {
            if (!std::isfinite(dorvane::phase_to_x(p.phase)) ||
                !std::isfinite(100.0 * (1.1 - p.intensity))) {
                std::abort();
            }
        }
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                if (i - line_start > 4095) {
                    std::abort();
                }
                line_start = i + 1;
            }
        }
    } catch (const input_error& e) {
        expect_message(e);
        return;
    }
    observations data;
    data.phase = folded.phase;
    data.intensity = folded.intensity;
    data.sigma = folded.error;
    if (observations_problem(data)) {
        return; // the fit refuses these before its global stage
    }
    for (const param_values& start : global_starts(data, fit_options{}, 3)) {
        if (!(start[p_radius1] > 0.0 && start[p_radius2] > 0.0 &&
              start[p_radius1] + start[p_radius2] < 1.0)) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t pick = data[0];
    series_options options;
    options.skip_bad = (pick & 1) != 0;
    if (pick & 2) {
        options.mag = "2";
    }
    if (pick & 4) {
        options.where = {{"1", "V"}};
    }
    if (pick & 8) {
        options.flux = "flux";
    }
    if (pick & 16) {
        options.err = "3";
    }
    options.decimal_comma = (pick & 32) != 0;
    if (pick & 64) {
        options.where.push_back({"2", "0", comparison::greater_equal});
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    time_series s;
    try {
        s = text_table_read(text, "fuzz.csv", options);
    } catch (const input_error& e) {
        expect_message(e);
        return 0;
    }
    if (s.time.size() < min_series_rows || s.flux.size() != s.time.size() ||
        (!s.error.empty() && s.error.size() != s.time.size())) {
        std::abort();
    }
    for (std::size_t i = 0; i < s.time.size(); ++i) {
        if (!std::isfinite(s.time[i]) || !std::isfinite(s.flux[i])) {
            std::abort();
        }
    }
    fold_and_grid(s, data[1]);
    return 0;
}
