// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvane {

// Lenient prefix parse: never fails; text without a number reads as 0; beyond the range of a
// double reads as +-infinity. Locale-free.
double lenient_parse(std::string_view text);

// The number that the whole text spells (blanks around it allowed), or nothing when the text
// holds anything else or the number is not finite.
std::optional<double> whole_number(std::string_view text);

// "0.#": '0.6', '12.3', '1.', '0.'.
std::string one_decimal_text(double v);
// ' 81', ' 0', '-3'.
std::string signed_number_text(double v);
// 15 significant digits, no trailing zeros: '0.3', '0.67', '1', '0', '1E-05'.
std::string plain_number_text(double v);

} // namespace dorvane
