// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/row_sink.h"

#include <string_view>

namespace dorvane::lab {

// Takes the rows of a run of whole lines (each ending in "\n", the last one may not) into sink,
// skipping comment and blank lines; the first line is number first_line. The fields are split
// at separator, or at runs of blanks when it is 0; with a separator the lines hold no quote.
// Stops at the first refused row (sink.refused()). Returns the number of the last line taken.
long line_rows_take(std::string_view text, char separator, row_sink& sink, long first_line);

// Whether a line holds no row: a comment ('#' or ';' after blanks) or blanks only.
bool line_holds_no_row(std::string_view line);

} // namespace dorvane::lab
