// SPDX-License-Identifier: GPL-3.0-or-later
// The intensity file reader on arbitrary bytes: no crash, a count that matches the rows, and a
// refused file leaves the table as it was.
#include "data/intensity_file.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace dorvane;

namespace {

observed_table earlier_table() {
    observed_table table;
    for (int r = 0; r < intensity_rows; ++r) {
        table.intensity_data[r] = {-12345.0, 0.5 * r};
    }
    table.data_count = 7;
    return table;
}

bool same(const observed_table& a, const observed_table& b) {
    return a.data_count == b.data_count && a.intensity_data == b.intensity_data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/dorvane_file_fuzz_" + std::to_string(getpid());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static const observed_table before = earlier_table();
    static observed_table table;
    table = before;
    const read_result result = intensity_file_read(path, table);
    std::remove(path.c_str());
    if (!result.ok) {
        if (!same(table, before) || result.message.empty()) {
            std::abort();
        }
        return 0;
    }
    const int n = table.data_count;
    if (n < 0 || n > intensity_rows) {
        std::abort();
    }
    for (int r = 0; r < intensity_rows; ++r) {
        const auto& row = table.intensity_data[r];
        if (r < n) {
            // A valid row: a whole degree from 0 to 360 and a finite y.
            if (!(row[0] >= 0 && row[0] <= 360 && row[0] == std::floor(row[0])) ||
                !std::isfinite(row[1])) {
                std::abort();
            }
        } else if (row != before.intensity_data[r]) {
            std::abort(); // rows beyond the count keep what they held
        }
    }
    return 0;
}
