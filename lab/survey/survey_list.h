// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/time_series.h"

#include <optional>
#include <string>
#include <vector>

namespace dorvane::lab {

// What a survey does with one file: how to read it, and the period range to search or the
// period to use.
struct survey_settings {
    series_options series;
    std::optional<double> period; // given: used instead of searched
    std::string epoch;            // with a period: a time, or empty / "auto" to find it
    double min_period = 0.0;      // the search's range; 0 takes the search's default
    double max_period = 0.0;
};

// One file of the list and its own values (column, text), checked when the list was read. Kept
// as text so that a list of millions of files stays small.
struct survey_item {
    std::string file;
    std::vector<std::pair<std::string, std::string>> values;
};

// The settings for an item: defaults with the item's own values in place.
survey_settings survey_item_settings(const survey_item& item, const survey_settings& defaults);

// The survey's list. A plain list names one file a line (blank lines and lines starting with #
// skipped). A CSV list starts with a header whose first column is `file`; its other columns are
// named as the long options (period, epoch, min, max, time, flux, mag, mag-ref, err, no-err,
// hdu, where, skip-bad) and give that file's own value, an empty field keeping `defaults`.
// Several --where conditions in one field are separated by semicolons. Throws input_error
// naming the line.
std::vector<survey_item> survey_list_read(const std::string& path, const survey_settings& defaults);

// The items of shard k of n: every n-th, starting from the k-th.
std::vector<survey_item> survey_shard(const std::vector<survey_item>& items, int k, int n);

} // namespace dorvane::lab
