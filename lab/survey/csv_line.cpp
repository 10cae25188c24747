// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/survey/csv_line.h"

#include "lab/input_error.h"

#include <csv.h>

#include <memory>

namespace dorvane::lab {

namespace {

struct fields_state {
    std::vector<std::string> fields;
};

void on_field(void* data, std::size_t size, void* state) {
    static_cast<fields_state*>(state)->fields.emplace_back(static_cast<const char*>(data), size);
}

void on_row_end(int, void*) {}

} // namespace

std::vector<std::string> csv_line_fields(std::string_view line, const std::string& source) {
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        throw input_error("cannot start the CSV reader");
    }
    const std::unique_ptr<csv_parser, void (*)(csv_parser*)> guard(&parser, csv_free);
    fields_state state;
    if (csv_parse(&parser, line.data(), line.size(), on_field, on_row_end, &state) != line.size() ||
        csv_fini(&parser, on_field, on_row_end, &state) != 0) {
        throw input_error(source + ": " + csv_strerror(csv_error(&parser)) + ".");
    }
    return state.fields;
}

} // namespace dorvane::lab
