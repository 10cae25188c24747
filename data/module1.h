// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace dorvane {

inline constexpr int intensity_rows = 1001;

// Observed points in plot coordinates: column 0 the x in whole degrees 0..360, column 1 the y.
// Rows 0..data_count-1 are valid; the rest hold nothing of meaning.
struct observed_table {
    std::array<std::array<double, 2>, intensity_rows> intensity_data{};
    std::int16_t data_count = 0;
};

// The program's one table, shared by the reader, the chooser and the plot for the whole run.
extern observed_table Module1;

} // namespace dorvane
