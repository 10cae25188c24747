// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/row_sink.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dorvane::lab {

namespace {

std::string trimmed_text(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(s.substr(first, s.find_last_not_of(" \t\r") - first + 1));
}

// Asks for huge pages under a long column's room, so that filling it takes a few page faults
// instead of one per 4 KiB: only the whole 2 MiB pages inside it, as advice.
void advise_huge_pages(const std::vector<double>& column) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(column.data());
    const std::uintptr_t end = begin + column.capacity() * sizeof(double);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = end & ~(huge - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

template <typename T> void append_to(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

std::size_t row_rules::fields_needed() const {
    std::size_t needed = 1;
    for (std::size_t k = 0; k < used; ++k) {
        needed = std::max(needed, index[k] + 1);
    }
    for (const where_rule& w : where) {
        needed = std::max(needed, w.index + 1);
    }
    return needed;
}

void seen_values::add(std::string_view field) {
    const std::string v = trimmed_text(field);
    if (std::find(values.begin(), values.end(), v) != values.end()) {
        return;
    }
    if (values.size() < most) {
        values.push_back(v);
    } else {
        more = true;
    }
}

std::string seen_values::text() const {
    std::string list;
    for (const std::string& v : values) {
        list += (list.empty() ? "" : ", ") + field_quoted(v);
    }
    return (list.empty() ? "nothing" : list) + (more ? ", ..." : "");
}

row_sink::row_sink(const row_rules& rules)
    : rules_(rules), fields_needed_(rules.fields_needed()), seen_(rules.where.size()) {}

std::vector<bool> row_sink::numeric_fields() const {
    std::vector<bool> numeric(fields_needed_, false);
    for (std::size_t k = 0; k < rules_.used; ++k) {
        numeric[rules_.index[k]] = true;
    }
    return numeric;
}

bool row_sink::take(std::span<const std::string_view> fields, long line,
                    std::span<const double> numbers) {
    const auto field_of = [&](std::size_t index) {
        return index < fields.size() ? fields[index] : std::string_view();
    };
    bool kept = true;
    for (std::size_t w = 0; w < rules_.where.size(); ++w) {
        const std::string_view f = field_of(rules_.where[w].index);
        if (kept && !rules_.where[w].test.holds(f)) {
            kept = false;
        }
        if (time_.empty()) {
            seen_[w].add(f); // named only when no row is kept
        }
    }
    if (!kept) {
        ++skipped_.filtered;
        return true;
    }
    std::array<double, 3> number{};
    bool missing = false;
    bool bad = false;
    for (std::size_t k = 0; k < rules_.used; ++k) {
        const std::size_t index = rules_.index[k];
        if (index < numbers.size() && !std::isnan(numbers[index])) {
            number[k] = numbers[index];
            continue;
        }
        const std::string_view f = field_of(index);
        const field_value v = field_classify(f, rules_.decimal_comma);
        if (v.kind == field_kind::number) {
            number[k] = v.value;
        } else if (v.kind == field_kind::missing) {
            missing = true;
        } else if (rules_.skip_bad) {
            bad = true;
        } else {
            refuse(line, ", " + rules_.label[k] + ": " + field_quoted(f) +
                             (decimal_comma_number(f)
                                  ? " has a decimal comma (--decimal-comma reads it)."
                                  : " is not a number (--skip-bad skips such rows)."));
            return false;
        }
    }
    if (bad) {
        ++skipped_.bad;
    } else if (missing) {
        ++skipped_.missing;
    } else {
        take_numbers(number, line);
    }
    return true;
}

void row_sink::refuse(long line, std::string rest) {
    if (!refused_) {
        refused_ = true;
        refusal_ = {line, std::move(rest)};
    }
}

void row_sink::append(row_sink& part, long offset) {
    if (time_.empty()) {
        // the values --where met so far are named only when no row is kept at all
        for (std::size_t w = 0; w < seen_.size(); ++w) {
            for (const std::string& v : part.seen_[w].values) {
                seen_[w].add(v);
            }
            seen_[w].more = seen_[w].more || part.seen_[w].more;
        }
    }
    append_to(time_, part.time_);
    append_to(value_, part.value_);
    append_to(error_, part.error_);
    if (skipped_.bad_error == 0 && part.skipped_.bad_error > 0) {
        first_bad_error_ = offset + part.first_bad_error_;
    }
    skipped_.missing += part.skipped_.missing;
    skipped_.bad += part.skipped_.bad;
    skipped_.filtered += part.skipped_.filtered;
    skipped_.no_value += part.skipped_.no_value;
    skipped_.bad_error += part.skipped_.bad_error;
    if (part.refused_) {
        refuse(offset + part.refusal_.line, part.refusal_.rest);
    }
}

void row_sink::clear() {
    time_.clear();
    value_.clear();
    error_.clear();
    skipped_ = {};
    first_bad_error_ = 0;
    for (seen_values& s : seen_) {
        s = {};
    }
    refused_ = false;
    refusal_ = {};
}

void row_sink::reserve(std::size_t rows) {
    time_.reserve(rows);
    value_.reserve(rows);
    advise_huge_pages(time_);
    advise_huge_pages(value_);
    if (rules_.used == 3) {
        error_.reserve(rows);
        advise_huge_pages(error_);
    }
}

input_error row_sink::refusal_error() const {
    return input_error(rules_.source + ": line " + std::to_string(refusal_.line) + refusal_.rest);
}

void row_sink::finish(column_values& values) {
    values.time = std::move(time_);
    values.value = std::move(value_);
    values.error = std::move(error_);
    values.skipped = skipped_;
    if (skipped_.bad_error > 0) {
        values.skipped.first_bad_error = "line " + std::to_string(first_bad_error_);
    }
}

} // namespace dorvane::lab
