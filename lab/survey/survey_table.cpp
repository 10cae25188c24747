// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/survey/survey_table.h"

#include "lab/input_error.h"
#include "lab/survey/csv_line.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace dorvane::lab {

namespace {

// The length of the file up to and with its last line end: what is left after cutting a last
// line that has none.
std::uintmax_t whole_lines_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw input_error("cannot read " + path);
    }
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    constexpr std::streamoff chunk = 4096;
    while (end > 0) {
        const std::streamoff from = std::max<std::streamoff>(0, end - chunk);
        std::string block(static_cast<std::size_t>(end - from), '\0');
        in.seekg(from);
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::size_t last = block.rfind('\n');
        if (last != std::string::npos) {
            return static_cast<std::uintmax_t>(from) + last + 1;
        }
        end = from;
    }
    return 0;
}

std::size_t status_column(const std::string& header, const std::string& source) {
    const std::vector<std::string> names = csv_line_fields(header, source);
    const auto it = std::find(names.begin(), names.end(), "status");
    if (it == names.end()) {
        throw input_error(source + ": the header has no status column");
    }
    return static_cast<std::size_t>(it - names.begin());
}

// Calls row(line, file, status) for each row of a table whose header is `header`.
template <typename Row>
void table_rows(std::istream& in, const std::string& source, const std::string& header, Row&& row) {
    const std::size_t status = status_column(header, source);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1) {
            if (line != header) {
                throw input_error(source +
                                  ": its header is not a survey table's of these "
                                  "columns:\n  " +
                                  line + "\ninstead of\n  " + header);
            }
            continue;
        }
        const std::vector<std::string> fields =
            csv_line_fields(line, source + ", line " + std::to_string(number));
        if (fields.empty()) {
            continue;
        }
        row(line, fields.front(), fields.size() > status ? fields[status] : std::string());
    }
}

} // namespace

bool survey_status_failed(const std::string& status) {
    return status.starts_with("error:");
}

survey_table_state survey_table_resume(const std::string& path, const std::string& header) {
    survey_table_state state;
    const std::uintmax_t size = std::filesystem::file_size(path);
    const std::uintmax_t whole = whole_lines_size(path);
    if (whole != size) {
        std::filesystem::resize_file(path, whole);
        state.cut_row_dropped = true;
    }
    std::ifstream in(path);
    if (!in) {
        throw input_error("cannot read " + path);
    }
    state.empty = whole == 0;
    table_rows(in, path, header,
               [&](const std::string&, const std::string& file, const std::string& status) {
                   state.done.insert(file);
                   state.failed += survey_status_failed(status) ? 1 : 0;
               });
    return state;
}

survey_join_result survey_tables_join(const std::vector<std::string>& parts,
                                      const std::vector<std::string>& listed,
                                      const std::vector<std::string>& headers) {
    survey_join_result out;
    std::unordered_map<std::string, int> seen; // rows per file
    std::string header;
    std::string header_part;
    // what a header says of the options the table was made with
    const auto layout = [&](const std::string& line) {
        const auto it = std::find(headers.begin(), headers.end(), line);
        return it == headers.end()
                   ? std::string("columns that are not a survey table's")
                   : "the columns of --harmonics " + std::to_string(it - headers.begin());
    };
    for (const std::string& part : parts) {
        std::ifstream in(part, std::ios::binary);
        if (!in) {
            throw input_error("cannot read " + part);
        }
        const std::uintmax_t whole = whole_lines_size(part);
        if (whole == 0) {
            out.notes.push_back(part + " has no rows, not even a header");
            continue;
        }
        if (whole != std::filesystem::file_size(part)) {
            out.notes.push_back(part + ": its last line was cut short and is left out");
        }
        std::string text(static_cast<std::size_t>(whole), '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        const std::string first = text.substr(0, text.find('\n'));
        if (header_part.empty()) {
            if (std::find(headers.begin(), headers.end(), first) == headers.end()) {
                throw input_error(part + ": its header is not a survey table's:\n  " + first);
            }
            header = first;
            header_part = part;
        } else if (first != header) {
            throw input_error(part + " has " + layout(first) + ", " + header_part + " " +
                              layout(header) +
                              ": the shards of one survey are made with the same options");
        }
        out.text += out.text.empty() ? header + "\n" : "";
        std::istringstream lines(text);
        table_rows(
            lines, part, header,
            [&](const std::string& line, const std::string& file, const std::string& status) {
                if (++seen[file] == 1) {
                    out.text += line + "\n";
                    out.failed += survey_status_failed(status) ? 1 : 0;
                } else if (seen[file] == 2) {
                    out.doubled.push_back(file);
                }
            });
    }
    if (out.text.empty()) {
        // no part to take the columns from: the plain ones
        out.text = headers.front() + "\n";
    }
    std::unordered_set<std::string> in_list;
    for (const std::string& file : listed) {
        if (!in_list.insert(file).second) {
            continue;
        }
        if (!seen.contains(file)) {
            out.missing.push_back(file);
        }
    }
    for (const auto& [file, count] : seen) {
        if (!in_list.contains(file)) {
            out.unlisted.push_back(file);
        }
    }
    std::sort(out.unlisted.begin(), out.unlisted.end());
    return out;
}

std::string survey_records_differences(const std::vector<survey_options_record>& records) {
    // each record's lines but the shard's
    const auto lines_of = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("shard=")) {
                out.push_back(line);
            }
        }
        return out;
    };
    std::string differences;
    if (records.empty()) {
        return differences;
    }
    const std::vector<std::string> first = lines_of(records.front().text);
    for (std::size_t k = 1; k < records.size(); ++k) {
        const std::vector<std::string> other = lines_of(records[k].text);
        for (std::size_t i = 0; i < std::max(first.size(), other.size()); ++i) {
            const std::string a = i < first.size() ? first[i] : "(nothing)";
            const std::string b = i < other.size() ? other[i] : "(nothing)";
            if (a != b) {
                differences += "\n  " + records.front().table + " was made with " + a + ", " +
                               records[k].table + " with " + b;
            }
        }
    }
    return differences;
}

} // namespace dorvane::lab
