// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/series_fields.h"

#include "lab/input_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace dorvane::lab {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

double median_of(std::vector<double> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

} // namespace

field_value field_classify(std::string_view field) {
    const std::string_view s = trimmed(field);
    if (s.empty() || s == "--" || s == "NaN" || s == "nan" || s == "NAN") {
        return {field_kind::missing, 0.0};
    }
    std::string_view digits = s;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
            return {field_kind::text, 0.0};
        }
    }
    double value = 0.0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return {field_kind::text, 0.0};
    }
    return {field_kind::number, value};
}

std::string field_quoted(std::string_view field) {
    constexpr std::size_t shown = 32;
    std::string text = "'";
    for (const char c : field.substr(0, shown)) {
        text += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    if (field.size() > shown) {
        text += "...";
    }
    return text + "'";
}

time_series series_finish(column_values values, const series_options& options) {
    const std::size_t n = values.time.size();
    if (n < min_series_rows) {
        std::string note = skipped_note(values.skipped);
        throw input_error(values.source + ": " + std::to_string(n) +
                          (n == 1 ? " usable row" : " usable rows") + ", but at least " +
                          std::to_string(min_series_rows) + " are needed" +
                          (note.empty() ? "" : " (" + note + ")") + ".");
    }
    time_series series;
    series.source = std::move(values.source);
    series.skipped = values.skipped;
    series.time = std::move(values.time);
    if (values.magnitudes) {
        const double ref = std::isnan(options.mag_ref) ? median_of(values.value) : options.mag_ref;
        series.flux.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            series.flux[i] = std::pow(10.0, -0.4 * (values.value[i] - ref));
        }
        if (!values.error.empty()) {
            // d flux = flux × 0.4 ln 10 × d m
            const double k = 0.4 * std::log(10.0);
            series.error.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                series.error[i] = series.flux[i] * k * std::abs(values.error[i]);
            }
        }
    } else {
        series.flux = std::move(values.value);
        series.error = std::move(values.error);
        for (double& e : series.error) {
            e = std::abs(e);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(series.flux[i])) {
            throw input_error(series.source + ": a magnitude turns into a flux too large to use.");
        }
    }
    // Errors of zero would give a point infinite weight: without usable errors, none at all.
    if (!series.error.empty() &&
        !std::all_of(series.error.begin(), series.error.end(),
                     [](double e) { return e > 0.0 && std::isfinite(e); })) {
        series.error.clear();
    }
    return series;
}

std::vector<double> point_weights(const time_series& series) {
    const bool usable = series.error.size() == series.flux.size() &&
                        std::all_of(series.error.begin(), series.error.end(), [](double e) {
                            return e > 0.0 && std::isfinite(1.0 / (e * e));
                        });
    std::vector<double> weight(series.flux.size(), 1.0);
    if (usable) {
        for (std::size_t i = 0; i < weight.size(); ++i) {
            weight[i] = 1.0 / (series.error[i] * series.error[i]);
        }
    }
    return weight;
}

std::string skipped_note(const skipped_rows& skipped) {
    std::string note;
    const auto add = [&](std::size_t count, const char* what) {
        if (count == 0) {
            return;
        }
        if (!note.empty()) {
            note += ", ";
        }
        note += std::to_string(count) + (count == 1 ? " row " : " rows ") + what;
    };
    add(skipped.missing, "skipped for a missing value");
    add(skipped.bad, "skipped for text where a number belongs");
    add(skipped.quality, "dropped for a non-zero QUALITY");
    add(skipped.filtered, "left out by --where");
    return note;
}

} // namespace dorvane::lab
