// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/row_filter.h"

#include "lab/series/series_fields.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace dorvane::lab {

namespace {

struct operator_text {
    std::string_view text;
    comparison op;
};

// Longest first, so that "<=" is not read as "<" followed by "=...".
constexpr std::array<operator_text, 7> operators = {{
    {"==", comparison::equal},
    {"!=", comparison::not_equal},
    {"<=", comparison::less_equal},
    {">=", comparison::greater_equal},
    {"=", comparison::equal},
    {"<", comparison::less},
    {">", comparison::greater},
}};

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

char lower_char(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

template <typename T> bool compare(const T& a, const T& b, comparison op) {
    switch (op) {
    case comparison::equal:
        return a == b;
    case comparison::not_equal:
        return a != b;
    case comparison::less:
        return a < b;
    case comparison::less_equal:
        return a <= b;
    case comparison::greater:
        return a > b;
    case comparison::greater_equal:
        return a >= b;
    }
    return false;
}

std::optional<double> number_of(std::string_view text) {
    const field_value v = field_classify(text);
    return v.kind == field_kind::number ? std::optional<double>(v.value) : std::nullopt;
}

} // namespace

std::optional<where_condition> where_parse(std::string_view text) {
    const std::size_t at = text.find_first_of("=!<>");
    if (at == std::string_view::npos || at == 0) {
        return std::nullopt;
    }
    for (const operator_text& o : operators) {
        if (text.substr(at).starts_with(o.text)) {
            const std::string_view column = trimmed(text.substr(0, at));
            if (column.empty()) {
                return std::nullopt;
            }
            return where_condition{std::string(column),
                                   std::string(trimmed(text.substr(at + o.text.size()))), o.op};
        }
    }
    return std::nullopt; // a lone "!"
}

std::string where_text(const where_condition& condition) {
    for (const operator_text& o : operators) {
        if (o.op == condition.op && o.text != "==") {
            return condition.column + std::string(o.text) + condition.value;
        }
    }
    return condition.column;
}

where_test::where_test(const where_condition& condition)
    : op_(condition.op), value_(trimmed(condition.value)), number_(number_of(condition.value)) {
    std::transform(value_.begin(), value_.end(), value_.begin(), lower_char);
}

bool where_test::holds(std::string_view field) const {
    if (number_) {
        if (const auto number = number_of(field)) {
            return compare(*number, *number_, op_);
        }
    }
    const std::string_view f = trimmed(field);
    // Compared without case, character by character, without a copy per row.
    const auto less_than = [](std::string_view a, std::string_view b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](char x, char y) { return lower_char(x) < lower_char(y); });
    };
    const std::string_view v = value_;
    const bool equal =
        f.size() == v.size() && std::equal(f.begin(), f.end(), v.begin(),
                                           [](char x, char y) { return lower_char(x) == y; });
    const int order = equal ? 0 : (less_than(f, v) ? -1 : 1);
    return compare(order, 0, op_);
}

} // namespace dorvane::lab
