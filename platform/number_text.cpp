// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace dorvane {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The texts written for values no finite text can stand for; the parse reads the first back as
// infinity.
constexpr std::string_view infinity_text = "1E+400";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Walks the text with blanks made invisible: every peek skips them first.
class cursor {
public:
    explicit cursor(std::string_view text) : text_(text) {}

    char peek() {
        while (pos_ < text_.size() && is_blank(text_[pos_])) {
            ++pos_;
        }
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    void take() { ++pos_; }
    std::size_t pos() const { return pos_; }
    void back_to(std::size_t pos) { pos_ = pos; }
    bool at_end() { return peek() == '\0' && pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

struct scanned {
    double magnitude = 0.0;
    bool negative = false;
    bool found = false; // at least one digit of a number was read
};

// A double's exact halfway points need at most 768 significant digits; a kept prefix that long
// plus one nonzero "sticky" digit for whatever was dropped rounds exactly like the whole string.
constexpr std::size_t max_kept_digits = 800;

// Value of 0.<digits> x 10^exp10, digits without leading zeros, correctly rounded.
double decimal_value(const std::string& digits, bool sticky, std::int64_t exp10) {
    if (digits.empty()) {
        return 0.0;
    }
    // Far outside the double range either way; keeps the exponent text short.
    if (exp10 > 400) {
        return infinity;
    }
    if (exp10 < -400) {
        return 0.0;
    }
    std::string text = "0.";
    text += digits;
    if (sticky) {
        text += '1';
    }
    text += 'e';
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, exp10);
    text.append(buf, end);

    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        return exp10 > 0 ? infinity : 0.0;
    }
    return value;
}

void scan_decimal(cursor& in, scanned& out) {
    std::string digits; // significant digits, leading zeros dropped
    bool sticky = false;
    std::int64_t exp10 = 0; // value is 0.<digits> x 10^exp10
    const auto keep = [&](char d) {
        if (digits.size() < max_kept_digits) {
            digits += d;
        } else if (d != '0') {
            sticky = true;
        }
    };

    while (is_digit(in.peek())) {
        const char d = in.peek();
        in.take();
        out.found = true;
        if (!digits.empty() || d != '0') {
            keep(d);
            ++exp10;
        }
    }
    if (in.peek() == '.') {
        in.take();
        while (is_digit(in.peek())) {
            const char d = in.peek();
            in.take();
            out.found = true;
            if (digits.empty() && d == '0') {
                --exp10;
            } else {
                keep(d);
            }
        }
    }
    if (!out.found) {
        return;
    }

    // An exponent marker without digits after it is not part of the number.
    const std::size_t before_marker = in.pos();
    const char marker = upper(in.peek());
    if (marker == 'E' || marker == 'D') {
        in.take();
        bool exp_negative = false;
        if (in.peek() == '+' || in.peek() == '-') {
            exp_negative = in.peek() == '-';
            in.take();
        }
        if (is_digit(in.peek())) {
            std::int64_t exponent = 0;
            while (is_digit(in.peek())) {
                // Saturates far beyond any exponent that can still matter.
                if (exponent < 1'000'000'000'000'000) {
                    exponent = exponent * 10 + (in.peek() - '0');
                }
                in.take();
            }
            exp10 += exp_negative ? -exponent : exponent;
        } else {
            in.back_to(before_marker);
        }
    }
    out.magnitude = decimal_value(digits, sticky, exp10);
}

// Whole numbers after &H or &O, read as their plain (unsigned) value; too many digits read as
// infinity, as a long decimal does.
void scan_radix(cursor& in, scanned& out, int bits_per_digit) {
    const int radix = 1 << bits_per_digit;
    std::string bits; // binary digits, leading zeros dropped
    while (true) {
        const int d = hex_value(in.peek());
        if (d < 0 || d >= radix) {
            break;
        }
        in.take();
        out.found = true;
        if (bits.size() > 1100) {
            continue; // already beyond the double range
        }
        for (int b = bits_per_digit - 1; b >= 0; --b) {
            const bool one = (d >> b) & 1;
            if (one || !bits.empty()) {
                bits += one ? '1' : '0';
            }
        }
    }
    if (bits.empty()) {
        return;
    }
    if (bits.size() > 1100) {
        out.magnitude = infinity;
        return;
    }
    // Regroup into hexadecimal so that from_chars does the rounding.
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    std::string hex;
    for (std::size_t i = 0; i < bits.size(); i += 4) {
        const int nibble = (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 +
                           bits[i + 3] - '0';
        hex += "0123456789abcdef"[nibble];
    }
    double value = 0.0;
    const auto result =
        std::from_chars(hex.data(), hex.data() + hex.size(), value, std::chars_format::hex);
    out.magnitude = result.ec == std::errc::result_out_of_range ? infinity : value;
}

scanned scan(cursor& in) {
    scanned out;
    if (in.peek() == '+' || in.peek() == '-') {
        out.negative = in.peek() == '-';
        in.take();
    }
    if (in.peek() == '&') {
        const std::size_t before = in.pos();
        in.take();
        const char prefix = upper(in.peek());
        if (prefix == 'H' || prefix == 'O') {
            in.take();
            scan_radix(in, out, prefix == 'H' ? 4 : 3);
        }
        if (!out.found) {
            in.back_to(before);
        }
        return out;
    }
    scan_decimal(in, out);
    return out;
}

double signed_value(const scanned& s) {
    // No negative zero: "-0" reads as plain 0.
    if (s.magnitude == 0.0) {
        return 0.0;
    }
    return s.negative ? -s.magnitude : s.magnitude;
}

// A finite nonzero magnitude as significant digits d1 d2 ... and the decimal exponent of d1.
struct decimal_digits {
    std::string digits; // no trailing zeros
    int exponent = 0;
};

// precision < 0: the shortest digits that read back as the same double.
decimal_digits split_digits(double magnitude, int precision) {
    char buf[64];
    const auto [end, ec] = precision < 0 ? std::to_chars(buf, buf + sizeof buf, magnitude,
                                                         std::chars_format::scientific)
                                         : std::to_chars(buf, buf + sizeof buf, magnitude,
                                                         std::chars_format::scientific, precision);
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = text.find('e');

    decimal_digits out;
    for (const char c : text.substr(0, e)) {
        if (c != '.') {
            out.digits += c;
        }
    }
    while (out.digits.size() > 1 && out.digits.back() == '0') {
        out.digits.pop_back();
    }
    const std::string_view exp_text = text.substr(e + 1);
    const char* first = exp_text.data() + (exp_text.front() == '+' ? 1 : 0);
    std::from_chars(first, exp_text.data() + exp_text.size(), out.exponent);
    return out;
}

// The layout of C's %G: plain decimals for exponents -4 to 14, otherwise d.dddE+xx.
std::string lay_out(const decimal_digits& d) {
    const std::string& digits = d.digits;
    const int x = d.exponent;
    std::string out;
    if (x >= -4 && x < 15) {
        if (x < 0) {
            out = "0.";
            out.append(static_cast<std::size_t>(-x - 1), '0');
            out += digits;
        } else {
            const auto whole = static_cast<std::size_t>(x) + 1;
            if (digits.size() <= whole) {
                out = digits;
                out.append(whole - digits.size(), '0');
            } else {
                out = digits.substr(0, whole);
                out += '.';
                out += digits.substr(whole);
            }
        }
        return out;
    }
    out = digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += x < 0 ? "E-" : "E+";
    const int magnitude = x < 0 ? -x : x;
    if (magnitude < 10) {
        out += '0';
    }
    char buf[8];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude);
    out.append(buf, end);
    return out;
}

std::string infinite_text(double v) {
    return (v < 0 ? "-" : "") + std::string(infinity_text);
}

} // namespace

double lenient_parse(std::string_view text) {
    cursor in(text);
    return signed_value(scan(in));
}

std::optional<double> whole_number(std::string_view text) {
    cursor in(text);
    const scanned s = scan(in);
    if (!s.found || !in.at_end() || std::isinf(s.magnitude)) {
        return std::nullopt;
    }
    return signed_value(s);
}

std::string one_decimal_text(double v) {
    if (std::isnan(v)) {
        return "0.";
    }
    if (std::isinf(v)) {
        return infinite_text(v);
    }
    std::string out;
    const double magnitude = std::fabs(v);
    // Exactly halfway between two tenths means an odd number of quarters (0.25, 0.75, ...);
    // to_chars would round those to even, they go away from zero here.
    const double quarters = magnitude * 4.0;
    if (magnitude < 0x1p51 && quarters == std::floor(quarters) && std::fmod(quarters, 2.0) == 1.0) {
        const double whole = std::floor(magnitude);
        char buf[32];
        const auto [end, ec] =
            std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
        out.assign(buf, end);
        out += magnitude - whole == 0.25 ? ".3" : ".8";
    } else {
        // Up to 309 digits before the point.
        char buf[340];
        const auto [end, ec] =
            std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 1);
        out.assign(buf, end);
        if (out.back() == '0') {
            out.pop_back();
        }
    }
    // A value that rounds to zero is written without a sign.
    if (v < 0 && out != "0.") {
        out.insert(0, 1, '-');
    }
    return out;
}

std::string signed_number_text(double v) {
    if (std::isnan(v)) {
        return " 0";
    }
    if (std::isinf(v)) {
        return (v < 0 ? "" : " ") + infinite_text(v);
    }
    if (v == 0.0) {
        return " 0";
    }
    return (v < 0 ? "-" : " ") + lay_out(split_digits(std::fabs(v), -1));
}

std::string plain_number_text(double v) {
    if (std::isnan(v)) {
        return "0";
    }
    if (std::isinf(v)) {
        return infinite_text(v);
    }
    if (v == 0.0) {
        return "0";
    }
    return (v < 0 ? "-" : "") + lay_out(split_digits(std::fabs(v), 14));
}

} // namespace dorvane
