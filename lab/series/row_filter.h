// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvane::lab {

enum class comparison { equal, not_equal, less, less_equal, greater, greater_equal };

// One --where condition: keep the rows whose column compares so with value.
struct where_condition {
    std::string column;
    std::string value;
    comparison op = comparison::equal;
};

// "Flag>=0", "Band=V", "Flag!=-1" ("==" reads as "="); nothing when the text holds no operator
// or no column name before it.
std::optional<where_condition> where_parse(std::string_view text);

// The condition as typed back, for messages: "Flag>=0".
std::string where_text(const where_condition& condition);

// Whether a field meets the condition: as numbers when both sides are numbers, otherwise as
// text without case and without the blanks around the field.
class where_test {
public:
    explicit where_test(const where_condition& condition);
    bool holds(std::string_view field) const;

private:
    comparison op_;
    std::string value_; // lower case
    std::optional<double> number_;
};

} // namespace dorvane::lab
