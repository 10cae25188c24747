// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/survey/survey_list.h"

#include "lab/input_error.h"
#include "lab/survey/csv_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

namespace dorvane::lab {

namespace {

double number_field(const std::string& text, const std::string& where) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        throw input_error(where + ": '" + text + "' is not a number");
    }
    return value;
}

double positive_field(const std::string& text, const std::string& where) {
    const double value = number_field(text, where);
    if (!(value > 0.0)) {
        throw input_error(where + ": '" + text + "' is not a positive number");
    }
    return value;
}

bool flag_field(const std::string& text, const std::string& where) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "1" || lower == "true" || lower == "yes") {
        return true;
    }
    if (lower == "0" || lower == "false" || lower == "no") {
        return false;
    }
    throw input_error(where + ": '" + text + "' is neither true nor false");
}

void where_field(const std::string& text, const std::string& where, series_options& options) {
    options.where.clear();
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t stop = std::min(text.find(';', start), text.size());
        const std::string condition = text.substr(start, stop - start);
        const auto parsed = where_parse(condition);
        if (!parsed) {
            throw input_error(where + ": '" + condition +
                              "': expected COLUMN=VALUE or a comparison such as Flag>=0");
        }
        options.where.push_back(*parsed);
        start = stop + 1;
    }
}

// Sets one column's value on item; column names as the long options, '_' taken for '-'.
void apply(const std::string& column, const std::string& text, const std::string& where,
           survey_settings& item) {
    series_options& o = item.series;
    if (column == "period") {
        item.period = positive_field(text, where);
    } else if (column == "epoch") {
        item.epoch = text;
    } else if (column == "min") {
        item.min_period = positive_field(text, where);
    } else if (column == "max") {
        item.max_period = positive_field(text, where);
    } else if (column == "time") {
        o.time = text;
    } else if (column == "flux") {
        o.flux = text;
        o.mag.clear();
    } else if (column == "mag") {
        o.mag = text;
        o.flux.clear();
    } else if (column == "mag-ref") {
        o.mag_ref = number_field(text, where);
    } else if (column == "err") {
        o.err = text;
        o.no_err = false;
    } else if (column == "no-err") {
        o.no_err = flag_field(text, where);
    } else if (column == "hdu") {
        o.hdu = text;
    } else if (column == "where") {
        where_field(text, where, o);
    } else if (column == "skip-bad") {
        o.skip_bad = flag_field(text, where);
    }
}

const std::vector<std::string> known_columns = {"period", "epoch", "min",     "max", "time",
                                                "flux",   "mag",   "mag-ref", "err", "no-err",
                                                "hdu",    "where", "skip-bad"};

} // namespace

survey_settings survey_item_settings(const survey_item& item, const survey_settings& defaults) {
    survey_settings settings = defaults;
    for (const auto& [column, text] : item.values) {
        apply(column, text, item.file + ", " + column, settings);
    }
    return settings;
}

std::vector<survey_item> survey_list_read(const std::string& path,
                                          const survey_settings& defaults) {
    std::ifstream in(path);
    if (!in) {
        throw input_error("cannot read the list of files \"" + path + "\"");
    }
    std::vector<survey_item> items;
    std::vector<std::string> columns; // empty: a plain list
    bool first = true;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.erase(0, 3); // a byte-order mark, as editors on Windows write
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string where = path + ", line " + std::to_string(number);
        if (first) {
            first = false;
            if (line == "file" || line.starts_with("file,")) {
                columns = csv_line_fields(line, where);
                for (std::string& c : columns) {
                    std::replace(c.begin(), c.end(), '_', '-');
                    if (&c != &columns.front() &&
                        std::find(known_columns.begin(), known_columns.end(), c) ==
                            known_columns.end()) {
                        throw input_error(where + ": unknown column '" + c +
                                          "' (file, then any of period, epoch, min, max, time, "
                                          "flux, mag, mag-ref, err, no-err, hdu, where, "
                                          "skip-bad)");
                    }
                }
                continue;
            }
        }
        survey_item item;
        if (columns.empty()) {
            item.file = line;
        } else {
            const std::vector<std::string> fields = csv_line_fields(line, where);
            if (fields.size() > columns.size()) {
                throw input_error(where + ": " + std::to_string(fields.size()) +
                                  " fields under a header of " + std::to_string(columns.size()));
            }
            survey_settings check = defaults;
            for (std::size_t i = 1; i < fields.size(); ++i) {
                if (!fields[i].empty()) {
                    apply(columns[i], fields[i], where + ", " + columns[i], check);
                    item.values.emplace_back(columns[i], fields[i]);
                }
            }
            item.file = fields.empty() ? std::string() : fields.front();
            if (item.file.empty()) {
                throw input_error(where + ": no file named");
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<survey_item> survey_shard(const std::vector<survey_item>& items, int k, int n) {
    std::vector<survey_item> out;
    for (std::size_t i = static_cast<std::size_t>(k); i < items.size();
         i += static_cast<std::size_t>(n)) {
        out.push_back(items[i]);
    }
    return out;
}

} // namespace dorvane::lab
