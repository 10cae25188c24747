// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/option_checks.h"

#include "lab/input_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace dorvane::lab {

namespace {

// The whole text as a finite number, as CLI11 then reads it; a leading '+' is allowed.
std::optional<double> finite_parse(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

CLI::Validator number_check(bool (*accept)(double), const char* wanted, const char* name) {
    return CLI::Validator(
        [accept, wanted](std::string& text) {
            const auto value = finite_parse(text);
            return value && accept(*value) ? std::string()
                                           : "'" + text + "' is not " + std::string(wanted);
        },
        name);
}

} // namespace

CLI::Validator positive_number() {
    return number_check([](double v) { return v > 0.0; }, "a number above 0", "POSITIVE");
}

CLI::Validator non_negative_number() {
    return number_check([](double v) { return v >= 0.0; }, "a number of at least 0", "NONNEGATIVE");
}

CLI::Validator finite_number() {
    return number_check([](double) { return true; }, "a finite number", "");
}

CLI::Validator epoch_value() {
    return CLI::Validator(
        [](std::string& text) {
            return text == "auto" || finite_parse(text)
                       ? std::string()
                       : "'" + text + "' is neither a time nor auto";
        },
        "TIME|auto");
}

CLI::Validator input_check(std::function<void(const std::string&)> check, std::string name) {
    return CLI::Validator(
        [check = std::move(check)](std::string& text) {
            try {
                check(text);
            } catch (const input_error& e) {
                // CLI11 puts the option's name first; the message's own would say it twice
                std::string_view message = e.what();
                if (message.starts_with("--")) {
                    const std::size_t end = message.find_first_of(": ");
                    message.remove_prefix(std::min(message.size(), end + 1));
                    while (message.starts_with(' ')) {
                        message.remove_prefix(1);
                    }
                }
                return std::string(message);
            }
            return std::string();
        },
        std::move(name));
}

} // namespace dorvane::lab
