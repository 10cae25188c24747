// SPDX-License-Identifier: GPL-3.0-or-later
// The lenient parse never fails, and each number text reads back as the value it stands for.
#include "platform/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace dorvane;

namespace {

// An independent reading of a text that one of the conversions wrote: plain decimal or
// E-notation with a point, at most one leading blank. The fuzzer runs in the C locale, and
// strtod also reads what rounds beyond the range as infinity.
double decode(std::string text) {
    if (!text.empty() && text.front() == ' ') {
        text.erase(0, 1);
    }
    const bool plain =
        !text.empty() && text.find_first_not_of("+-.0123456789E") == std::string::npos;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (!plain || end != text.c_str() + text.size()) {
        std::abort(); // the conversion wrote something that is not a plain number
    }
    return value;
}

void check_reads_back(const std::string& text) {
    const double stands_for = decode(text);
    if (!std::isfinite(stands_for)) {
        return; // 15-digit rounding overflowed near the top of the range
    }
    if (lenient_parse(text) != stands_for) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double parsed = lenient_parse(text);
    if (const auto whole = whole_number(text); whole && !std::isfinite(*whole)) {
        std::abort();
    }
    double v = parsed;
    if (size >= sizeof(double)) {
        std::memcpy(&v, data, sizeof(double)); // also reach doubles no text spells easily
    }
    for (const double value : {parsed, v}) {
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string one = one_decimal_text(value);
        const std::string sign = signed_number_text(value);
        const std::string plain = plain_number_text(value);
        check_reads_back(one);
        check_reads_back(sign);
        check_reads_back(plain);
        // Each text is also close to the value it was made from.
        if (std::abs(decode(one) - value) > 0.05 * (1 + 1e-12) + std::abs(value) * 1e-15 ||
            decode(sign) != value) {
            std::abort();
        }
        const double p = decode(plain);
        if (std::isfinite(p) && std::abs(p - value) > std::abs(value) * 1e-14) {
            std::abort();
        }
    }
    return 0;
}
