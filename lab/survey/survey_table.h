// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace dorvane::lab {

// A survey table on disk as --resume finds it.
struct survey_table_state {
    bool empty = true;                    // no header yet (a run killed before its first write)
    std::unordered_set<std::string> done; // files with a row
    std::size_t failed = 0;               // rows whose status is an error
    bool cut_row_dropped = false;         // the last line had no line end and was removed
};

// Reads the table at path for --resume: a last line without its line end is cut off the file;
// the header must be `header`; the first column names the files done. Throws input_error.
survey_table_state survey_table_resume(const std::string& path, const std::string& header);

// Tables of shards joined into one: one header, each row of the parts once. The list's files
// each expected exactly once. The columns are the parts' own: the first part's header, which
// must be one of `headers` (a survey table's, one for each column layout), and every other
// part's the same (input_error names the two parts otherwise).
struct survey_join_result {
    std::string text;                  // header and rows
    std::vector<std::string> missing;  // in the list, in no part
    std::vector<std::string> doubled;  // in more than one row (the first row kept)
    std::vector<std::string> unlisted; // in a part, not in the list (kept)
    std::vector<std::string> notes;    // parts cut short or empty
    std::size_t failed = 0;            // rows whose status is an error
};
survey_join_result survey_tables_join(const std::vector<std::string>& parts,
                                      const std::vector<std::string>& listed,
                                      const std::vector<std::string>& headers);

// The options a survey recorded for a table, one "name=value" a line, under the table's name.
struct survey_options_record {
    std::string table;
    std::string text;
};

// Where records of the shards of one survey differ, apart from the shard itself: one line per
// difference naming both tables, or "" when they agree.
std::string survey_records_differences(const std::vector<survey_options_record>& records);

// Whether a row's status (its last column but five) is an error.
bool survey_status_failed(const std::string& status);

} // namespace dorvane::lab
