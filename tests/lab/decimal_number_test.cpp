// SPDX-License-Identifier: GPL-3.0-or-later
// The tables' number parse against std::from_chars: the same value to the bit, the same end and
// the same error, on hard cases and on random numbers in the ways tables write them.
#include "lab/series/decimal_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

using namespace dorvane::lab;

namespace {

// Empty when both agree, else what differs.
std::string disagreement(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    double ours = -7.25;
    double standard = -7.25;
    const auto a = decimal_from_chars(first, last, ours);
    const auto b = std::from_chars(first, last, standard);
    if (a.ptr == b.ptr && a.ec == b.ec &&
        std::bit_cast<std::uint64_t>(ours) == std::bit_cast<std::uint64_t>(standard)) {
        return {};
    }
    char line[160];
    std::snprintf(line, sizeof line, "'%s': %.17g ends at %td (%d), from_chars %.17g at %td (%d)",
                  text.c_str(), ours, a.ptr - first, static_cast<int>(a.ec), standard,
                  b.ptr - first, static_cast<int>(b.ec));
    return line;
}

TEST(DecimalNumber, HardCasesAgreeWithFromChars) {
    const char* const cases[] = {
        // not numbers, or numbers that stop early
        "", "-", ".", "-.", "+1", " 1", "--1", "1.", "-1.", ".5", "-.5", "1.2.3", "1,5", "12abc",
        "1 2", "1\t", "1\r\n", "0x1p3", "inf", "-inf", "nan", "NaN", "1e", "1e+", "1.e5",
        // signed zeros and leading zeros
        "0", "-0", "0.0", "-0.0", "-0.000", "000000000000000000001", "00.000000000000000000001",
        // exponents go to from_chars
        "1e5", "1E5", "1.5e-3", "-2.5E+10", "1e400", "1e-400", "4.9e-324",
        // at the edges of the exact mantissa, the 19 digits and the 22 powers of ten
        "9007199254740992", "9007199254740993", "-9007199254740993", "9007199254740991.5",
        "900719925474099.3", "0.9007199254740993", "1234567890123456789", "12345678901234567890",
        "9999999999999999999", "18446744073709551616", "0.0000000000000000000001",
        "0.00000000000000000000001", "1.0000000000000000000000", "123456789012345678901234567890",
        // decimals that do not round the obvious way
        "0.1", "0.2", "0.3", "2.675", "1.005", "0.30000000000000004", "2458000.000700",
        "2458000.123456789", "1.0003402", "0.00104", "-99.99", "5e-324", "2.2250738585072014e-308",
        "179769313486231570000000000000000000000000000000000000000000000000000000000000000"};
    for (const char* text : cases) {
        EXPECT_EQ(disagreement(text), "") << text;
    }
}

TEST(DecimalNumber, RandomNumbersAgreeWithFromChars) {
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<int> precision(0, 20);
    std::uniform_int_distribution<int> length(1, 21);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const char* const formats[] = {"%.*f", "%.*e", "%.*g"};
    int differing = 0;
    std::string first_difference;
    for (int i = 0; i < 200000 && differing < 10; ++i) {
        char text[400];
        if (i % 2 == 0) {
            // a double of any size, as printf writes it
            const double x = std::ldexp(unit(random) - 0.5, static_cast<int>(random() % 140) - 70);
            std::snprintf(text, sizeof text, formats[i / 2 % 3], precision(random), x);
        } else {
            // a run of digits with a point somewhere, as exports write them
            const int n = length(random);
            const int point = static_cast<int>(random() % static_cast<unsigned>(n + 1));
            std::string s = random() % 4 == 0 ? "-" : "";
            for (int k = 0; k < n; ++k) {
                if (k == point) {
                    s += '.';
                }
                s += static_cast<char>('0' + digit(random));
            }
            std::snprintf(text, sizeof text, "%s", s.c_str());
        }
        if (const std::string d = disagreement(text); !d.empty() && differing++ == 0) {
            first_difference = d;
        }
    }
    EXPECT_EQ(differing, 0) << first_difference;
}

} // namespace
