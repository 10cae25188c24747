// SPDX-License-Identifier: GPL-3.0-or-later
// The text-table reader on arbitrary bytes: no crash, every refusal a message, and every series
// it accepts long enough and finite. The first byte picks the options.
#include "lab/input_error.h"
#include "lab/series/time_series.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace dorvane::lab;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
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
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        const time_series s = text_table_read(text, "fuzz.csv", options);
        if (s.time.size() < min_series_rows || s.flux.size() != s.time.size() ||
            (!s.error.empty() && s.error.size() != s.time.size())) {
            std::abort();
        }
        for (std::size_t i = 0; i < s.time.size(); ++i) {
            if (!std::isfinite(s.time[i]) || !std::isfinite(s.flux[i])) {
                std::abort();
            }
        }
    } catch (const input_error& e) {
        if (std::string_view(e.what()).empty()) {
            std::abort();
        }
    }
    return 0;
}
