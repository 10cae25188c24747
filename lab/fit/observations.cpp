// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/observations.h"

#include "data/intensity_file.h"
#include "lab/input_error.h"

namespace dorvane::lab {

observations observations_from_intensity_file(const std::string& path) {
    std::vector<intensity_record> records;
    if (const read_result result = intensity_records_read(path, records); !result.ok) {
        throw input_error(result.message);
    }
    observations out;
    out.phase.reserve(records.size());
    out.intensity.reserve(records.size());
    for (const intensity_record& r : records) {
        out.phase.push_back(r.phase);
        out.intensity.push_back(r.intensity);
    }
    return out;
}

} // namespace dorvane::lab
