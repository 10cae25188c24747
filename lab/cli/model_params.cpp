// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/model_params.h"

#include "lab/cli/option_checks.h"
#include "lab/input_error.h"

#include <charconv>
#include <cstddef>
#include <string_view>
#include <utility>

namespace dorvane::lab {

namespace {

// The place of a coefficient's name in the list a1, b1, a2, b2, ..., or nothing for another
// name.
std::optional<std::size_t> harmonic_find(std::string_view name) {
    if (name.size() < 2 || (name[0] != 'a' && name[0] != 'b') || name[1] == '0') {
        return std::nullopt;
    }
    unsigned k = 0;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(name.data() + 1, last, k);
    if (error != std::errc() || end != last || k == 0 || k > 1000) {
        return std::nullopt;
    }
    return 2 * static_cast<std::size_t>(k - 1) + (name[0] == 'b' ? 1 : 0);
}

std::string harmonic_name(std::size_t index) {
    return (index % 2 == 0 ? "a" : "b") + std::to_string(index / 2 + 1);
}

// One text split in two: the parameters, every item named so that the coefficients taken out
// leave the others' places as they were, and the coefficients by place.
struct split_text {
    std::string params;
    std::vector<std::pair<std::size_t, double>> harmonic;
};

split_text split(const std::string& text, const std::string& what) {
    split_text out;
    std::string_view rest = text;
    for (std::size_t k = 0;; ++k) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t equals = item.find('=');
        std::optional<std::size_t> coefficient;
        std::string_view value = item;
        if (equals != std::string_view::npos) {
            coefficient = harmonic_find(item.substr(0, equals));
            value = item.substr(equals + 1);
        } else if (k >= param_count) {
            coefficient = k - param_count;
        }
        if (coefficient) {
            const auto number = number_parse(value);
            if (!number) {
                throw input_error(what + ": '" + std::string(value) + "' is not a number");
            }
            out.harmonic.emplace_back(*coefficient, *number);
        } else {
            out.params += (out.params.empty() ? "" : ",") +
                          (equals == std::string_view::npos
                               ? std::string(param_names[k]) + "=" + std::string(item)
                               : std::string(item));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return out;
}

} // namespace

model_params model_params_parse(const std::vector<std::string>& texts, const std::string& what,
                                limb_law law, int harmonics) {
    model_params out;
    out.harmonic.assign(2 * static_cast<std::size_t>(std::max(harmonics, 0)), 0.0);
    std::vector<std::string> params;
    for (const std::string& text : texts) {
        split_text parts = split(text, what);
        if (!parts.params.empty()) {
            params.push_back(std::move(parts.params));
        }
        for (const auto& [index, value] : parts.harmonic) {
            if (index >= out.harmonic.size()) {
                throw input_error(what + ": " + harmonic_name(index) + " needs --harmonics " +
                                  std::to_string(index / 2 + 1) + " or more");
            }
            out.harmonic[index] = value;
        }
    }
    out.values = param_model_parse(params, what, law);
    return out;
}

model_params model_params_option(const std::vector<std::string>& texts, const std::string& what,
                                 limb_law law, int harmonics) {
    try {
        return model_params_parse(texts, what, law, harmonics);
    } catch (const input_error& e) {
        throw CLI::ValidationError(e.what());
    }
}

CLI::Validator model_params_text_check(const std::string& what) {
    return input_check(
        [what](const std::string& text) {
            const split_text parts = split(text, what);
            if (!parts.params.empty()) {
                param_values values{};
                std::array<bool, param_count> given{};
                param_values_parse(parts.params, what, values, given);
            }
        },
        "");
}

} // namespace dorvane::lab
