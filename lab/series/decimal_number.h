// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace dorvane::lab {

// std::from_chars for a double in the general format, with the same result in every case (the
// value to the bit, the end and the error), faster for the numbers tables hold: a plain decimal
// such as 2458000.123456 or -0.00104, no exponent, at most 19 digits.
//
// Such a number is m / 10^k with m < 2^64. When m <= 2^53 and k <= 22 both m and 10^k are
// doubles exactly, so one IEEE division rounds m / 10^k correctly (W. D. Clinger, "How to read
// floating point numbers accurately", PLDI 1990), and from_chars rounds correctly too: the two
// agree. Any other text goes to from_chars itself.
inline std::from_chars_result decimal_from_chars(const char* first, const char* last,
                                                 double& value) noexcept {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t exact_mantissa = std::uint64_t{1} << 53;
    constexpr std::ptrdiff_t most_digits = 19; // 10^19 - 1 fits 64 bits
    const auto digit = [](char c) { return static_cast<unsigned char>(c - '0'); };

    const char* p = first;
    const bool negative = p != last && *p == '-';
    p += negative ? 1 : 0;
    const char* const digits = p;
    std::uint64_t m = 0; // wraps past 19 digits, which go to from_chars
    while (p != last && digit(*p) < 10) {
        m = 10 * m + digit(*p);
        ++p;
    }
    std::ptrdiff_t count = p - digits;
    std::ptrdiff_t fraction = 0;
    if (p != last && *p == '.') {
        ++p;
        const char* const start = p;
        while (p != last && digit(*p) < 10) {
            m = 10 * m + digit(*p);
            ++p;
        }
        fraction = p - start;
        count += fraction;
    }
    if (count == 0 || count > most_digits || m > exact_mantissa ||
        fraction >= static_cast<std::ptrdiff_t>(std::size(powers)) ||
        (p != last && (*p == 'e' || *p == 'E'))) {
        return std::from_chars(first, last, value);
    }
    const double v = static_cast<double>(m) / powers[fraction];
    value = negative ? -v : v;
    return {p, std::errc{}};
}

} // namespace dorvane::lab
