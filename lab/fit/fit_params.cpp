// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/fit_params.h"

#include "lab/input_error.h"
#include "model/phase_intensity.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <tuple>
#include <vector>

namespace dorvane::lab {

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

namespace {

// Refuses a value outside the parameter's range; the radii, the scale and the open end of the
// shift's range exclude their bound.
void range_check(param_index i, double value, const std::string& what) {
    const param_range range = param_ranges[i];
    const bool open_low = i == p_radius1 || i == p_radius2 || i == p_scale || i == p_shift ||
                          i == p_e_cos_w || i == p_e_sin_w;
    const bool below = open_low ? !(value > range.low) : !(value >= range.low);
    if (below || value > range.high) {
        char text[160];
        if (i == p_scale) {
            std::snprintf(text, sizeof text, "scale %g must be above 0", value);
        } else {
            std::snprintf(text, sizeof text, "%s %g is outside its range %s%g, %g]",
                          std::string(param_names[i]).c_str(), value, open_low ? "(" : "[",
                          range.low, range.high);
        }
        throw input_error(what + ": " + text);
    }
}

std::string names_text() {
    std::string out;
    for (int i = 0; i < param_count; ++i) {
        out += std::string(i == 0                 ? ""
                           : i + 1 == param_count ? " and "
                                                  : ", ") +
               std::string(param_names[i]);
    }
    return out;
}

} // namespace

param_values param_defaults(limb_law law) {
    const ld_coefficients ld = ld_defaults(law);
    return {0.3, 0.3, 0.5, 80.0, 0.0, 1.0, ld.a, ld.b, ld.a, ld.b, 0.0, 0.0, 0.0};
}

std::optional<param_index> param_find(std::string_view name) {
    for (int i = 0; i < param_count; ++i) {
        if (param_names[i] == name) {
            return static_cast<param_index>(i);
        }
    }
    return std::nullopt;
}

void param_values_parse(const std::string& text, const std::string& what, param_values& values,
                        std::array<bool, param_count>& given) {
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
    if (items.size() > param_count) {
        throw input_error(what + ": more than " + std::to_string(param_count) + " values in '" +
                          text + "'");
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
        std::string_view item = items[k];
        param_index index = static_cast<param_index>(k);
        if (const std::size_t equals = item.find('='); equals != std::string_view::npos) {
            const auto found = param_find(item.substr(0, equals));
            if (!found) {
                throw input_error(what + ": '" + std::string(item.substr(0, equals)) +
                                  "' is not a parameter; the names are " + names_text());
            }
            index = *found;
            item.remove_prefix(equals + 1);
        }
        const auto value = number_parse(item);
        if (!value) {
            throw input_error(what + ": '" + std::string(item) + "' is not a number");
        }
        range_check(index, *value, what);
        values[index] = *value;
        given[index] = true;
    }
}

param_values param_model_parse(const std::vector<std::string>& texts, const std::string& what,
                               limb_law law) {
    param_values values = param_defaults(law);
    std::array<bool, param_count> given{};
    for (const std::string& text : texts) {
        param_values_parse(text, what, values, given);
    }
    for (const param_index i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
        if (!given[i]) {
            throw input_error(what + " needs " + std::string(param_names[i]) +
                              " (and radius1, radius2, fraction, inclination; shift and scale "
                              "are 0 and 1 unless given)");
        }
    }
    const double e = std::hypot(values[p_e_cos_w], values[p_e_sin_w]);
    if (!(values[p_radius1] + values[p_radius2] < 1.0 - e)) {
        throw input_error(what + (e > 0.0 ? ": radius1 + radius2 must be below 1 - e"
                                          : ": radius1 + radius2 must be below 1"));
    }
    for (const auto& [a, b, star] :
         {std::tuple{p_ld1_a, p_ld1_b, "star1"}, std::tuple{p_ld2_a, p_ld2_b, "star2"}}) {
        if (const std::string why = limb_darkening_problem({law, values[a], values[b]});
            !why.empty()) {
            throw input_error(what + ": " + star + "'s " + std::string(ld_law_name(law)) +
                              " limb darkening: " + why);
        }
    }
    return values;
}

std::pair<param_index, double> param_assignment_parse(const std::string& text) {
    const std::size_t equals = text.find('=');
    const auto index = param_find(std::string_view(text).substr(0, equals));
    if (equals == std::string::npos || !index) {
        throw input_error("--fix takes NAME=VALUE with NAME one of " + names_text() + ": '" + text +
                          "'");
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
