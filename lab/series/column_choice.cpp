// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/column_choice.h"

#include "lab/input_error.h"
#include "lab/series/series_fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace dorvane::lab {

namespace {

// In order of preference where a table has several.
constexpr std::array<std::string_view, 8> time_names = {"time", "bjd",  "hjd",  "jd",
                                                        "mjd",  "btjd", "bkjd", "date"};
constexpr std::array<std::string_view, 4> flux_names = {"pdcsap_flux", "sap_flux", "flux",
                                                        "rel_flux"};
constexpr std::array<std::string_view, 3> mag_names = {"mag", "magnitude", "v"};
constexpr std::array<std::string_view, 10> error_names = {
    "err",   "error",       "flux_err", "e_flux", "mag_err",
    "e_mag", "uncertainty", "sigma",    "unc",    "flux_error"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool is_letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// "BJD-2450000" and "flux(mJy)" are named "bjd" and "flux"; "fluxes" and "timecorr" are not.
bool prefix_match(std::string_view name, std::string_view key) {
    return name.size() > key.size() && name.starts_with(key) && !is_letter(name[key.size()]);
}

// Names of errors are never taken for the time or the value.
bool error_like(std::string_view lower_name) {
    if (std::find(error_names.begin(), error_names.end(), lower_name) != error_names.end()) {
        return true;
    }
    const auto ends_with_word = [&](std::string_view word) {
        return lower_name.ends_with(word) &&
               (lower_name.size() == word.size() ||
                !is_letter(lower_name[lower_name.size() - word.size() - 1]));
    };
    return lower_name.starts_with("e_") || lower_name.starts_with("err") ||
           lower_name.starts_with("sigma") || ends_with_word("err") || ends_with_word("error") ||
           ends_with_word("sigma") || ends_with_word("unc") ||
           lower_name.find("uncertainty") != std::string_view::npos;
}

template <std::size_t N>
std::optional<std::size_t> named(const std::vector<std::string>& lower_names,
                                 const std::array<std::string_view, N>& keys) {
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string_view key : keys) {
            for (std::size_t i = 0; i < lower_names.size(); ++i) {
                const std::string& name = lower_names[i];
                if (error_like(name) && pass == 1) {
                    continue;
                }
                if (pass == 0 ? name == key : prefix_match(name, key)) {
                    return i;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> whole_number(std::string_view s) {
    std::size_t n = 0;
    if (s.empty() || s.size() > 6 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}

} // namespace

table_header::table_header(std::string source, std::vector<std::string> names, std::size_t width)
    : source_(std::move(source)), names_(std::move(names)), width_(width) {}

std::optional<std::size_t> table_header::by_name(const std::string& wanted) const {
    const std::string w = lower(wanted);
    for (int pass = 0; pass < 3; ++pass) {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            const bool match = pass == 0   ? names_[i] == wanted
                               : pass == 1 ? lower(names_[i]) == w
                                           : prefix_match(lower(names_[i]), w);
            if (match && !found) {
                found = i;
            } else if (match && pass == 2) {
                return std::nullopt; // a prefix of two names names neither
            }
        }
        if (found) {
            return found;
        }
    }
    return std::nullopt;
}

column_pick table_header::find(const std::string& wanted, const char* option) const {
    if (const auto number = whole_number(wanted)) {
        if (*number < 1 || *number > width_) {
            throw input_error(source_ + ": " + option + " " + wanted + ": the table has " +
                              std::to_string(width_) + (width_ == 1 ? " column." : " columns."));
        }
        return {*number - 1, label(*number - 1)};
    }
    if (names_.empty()) {
        throw input_error(source_ + ": " + option + " " + wanted +
                          ": the table has no header line naming its columns; give the "
                          "column's number instead.");
    }
    if (const auto index = by_name(wanted)) {
        return {*index, label(*index)};
    }
    std::string list;
    for (const std::string& name : names_) {
        list += (list.empty() ? "" : ", ") + field_quoted(name);
    }
    throw input_error(source_ + ": " + option + " " + wanted +
                      ": no such column; the header names " + list + ".");
}

std::string table_header::label(std::size_t index) const {
    std::string text = "column " + std::to_string(index + 1);
    if (index < names_.size()) {
        text += " (" + field_quoted(names_[index]) + ")";
    }
    return text;
}

bool name_says_magnitude(std::string_view name) {
    const std::string l = lower(name);
    return l.find("mag") != std::string::npos || l == "v" || prefix_match(l, "v");
}

table_columns columns_choose(const table_header& header, const series_options& options) {
    if (!options.flux.empty() && !options.mag.empty()) {
        throw input_error(header.source() + ": give --flux or --mag, not both.");
    }
    std::vector<std::string> lower_names;
    for (const std::string& name : header.names()) {
        lower_names.push_back(lower(name));
    }
    table_columns c;
    std::vector<std::string> defaulted; // what was taken without being named, for the note

    c.magnitudes = !options.mag.empty();
    std::optional<std::size_t> value;
    if (!options.mag.empty() || !options.flux.empty()) {
        c.value = header.find(c.magnitudes ? options.mag : options.flux,
                              c.magnitudes ? "--mag" : "--flux");
    } else {
        c.value_by_default = true;
        const auto flux = named(lower_names, flux_names);
        const auto mag = named(lower_names, mag_names);
        if (flux) {
            value = flux;
            if (mag) {
                c.notes.push_back("the table has a flux and a magnitude column; the flux (" +
                                  header.label(*flux) + ") is read, --mag " + header.names()[*mag] +
                                  " reads the magnitudes");
            }
        } else if (mag) {
            value = mag;
            c.magnitudes = true;
        }
    }

    std::optional<std::size_t> time;
    // Time and value where no name told: the plain layout of time, value, error.
    bool positional = options.time.empty() && c.value_by_default && !value;
    if (!options.time.empty()) {
        c.time = header.find(options.time, "--time");
    } else {
        time = named(lower_names, time_names);
        positional = positional && !time;
        if (!time) {
            // the first column the value does not take
            const std::size_t taken = value ? *value : (c.value_by_default ? 1 : c.value.index);
            time = taken == 0 ? 1 : 0;
        }
        if (*time >= header.width()) {
            throw input_error(header.source() + ": the table has only one column.");
        }
        c.time = {*time, header.label(*time)};
        defaulted.push_back("time from " + c.time.label);
    }
    if (c.value_by_default) {
        if (!value) {
            value = c.time.index == 1 ? 0 : 1;
            if (*value >= header.width() || *value == c.time.index) {
                value = c.time.index + 1;
            }
            if (*value >= header.width()) {
                throw input_error(header.source() + ": the table has only one column.");
            }
        }
        c.value = {*value, header.label(*value)};
        defaulted.push_back((c.magnitudes ? "magnitudes from " : "flux from ") + c.value.label);
    }

    if (!options.no_err) {
        if (!options.err.empty()) {
            c.error = header.find(options.err, "--err");
        } else {
            std::optional<std::size_t> error;
            if (c.value.index < lower_names.size()) {
                const std::string& v = lower_names[c.value.index];
                for (const std::string& name :
                     {v + "_err", v + "_error", "e_" + v, "e" + v, v + "err", "err_" + v,
                      "sigma_" + v, v + "_sigma", v + "_unc"}) {
                    const auto at = std::find(lower_names.begin(), lower_names.end(), name);
                    if (at != lower_names.end()) {
                        error = static_cast<std::size_t>(at - lower_names.begin());
                        break;
                    }
                }
            }
            if (!error) {
                error = named(lower_names, error_names);
                // a name that belongs to another column's error is not this one's
                if (error &&
                    c.magnitudes != (lower_names[*error].find("mag") != std::string::npos) &&
                    (lower_names[*error].find("mag") != std::string::npos ||
                     lower_names[*error].find("flux") != std::string::npos)) {
                    error.reset();
                }
            }
            if (!error && positional && c.time.index == 0 && c.value.index == 1 &&
                header.width() >= 3) {
                error = 2; // the third column is the error only in the plain layout
            }
            if (error && *error != c.time.index && *error != c.value.index) {
                c.error = column_pick{*error, header.label(*error)};
                defaulted.push_back("errors from " + c.error->label);
            }
        }
    }
    if (!defaulted.empty()) {
        std::string note = "reading ";
        for (std::size_t i = 0; i < defaulted.size(); ++i) {
            note += (i == 0 ? "" : i + 1 == defaulted.size() ? " and " : ", ") + defaulted[i];
        }
        if (!c.error && !options.no_err && options.err.empty()) {
            note += "; no error column";
        }
        c.notes.insert(c.notes.begin(), note);
    }
    return c;
}

} // namespace dorvane::lab
