// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/series_fields.h"

#include "lab/input_error.h"
#include "lab/series/column_choice.h"
#include "lab/series/decimal_number.h"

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

field_value field_classify(std::string_view field, bool decimal_comma) {
    // Most fields are a bare number: parsed where they stand, at once.
    if (!field.empty()) {
        double value = 0.0;
        const char* end = field.data() + field.size();
        const auto [ptr, ec] = decimal_from_chars(field.data(), end, value);
        if (ec == std::errc{} && ptr == end && std::isfinite(value)) {
            return {field_kind::number, value};
        }
    }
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
    char pointed[64];
    if (decimal_comma && digits.find(',') != std::string_view::npos) {
        if (digits.size() > sizeof pointed || digits.find('.') != std::string_view::npos) {
            return {field_kind::text, 0.0};
        }
        std::replace_copy(digits.begin(), digits.end(), pointed, ',', '.');
        digits = std::string_view(pointed, digits.size());
    }
    double value = 0.0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return {field_kind::text, 0.0};
    }
    return {field_kind::number, value};
}

bool decimal_comma_number(std::string_view field) {
    std::string_view s = trimmed(field);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        s.remove_prefix(1);
    }
    const std::size_t comma = s.find(',');
    const auto digits = [](std::string_view d) {
        return !d.empty() &&
               std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return comma != std::string_view::npos && digits(s.substr(0, comma)) &&
           digits(s.substr(comma + 1));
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

namespace {

// Values spread evenly over the series, enough for quantiles, without a copy of a long column.
std::vector<double> sample_of(const std::vector<double>& v) {
    constexpr std::size_t most = 20000;
    const std::size_t step = v.size() / most + 1;
    std::vector<double> sample;
    sample.reserve(v.size() / step + 1);
    for (std::size_t i = 0; i < v.size(); i += step) {
        sample.push_back(v[i]);
    }
    std::sort(sample.begin(), sample.end());
    return sample;
}

double quantile(const std::vector<double>& sorted, double q) {
    const auto at = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1));
    return sorted[std::min(at, sorted.size() - 1)];
}

// Why a column read as flux looks like magnitudes, or "". Fluxes sit well above 0 and dip in
// eclipse; magnitudes centre on 0 when differential and rise in eclipse.
std::string magnitude_signs(const column_values& values) {
    if (!values.value_name.empty() && name_says_magnitude(values.value_name)) {
        return "its name says magnitudes";
    }
    const std::vector<double> sorted = sample_of(values.value);
    const double median = quantile(sorted, 0.5);
    std::vector<double> deviation;
    deviation.reserve(sorted.size());
    for (const double v : sorted) {
        deviation.push_back(std::abs(v - median));
    }
    const double mad = median_of(std::move(deviation));
    if (median <= 0.0 || median <= 3.0 * mad) {
        return "its values centre on 0 or below, as differential magnitudes do";
    }
    const double up = quantile(sorted, 0.999) - median;
    const double down = median - quantile(sorted, 0.001);
    if (up > 3.0 * down && up > 10.0 * mad) {
        return "its values rise in the eclipses, as magnitudes do";
    }
    return {};
}

std::string short_number(double v) {
    char text[32];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, v, std::chars_format::general, 9);
    return ec == std::errc{} ? std::string(text, end) : std::string("?");
}

} // namespace

time_series series_finish(column_values values, const series_options& options) {
    const std::size_t n = values.time.size();
    if (n < min_series_rows) {
        std::string note = skipped_note(values.skipped);
        throw input_error(values.source + ": " + std::to_string(n) +
                          (n == 1 ? " usable row" : " usable rows") + ", but at least " +
                          std::to_string(min_series_rows) + " are needed" +
                          (note.empty() ? "" : " (" + note + ")") + ".");
    }
    const auto [first, last] = std::minmax_element(values.time.begin(), values.time.end());
    // Full Julian dates (2.4 million days) beside shortened ones (MJD, JD - 2450000, ...).
    // Mixed, the times leave a gap of nearly 2 million days that a series in seconds does not.
    if (*last >= 2.0e6 && *last < 2.6e6 && *first < 1.0e5 &&
        std::none_of(values.time.begin(), values.time.end(),
                     [](double t) { return t > 1.0e5 && t < 2.0e6; })) {
        throw input_error(values.source + ": the times run from " + short_number(*first) + " to " +
                          short_number(*last) +
                          ", millions of days: Julian dates and shortened ones (such as MJD = "
                          "JD - 2400000.5) seem mixed.");
    }
    if (!values.magnitudes) {
        if (const std::string signs = magnitude_signs(values); !signs.empty()) {
            const std::string what = values.value_label + " is read as flux, but " + signs +
                                     "; --mag " + values.value_ref + " reads magnitudes";
            if (values.value_by_default) {
                throw input_error(values.source + ": " + what + " (--flux takes it as flux).");
            }
            values.notes.push_back("warning: " + what);
        }
    }
    time_series series;
    series.source = std::move(values.source);
    series.skipped = values.skipped;
    series.notes = std::move(values.notes);
    series.time = std::move(values.time);
    if (values.magnitudes) {
        const double ref =
            std::isnan(options.mag_ref) ? median_of(sample_of(values.value)) : options.mag_ref;
        series.flux = std::move(values.value);
        for (double& v : series.flux) {
            v = std::pow(10.0, -0.4 * (v - ref));
        }
        if (!values.error.empty()) {
            // d flux = flux × 0.4 ln 10 × d m
            const double k = 0.4 * std::log(10.0);
            series.error = std::move(values.error);
            for (std::size_t i = 0; i < n; ++i) {
                series.error[i] = series.flux[i] * k * series.error[i];
            }
        }
        // the readers keep finite numbers only: fluxes read as such need no look
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(series.flux[i])) {
                throw input_error(series.source +
                                  ": a magnitude turns into a flux too large to use.");
            }
        }
    } else {
        series.flux = std::move(values.value);
        series.error = std::move(values.error);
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
    if (skipped.no_value > 0) {
        add(skipped.no_value, "dropped for a magnitude above the --mag-max limit (catalogues write "
                              "99.99 for no measurement)");
    }
    if (skipped.bad_error > 0) {
        add(skipped.bad_error, ("dropped for an error that is zero or negative (the first at " +
                                skipped.first_bad_error + ")")
                                   .c_str());
    }
    return note;
}

} // namespace dorvane::lab
