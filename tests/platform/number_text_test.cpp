// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <random>
#include <string>

namespace dorvane {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

TEST(LenientParse, ReadsTheNumberAtTheStartOfTheText) {
    struct row {
        std::string text;
        double expected;
    };
    // Blanks are skipped even inside the number, so "1 2.5" reads as 12.5; text with no number
    // gives 0, not an error.
    const row rows[] = {
        // Blanks before and inside the number; the sign.
        {" 0.5", 0.5},
        {"\t7", 7},
        {"1 2.5", 12.5},
        {"- 3", -3},
        {"+4", 4},
        {"-.5", -0.5},
        {"5.", 5},
        // Reading stops at the first character that cannot continue the number.
        {"1.5abc", 1.5},
        {"1.5.3", 1.5},
        {"1,5", 1},
        {"--3", 0},
        // Exponents after E or D; a marker with no digits ends the number before it.
        {"1D3", 1000},
        {"2.5d-2", 0.025},
        {"2e+3", 2000},
        {"1 E 3", 1000},
        {"1E", 1},
        {"1E+", 1},
        {"1Ex", 1},
        {"3e5.5", 300000},
        // No number at all.
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {".", 0},
        {"-", 0},
        {"E5", 0},
        {"inf", 0},
        {"nan", 0},
        {"0x10", 0},
        {"-0", 0},
        // Hexadecimal and octal whole numbers, read as their plain value.
        {"&H1F", 31},
        {"&h ff", 255},
        {"&HFFFF", 65535},
        {"&HFFFFFFFF", 4294967295.0},
        {"-&H10", -16},
        {"&H1F.5", 31},
        {"&O17", 15},
        {"&o178", 15},
        {"&O1" + repeat('0', 21), 9223372036854775808.0},
        {"&H", 0},
        {"&O8", 0},
        {"&X1", 0},
        {"&", 0},
        // Beyond the range of a double; underflow.
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e99999999999999999999", inf},
        {"1e-99999999999999999999", 0},
        {"1e-400", 0},
        {"1" + repeat('0', 5000), inf},
        {"0." + repeat('0', 5000) + "1", 0},
        {"1" + repeat('0', 400) + "e-400", 1},
        {"&H" + repeat('F', 300), inf},
        {"-&O" + repeat('7', 400), -inf},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.8e308", inf},
        // Correct rounding, also at the subnormal end and past any digit cap.
        {"4.9e-324", std::numeric_limits<double>::denorm_min()},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
        {"2.4703282292062327e-324", 0},
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740993." + repeat('0', 1000) + "1", 9007199254740994.0},
        {"0.30000000000000004", 0.30000000000000004},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("text '" + r.text.substr(0, 40) + "'");
        const double got = lenient_parse(r.text);
        EXPECT_EQ(got, r.expected);
        // Texts such as "-0" or an underflowing "-1e-400" must give plain 0, never negative zero.
        EXPECT_FALSE(std::signbit(got) && got == 0) << "negative zero";
    }
}

TEST(WholeNumber, AcceptsOnlyATextThatIsOneFiniteNumber) {
    struct row {
        std::string text;
        std::optional<double> expected;
    };
    // The whole text must be one finite number; blanks around it are allowed, underflow reads as
    // 0, and overflow, trailing text or an embedded NUL give no value.
    const row rows[] = {
        {"0.05", 0.05},
        {" 80", 80},
        {"80 ", 80},
        {"1.", 1},
        {"-3", -3},
        {"1 2", 12},
        {"&H1F", 31},
        {"1e-400", 0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"0.5abc", std::nullopt},
        {"1E", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"&H", std::nullopt},
        {"&HG", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {std::string("1\0", 2), std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("text '" + r.text + "'");
        EXPECT_EQ(whole_number(r.text), r.expected);
    }
}

TEST(OneDecimalText, RoundsToTheNearestTenthHalvesAwayFromZero) {
    struct row {
        double v;
        const char* expected;
    };
    // Halves are judged on the exact binary value: the double for 0.05 lies just above and becomes
    // 0.1, while 0.15 lies just below and also becomes 0.1. Whole results end in a bare point.
    const row rows[] = {
        {0.6, "0.6"},
        {12.34, "12.3"},
        {1, "1."},
        {0, "0."},
        {-0.0, "0."},
        {0.96, "1."},
        {0.24999999999999997, "0.2"}, // what 0.35 - 0.1 gives
        {0.25, "0.3"},                // exactly halfway
        {0.75, "0.8"},
        {-3.25, "-3.3"},
        {0.05, "0.1"}, // the double is just above 0.05
        {0.15, "0.1"}, // the double is just below 0.15
        {-0.04, "0."},
        {1e15 + 0.25, "1000000000000000.3"},
        {9007199254740993.0, "9007199254740992."},
        {inf, "1E+400"},
        {-inf, "-1E+400"},
        {std::numeric_limits<double>::quiet_NaN(), "0."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("value " + std::to_string(r.v));
        EXPECT_EQ(one_decimal_text(r.v), r.expected);
    }

    // 1e300 is written out in full with no exponent, 301 integer digits and the point, and it
    // reads back to the same double.
    const std::string huge = one_decimal_text(1e300);
    EXPECT_EQ(huge.size(), 302u);
    EXPECT_EQ(huge.substr(0, 17), "10000000000000000");
    EXPECT_EQ(huge.back(), '.');
    EXPECT_EQ(lenient_parse(huge), 1e300);
}

// The nearest tenth of v (halves away from zero) as "0.#" text, worked out in integers from v's
// binary form: |v| = m / 2^shift exactly.
std::string nearest_tenth_text(double v) {
    int e = 0;
    const double f = std::frexp(std::fabs(v), &e);
    std::uint64_t tenths = 0;
    // frexp gives |v| = f * 2^e with f in [0.5, 1); for e < -10, |v| < 2^-11 is far below 0.05, so
    // tenths stays 0.
    if (v != 0 && e >= -10) {
        // f * 2^53 is the mantissa as an exact integer, so |v| = m / 2^shift with no rounding.
        const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
        const int shift = 53 - e; // 36 to 63 for the values swept here
        // m < 2^53, so m * 10 stays below 2^57 and cannot overflow.
        const std::uint64_t scaled = m * 10;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        // rest is the part of |v| * 10 below one unit, and a half or more rounds up. For 0.25, m =
        // 2^52 and shift = 54: scaled >> 54 is 2, and rest = 2^53 is exactly half, so tenths = 3
        // and the text is "0.3".
        tenths = (scaled >> shift) + (rest >= (std::uint64_t{1} << (shift - 1)) ? 1 : 0);
    }
    // The sign is written only for a nonzero result, so -0.04 gives "0.".
    std::string text = (v < 0 && tenths != 0 ? "-" : "") + std::to_string(tenths / 10) + ".";
    if (tenths % 10 != 0) {
        text += static_cast<char>('0' + tenths % 10);
    }
    return text;
}

// std::from_chars ignores the locale; on failure value keeps its 0.
double from_chars_value(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

TEST(OneDecimalText, MatchesExactRoundingAndReadsBackAsTheTenth) {
    std::mt19937_64 rng(20240611);
    // Dividing by 40 gives multiples of 0.025 up to plus or minus 10000: exact quarters, and
    // halves such as 0.05 that a double holds only approximately.
    std::uniform_int_distribution<int> fortieths(-400000, 400000);
    std::uniform_int_distribution<int> ulps(-3, 3);
    std::uniform_real_distribution<double> wide(-1e5, 1e5);
    for (int i = 0; i < 30000; ++i) {
        // Near multiples of 0.025: exact quarters, halves that a double cannot hold, and their
        // neighbours a few ulps away; plus arbitrary values.
        double v = i % 4 == 3 ? wide(rng) : fortieths(rng) / 40.0;
        // Moves v n ulps toward the sign of n, to probe values right beside each rounding
        // boundary.
        for (int n = i % 4 == 3 ? 0 : ulps(rng); n != 0; n += n > 0 ? -1 : 1) {
            v = std::nextafter(v, n > 0 ? inf : -inf);
        }
        const std::string expected = nearest_tenth_text(v);
        const std::string text = one_decimal_text(v);
        if (text != expected) {
            ADD_FAILURE() << "value " << std::bit_cast<std::uint64_t>(v) << " (" << v << "): got '"
                          << text << "', expected '" << expected << "'";
            break;
        }
        // The text produced must read back as the same double as the reference text, which gets a
        // "0" after a bare point before from_chars reads it.
        ASSERT_EQ(lenient_parse(text),
                  from_chars_value(expected.back() == '.' ? expected + "0" : expected));
    }
}

TEST(SignedNumberText, BlankOrMinusThenTheShortestTextThatReadsBack) {
    struct row {
        double v;
        const char* expected;
    };
    // Positive values and zero, negative zero included, start with a blank; exponent form is used
    // below 0.0001 and from 1e15 up, with at least two exponent digits, and infinity is written as
    // 1E+400.
    const row rows[] = {
        {81, " 81"},
        {100, " 100"},
        {0, " 0"},
        {-0.0, " 0"},
        {-3, "-3"},
        {360, " 360"},
        {123456, " 123456"},
        {1e14, " 100000000000000"},
        {89.5, " 89.5"},
        {0.1, " 0.1"},
        {0.1 + 0.2, " 0.30000000000000004"},
        {-0.0001, "-0.0001"},
        {1e-5, " 1E-05"},
        {-2.5e-7, "-2.5E-07"},
        {1e15, " 1E+15"},
        {1e20, " 1E+20"},
        {1.7976931348623157e308, " 1.7976931348623157E+308"},
        {std::numeric_limits<double>::denorm_min(), " 5E-324"},
        {inf, " 1E+400"},
        {-inf, "-1E+400"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(signed_number_text(r.v), r.expected);
    }
}

TEST(SignedNumberText, EveryFiniteDoubleReadsBackUnchanged) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 50000; ++i) {
        // Random bit patterns cover every exponent, subnormals included; infinities and NaNs are
        // skipped.
        const double v = std::bit_cast<double>(rng());
        if (!std::isfinite(v)) {
            continue;
        }
        const std::string text = signed_number_text(v);
        ASSERT_EQ(text.front(), v < 0 ? '-' : ' ') << text;
        // Negative zero is written " 0", so it is expected to read back as plain 0.
        ASSERT_EQ(lenient_parse(text), v == 0 ? 0.0 : v) << text;
    }
}

TEST(PlainNumberText, FifteenSignificantDigitsWithoutTrailingZeros) {
    struct row {
        double v;
        const char* expected;
    };
    // Only 15 significant digits are kept, so 1 - 0.7, which is 0.30000000000000004 as a double,
    // prints as 0.3, and 999999999999999.9 rounds up to 1E+15.
    const row rows[] = {
        {1 - 0.7, "0.3"},
        {1 - 0.33, "0.67"},
        {1, "1"},
        {0, "0"},
        {-0.0, "0"},
        {-0.5, "-0.5"},
        {0.0001, "0.0001"},
        {1e-5, "1E-05"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.9, "1E+15"},
        {1e15, "1E+15"},
        {1000000000000005.0, "1E+15"}, // a tie at the 16th digit goes to even, as %.15G does
        {1.5e300, "1.5E+300"},
        {inf, "1E+400"},
        {-inf, "-1E+400"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(plain_number_text(r.v), r.expected);
    }
}

// Under the C locale, which the test program keeps unless a test changes it, C's own %.15G is a
// trustworthy second opinion.
TEST(PlainNumberText, AgreesWithCFormatAndReadsBackAsTheRoundedValue) {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> hundredths(0, 100);
    for (int i = 0; i < 50000; ++i) {
        double v = std::bit_cast<double>(rng());
        if (i % 2 == 0) {
            // This range of values includes cases where subtracting from 1 leaves a long binary
            // tail that has to round away.
            v = 1.0 - hundredths(rng) / 100.0; // the luminosity partner's values
        }
        // Zero is skipped because %.15G prints negative zero as "-0", whereas plain_number_text
        // gives "0".
        if (!std::isfinite(v) || v == 0) {
            continue;
        }
        char c_text[64];
        std::snprintf(c_text, sizeof c_text, "%.15G", v);
        const std::string text = plain_number_text(v);
        ASSERT_EQ(text, c_text);
        ASSERT_EQ(lenient_parse(text), std::strtod(c_text, nullptr)) << text;
    }
}

// A decimal comma anywhere in the locales must not leak into the parse or the texts.
class CommaLocale : public testing::Test {
protected:
    // The C++ global locale is restored first because setting a named C++ global locale also sets
    // the C locale; the C locale saved separately is then put back last.
    void TearDown() override {
        std::locale::global(saved_cpp_);
        std::setlocale(LC_ALL, saved_c_.c_str());
    }

    static void expect_point_everywhere() {
        EXPECT_EQ(lenient_parse("1.5"), 1.5);
        EXPECT_EQ(lenient_parse("1,5"), 1);
        EXPECT_EQ(whole_number("0.05"), 0.05);
        EXPECT_EQ(whole_number("0,05"), std::nullopt);
        EXPECT_EQ(one_decimal_text(12.34), "12.3");
        EXPECT_EQ(signed_number_text(89.5), " 89.5");
        EXPECT_EQ(signed_number_text(1234567), " 1234567");
        EXPECT_EQ(plain_number_text(1 - 0.7), "0.3");
        EXPECT_EQ(plain_number_text(1234567.5), "1234567.5");
        EXPECT_EQ(plain_number_text(1e-5), "1E-05");
    }

private:
    std::locale saved_cpp_;
    // Queried when the fixture is built, before the test body changes anything.
    std::string saved_c_ = std::setlocale(LC_ALL, nullptr);
};

// Decimal comma plus a dot grouping every three digits, so the checks of 1234567 also catch
// grouping leaking into the texts.
struct comma_numpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(CommaLocale, GlobalCppLocaleWithDecimalComma) {
    // The combined locale has no name, so only the C++ global locale changes here and the C locale
    // stays as it was.
    std::locale::global(std::locale(std::locale::classic(), new comma_numpunct));
    expect_point_everywhere();
}

TEST_F(CommaLocale, SystemLocaleWithDecimalComma) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8",
                             "ru_RU.UTF-8", "es_ES.UTF-8"}) {
        // setlocale changes the C locale; a name is used only if it is installed and its decimal
        // point really is a comma.
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::string(std::localeconv()->decimal_point) == ",") {
            std::locale::global(std::locale(name));
            SCOPED_TRACE(name);
            expect_point_everywhere();
            return;
        }
    }
    GTEST_SKIP() << "no decimal-comma locale is installed (for example de_DE.UTF-8)";
}

} // namespace
} // namespace dorvane
