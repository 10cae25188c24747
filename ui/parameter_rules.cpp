// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/parameter_rules.h"

#include "platform/number_text.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace dorvane {

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// The change rule of one field: optional clamps that rewrite the field itself, then the range
// in which the value is accepted (redrawn, after writing 1 - v into the partner if any).
struct change_rule {
    bool clamp_below_0; // v < 0: write "0"
    bool cap_above_1;   // v > 1: write "1"
    double low;         // accepted when low < v (low <= v if low_included) ...
    bool low_included;
    double high; // ... and v < high (v <= high if high_included)
    bool high_included;
    int partner; // 0: none
};

constexpr change_rule positive{false, false, 0.0, false, unbounded, true, 0};
constexpr change_rule radius{false, true, 0.0, false, unbounded, true, 0};
constexpr change_rule luminosity_of(int partner) {
    return {true, true, 0.0, true, 1.0, true, partner};
}
constexpr change_rule inclination{false, false, 0.0, false, 90.0, false, 0};
constexpr change_rule points{false, false, 0.0, false, 360.0, true, 0};

// What a stepper does with r before writing it.
enum class check_kind {
    none,
    refuse_at_or_below, // r <= bound: r becomes the old value
    refuse_above,       // r > bound: r becomes the old value
    floor_at,           // r <= bound: r becomes bound
    ceil_at,            // r >= bound: r becomes bound
};

struct step_check {
    check_kind kind = check_kind::none;
    double bound = 0.0;
};

// Made one after the other on r.
using step_checks = std::array<step_check, 2>;

constexpr step_checks refuse_not_positive{{{check_kind::refuse_at_or_below, 0.0}}};
constexpr step_checks floor_at_0{{{check_kind::floor_at, 0.0}}};
constexpr step_checks ceil_at_1{{{check_kind::ceil_at, 1.0}}};
constexpr step_checks refuse_outside(double high) {
    return {{{check_kind::refuse_at_or_below, 0.0}, {check_kind::refuse_above, high}}};
}

using conversion = std::string (*)(double);

struct field_row {
    change_rule rule;
    double step;
    step_checks minus; // the "-" button
    step_checks plus;  // the "+" button
    conversion written_with;
};

using field_table = std::array<field_row, 8>;

constexpr field_table edition_21{{
    {positive, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {positive, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {radius, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {radius, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {luminosity_of(6), 0.1, floor_at_0, ceil_at_1, one_decimal_text},
    {luminosity_of(5), 0.1, floor_at_0, ceil_at_1, one_decimal_text},
    {inclination, 1.0, refuse_outside(90.0), refuse_outside(90.0), signed_number_text},
    {points, 10.0, refuse_outside(360.0), refuse_outside(360.0), signed_number_text},
}};

// Edition 2: no cap on the radii, no clamp or partner on the luminosities, whose buttons step
// like the masses'.
constexpr field_table edition_2{{
    {positive, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {positive, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {positive, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {positive, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {positive, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {positive, 0.1, refuse_not_positive, refuse_not_positive, one_decimal_text},
    {inclination, 1.0, refuse_outside(90.0), refuse_outside(90.0), signed_number_text},
    {points, 10.0, refuse_outside(360.0), refuse_outside(360.0), signed_number_text},
}};

const field_row& row_of(edition ed, int field) {
    const field_table& table = ed == edition::v2 ? edition_2 : edition_21;
    return table.at(field - 1);
}

bool accepts(const change_rule& rule, double v) {
    const bool above_low = rule.low_included ? v >= rule.low : v > rule.low;
    const bool below_high = rule.high_included ? v <= rule.high : v < rule.high;
    return above_low && below_high;
}

// r after the checks, or nothing when a refusal has no old value to fall back on.
std::optional<double> checked(const step_checks& checks, double r, const std::string& old_text) {
    // A refused step falls back on the number that the whole old text spells.
    const auto refuse = [&] { return whole_number(old_text); };
    if (!std::isfinite(r)) {
        return refuse();
    }
    std::optional<double> result = r;
    for (const step_check& check : checks) {
        switch (check.kind) {
        case check_kind::none:
            break;
        case check_kind::refuse_at_or_below:
            if (*result <= check.bound) {
                result = refuse();
            }
            break;
        case check_kind::refuse_above:
            if (*result > check.bound) {
                result = refuse();
            }
            break;
        case check_kind::floor_at:
            if (*result <= check.bound) {
                result = check.bound;
            }
            break;
        case check_kind::ceil_at:
            if (*result >= check.bound) {
                result = check.bound;
            }
            break;
        }
        if (!result) {
            return std::nullopt;
        }
    }
    return result;
}

} // namespace

void field_changed(edition ed, int field, panel_port& port) {
    const change_rule& rule = row_of(ed, field).rule;
    // Every step reads the field afresh: a write before it may have run nested rules.
    const auto value = [&] { return lenient_parse(port.field_text(field)); };
    if (rule.clamp_below_0 && value() < 0.0) {
        port.set_field_text(field, "0");
    }
    if (rule.cap_above_1 && value() > 1.0) {
        port.set_field_text(field, "1");
    }
    const double v = value();
    if (!accepts(rule, v)) {
        return;
    }
    if (rule.partner != 0) {
        port.set_field_text(rule.partner, plain_number_text(1.0 - v));
    }
    port.redraw();
}

void stepper_clicked(edition ed, int command, panel_port& port) {
    // Command2/3 step Text1 down/up, Command4/5 Text2, ... Command16/17 Text8.
    const int field = command / 2;
    const bool minus = command % 2 == 0;
    const field_row& row = row_of(ed, field);
    const std::string old_text = port.field_text(field);
    const double v = lenient_parse(old_text);
    const double r = minus ? v - row.step : v + row.step;
    if (const auto written = checked(minus ? row.minus : row.plus, r, old_text)) {
        port.set_field_text(field, row.written_with(*written));
    }
    port.redraw();
}

} // namespace dorvane
