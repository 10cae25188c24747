// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/module1.h"

#include <string>
#include <vector>

namespace dorvane {

struct read_result {
    bool ok;
    std::string message; // why the file was refused; empty when ok
};

// One record of an intensity data file as written: phase in orbits, normalised intensity.
struct intensity_record {
    double phase;
    double intensity;
};

// Reads the records of the intensity data file at path, with the same checks and messages as
// intensity_file_read. A refused file leaves records untouched.
read_result intensity_records_read(const std::string& path, std::vector<intensity_record>& records);

// Reads the intensity data file at path (relative paths against the current directory) into
// table. A refused file leaves table untouched.
read_result intensity_file_read(const std::string& path, observed_table& table);

// The plot x of a phase in orbits: round to whole degrees, shift by -90, reduce into 0..360.
double phase_to_x(double phase);

} // namespace dorvane
