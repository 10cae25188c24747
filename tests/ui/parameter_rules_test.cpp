// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/parameter_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace dorvane {
namespace {

using texts = std::array<std::string, 8>;
using field_texts = std::vector<std::pair<int, std::string>>;

const texts initial{"0.5", "0.5", "0.2", "0.5", "0.7", "0.3", "80", "100"};

texts with(texts base, const field_texts& changes) {
    for (const auto& [field, text] : changes) {
        base.at(field - 1) = text;
    }
    return base;
}

// Eight texts behaving as the window's fields do: a write that changes the text runs the
// field's rule at once, nested. The trace shows the nesting: "5:0.4(...)" is a write into
// Text5 with what its rule did inside the brackets, "R" a redraw.
class fake_panel : public panel_port {
public:
    fake_panel(edition ed, texts start) : ed_(ed), texts_(std::move(start)) {}

    std::string field_text(int field) const override { return texts_.at(field - 1); }
    void set_field_text(int field, const std::string& text) override {
        if (texts_.at(field - 1) == text) {
            return;
        }
        texts_.at(field - 1) = text;
        trace_ += std::to_string(field) + ":" + text + "(";
        field_changed(ed_, field, *this);
        trace_ += ")";
    }
    void redraw() override {
        ++redraws_;
        trace_ += "R";
    }

    const texts& all() const { return texts_; }
    int redraws() const { return redraws_; }
    const std::string& trace() const { return trace_; }

private:
    edition ed_;
    texts texts_;
    int redraws_ = 0;
    std::string trace_;
};

// A user replacing a field's whole text in one change (a paste), or clicking a stepper.
struct action {
    enum { paste, click } kind;
    int target; // field for a paste, command for a click
    std::string text;
};

action paste(int field, std::string text) {
    return {action::paste, field, std::move(text)};
}
action click(int command) {
    return {action::click, command, {}};
}

void perform(fake_panel& panel, edition ed, const action& a) {
    if (a.kind == action::paste) {
        panel.set_field_text(a.target, a.text);
    } else {
        stepper_clicked(ed, a.target, panel);
    }
}

constexpr edition v21 = edition::v21;
constexpr edition v2 = edition::v2;

struct panel_case {
    const char* name;
    edition ed;
    field_texts start; // over the initial texts
    action act;
    field_texts end; // fields whose text differs from the start, or from a pasted text
    int redraws;
};

void PrintTo(const panel_case& c, std::ostream* os) {
    *os << c.name;
}

class PanelRules : public testing::TestWithParam<panel_case> {};

TEST_P(PanelRules, EndTextsAndRedraws) {
    const panel_case& c = GetParam();
    const texts start = with(initial, c.start);
    fake_panel panel(c.ed, start);
    perform(panel, c.ed, c.act);
    texts expected = with(start, c.end);
    if (c.act.kind == action::paste) {
        expected = with(with(start, {{c.act.target, c.act.text}}), c.end);
    }
    EXPECT_EQ(panel.all(), expected) << "trace " << panel.trace();
    EXPECT_EQ(panel.redraws(), c.redraws) << "trace " << panel.trace();
}

const panel_case cases[] = {
    // Masses and the rules shared by both editions.
    {"v21_Text1_0_stays_undrawn", v21, {}, paste(1, "0"), {}, 0},
    {"v21_Text1_minus1_stays_undrawn", v21, {}, paste(1, "-1"), {}, 0},
    {"v21_Text1_0p3_after_0_redraws", v21, {{1, "0"}}, paste(1, "0.3"), {}, 1},
    {"v2_Text1_0_stays_undrawn", v2, {}, paste(1, "0"), {}, 0},
    {"v21_Text7_90_undrawn", v21, {}, paste(7, "90"), {}, 0},
    {"v21_Text7_0_undrawn", v21, {}, paste(7, "0"), {}, 0},
    {"v21_Text7_89p5_redraws", v21, {}, paste(7, "89.5"), {}, 1},
    {"v2_Text7_90_undrawn", v2, {}, paste(7, "90"), {}, 0},
    {"v21_Text8_360_redraws", v21, {}, paste(8, "360"), {}, 1},
    {"v21_Text8_361_undrawn", v21, {}, paste(8, "361"), {}, 0},
    {"v2_Text8_360_redraws", v2, {}, paste(8, "360"), {}, 1},
    // Radii: capped at 1 in edition 2.1 only.
    {"v21_Text3_2_capped", v21, {}, paste(3, "2"), {{3, "1"}}, 2},
    {"v21_Text3_1p2_capped", v21, {}, paste(3, "1.2"), {{3, "1"}}, 2},
    {"v21_Text3_1_passes_cap", v21, {}, paste(3, "1"), {}, 1},
    {"v2_Text3_2_uncapped", v2, {}, paste(3, "2"), {}, 1},
    {"v2_Text3_1p2_uncapped", v2, {}, paste(3, "1.2"), {}, 1},
    // Luminosities: clamped and coupled in edition 2.1, plain positives in edition 2.
    {"v21_Text5_0p6_couples", v21, {}, paste(5, "0.6"), {{6, "0.4"}}, 2},
    {"v21_Text5_0p33_couples", v21, {}, paste(5, "0.33"), {{6, "0.67"}}, 2},
    {"v21_Text5_1p5_capped", v21, {}, paste(5, "1.5"), {{5, "1"}, {6, "0"}}, 3},
    {"v21_Text5_emptied", v21, {}, paste(5, ""), {{5, "0"}, {6, "1"}}, 3},
    {"v21_Text5_emptied_partner_already_1", v21, {{5, "0"}, {6, "1"}}, paste(5, ""), {}, 1},
    {"v21_Text6_minus2_clamped", v21, {}, paste(6, "-2"), {{5, "1"}, {6, "0"}}, 3},
    {"v2_Text5_0p6_alone", v2, {}, paste(5, "0.6"), {}, 1},
    {"v2_Text5_1p5_unclamped", v2, {}, paste(5, "1.5"), {}, 1},
    {"v2_Text5_emptied_undrawn", v2, {}, paste(5, ""), {}, 0},
    {"v2_Text6_minus2_undrawn", v2, {}, paste(6, "-2"), {}, 0},
    // Mass and radius steppers: refused at or below 0, the old value written back.
    {"v21_Command2_on_0p5", v21, {{1, "0.5"}}, click(2), {{1, "0.4"}}, 2},
    {"v21_Command2_on_0p1_refused_unchanged", v21, {{1, "0.1"}}, click(2), {}, 1},
    {"v21_Command2_on_0p05_refused_rewritten", v21, {{1, "0.05"}}, click(2), {{1, "0.1"}}, 2},
    {"v21_Command3_on_0p9_trailing_point", v21, {{1, "0.9"}}, click(3), {{1, "1."}}, 2},
    {"v21_Command3_on_letters_steps_from_0", v21, {{1, "abc"}}, click(3), {{1, "0.1"}}, 2},
    {"v21_Command2_on_empty_refused_stays", v21, {{1, ""}}, click(2), {}, 1},
    {"v21_Command4_on_number_and_letters_stays", v21, {{2, "0.05abc"}}, click(4), {}, 1},
    {"v21_Command3_on_infinity_refused_stays", v21, {{1, "1e400"}}, click(3), {}, 1},
    {"v21_Command7_on_1_capped_by_rule", v21, {{3, "1"}}, click(7), {}, 3},
    {"v2_Command7_on_1_uncapped", v2, {{3, "1"}}, click(7), {{3, "1.1"}}, 2},
    {"v2_Command2_on_empty_refused_stays", v2, {{1, ""}}, click(2), {}, 1},
    // Luminosity steppers.
    {"v21_Command10_on_0p1_four_redraws",
     v21,
     {{5, "0.1"}, {6, "0.9"}},
     click(10),
     {{5, "0"}, {6, "1"}},
     4},
    {"v21_Command11_on_0p9", v21, {{5, "0.9"}, {6, "0.1"}}, click(11), {{5, "1"}, {6, "0"}}, 4},
    {"v21_Command12_on_0p3", v21, {}, click(12), {{5, "0.8"}, {6, "0.2"}}, 3},
    {"v21_Command13_on_1_partner_already_0", v21, {{5, "0"}, {6, "1"}}, click(13), {{6, "1."}}, 2},
    {"v2_Command10_on_0p1_refused", v2, {{5, "0.1"}, {6, "0.9"}}, click(10), {}, 1},
    {"v2_Command11_on_0p9_no_upper_bound", v2, {{5, "0.9"}, {6, "0.1"}}, click(11), {{5, "1."}}, 2},
    {"v2_Command12_on_0p3_alone", v2, {}, click(12), {{6, "0.2"}}, 2},
    {"v2_Command13_on_1_passes_1", v2, {{5, "0"}, {6, "1"}}, click(13), {{6, "1.1"}}, 2},
    // Inclination and points: two refusals in sequence, written with a sign column.
    {"v21_Command14_on_80", v21, {}, click(14), {{7, " 79"}}, 2},
    {"v21_Command15_on_89_drawn_by_button_only", v21, {{7, "89"}}, click(15), {{7, " 90"}}, 1},
    {"v21_Command15_on_blank_90_refused", v21, {{7, " 90"}}, click(15), {}, 1},
    {"v21_Command14_on_95_refused_twice", v21, {{7, "95"}}, click(14), {{7, " 95"}}, 1},
    {"v21_Command16_on_10_refused", v21, {{8, "10"}}, click(16), {{8, " 10"}}, 2},
    {"v21_Command17_on_355_refused", v21, {{8, "355"}}, click(17), {{8, " 355"}}, 2},
    {"v21_Command17_on_infinity_refused_stays", v21, {{8, "1e400"}}, click(17), {}, 1},
    {"v2_Command15_on_89", v2, {{7, "89"}}, click(15), {{7, " 90"}}, 1},
    {"v2_Command17_on_355_refused", v2, {{8, "355"}}, click(17), {{8, " 355"}}, 2},
};

INSTANTIATE_TEST_SUITE_P(BothEditions, PanelRules, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<panel_case>& info) {
                             return std::string(info.param.name);
                         });

// The order in which nested rules write and redraw: a luminosity that pushes its partner, a
// radius capped at 1, and "-" on a luminosity of 0.1, which cascades through both fields.
TEST(PanelRulesNesting, WorkedExamplesNestAsWritten) {
    struct nesting_case {
        const char* name;
        field_texts start;
        action act;
        const char* trace;
    };
    const nesting_case nesting_cases[] = {
        // Text6's rule writes '0.6' back into Text5, unchanged, so it runs no rule.
        {"Text5 0.6", {}, paste(5, "0.6"), "5:0.6(6:0.4(R)R)"},
        {"Text5 1.5", {}, paste(5, "1.5"), "5:1.5(5:1(6:0(R)R)R)"},
        {"Text3 1.2", {}, paste(3, "1.2"), "3:1.2(3:1(R)R)"},
        {"Command10 on 0.1", {{5, "0.1"}, {6, "0.9"}}, click(10), "5:0.(6:1(5:0(R)R)R)R"},
    };
    for (const nesting_case& c : nesting_cases) {
        SCOPED_TRACE(c.name);
        fake_panel panel(edition::v21, with(initial, c.start));
        perform(panel, edition::v21, c.act);
        EXPECT_EQ(panel.trace(), c.trace);
    }
}

} // namespace
} // namespace dorvane
