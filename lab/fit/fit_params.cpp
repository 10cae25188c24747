// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/fit_params.h"

#include "lab/input_error.h"
#include "model/phase_intensity.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace dorvane::lab {

namespace {

std::optional<double> number_parse(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Refuses a value outside the parameter's range; the radii, the scale and the open end of the
// shift's range exclude their bound.
void range_check(param_index i, double value, const std::string& what) {
    const param_range range = param_ranges[i];
    const bool open_low = i == p_radius1 || i == p_radius2 || i == p_scale || i == p_shift;
    const bool below = open_low ? !(value > range.low) : !(value >= range.low);
    if (below || value > range.high) {
        throw input_error(what + ": " + std::string(param_names[i]) + " " + std::to_string(value) +
                          " is outside its range " + (open_low ? "(" : "[") +
                          std::to_string(range.low) + ", " + std::to_string(range.high) + "]");
    }
}

} // namespace

std::optional<param_index> param_find(std::string_view name) {
    for (int i = 0; i < param_count; ++i) {
        if (param_names[i] == name) {
            return static_cast<param_index>(i);
        }
    }
    return std::nullopt;
}

param_values param_list_parse(const std::string& text, const std::string& what) {
    std::vector<std::string_view> items;
    std::string_view rest = text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        items.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    if (items.size() < 4 || items.size() > param_count) {
        throw input_error(what + " takes radius1,radius2,fraction,inclination[,shift[,scale]]: " +
                          std::to_string(items.size()) + " values in '" + text + "'");
    }
    param_values values{0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto value = number_parse(items[i]);
        if (!value) {
            throw input_error(what + ": '" + std::string(items[i]) + "' is not a number");
        }
        values[i] = *value;
        range_check(static_cast<param_index>(i), *value, what);
    }
    if (!(values[p_radius1] + values[p_radius2] < 1.0)) {
        throw input_error(what + ": radius1 + radius2 must be below 1");
    }
    return values;
}

std::pair<param_index, double> param_assignment_parse(const std::string& text) {
    const std::size_t equals = text.find('=');
    const auto index = param_find(std::string_view(text).substr(0, equals));
    if (equals == std::string::npos || !index) {
        throw input_error("--fix takes NAME=VALUE with NAME one of radius1, radius2, fraction, "
                          "inclination, shift, scale: '" +
                          text + "'");
    }
    const auto value = number_parse(std::string_view(text).substr(equals + 1));
    if (!value) {
        throw input_error("--fix " + text + ": the value is not a number");
    }
    range_check(*index, *value, "--fix");
    return {*index, *value};
}

double model_intensity(const param_values& p, double phase) {
    const double cos_i = std::cos(p[p_inclination] * (std::numbers::pi / 180.0));
    return p[p_scale] *
           phase_intensity(p[p_radius1], p[p_radius2], p[p_fraction], cos_i, phase - p[p_shift]);
}

} // namespace dorvane::lab
