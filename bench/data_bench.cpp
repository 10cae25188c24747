// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intensity_file.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A full table's worth of records: one phase and intensity per line, as an observer writes them.
std::string write_full_file() {
    const auto path = std::filesystem::temp_directory_path() / "dorvane_bench_1001.txt";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < dorvane::intensity_rows; ++i) {
        out << i / 1000.0 << ',' << 1.0 - 0.4 * (i % 50) / 50.0 << '\n';
    }
    return path.string();
}

void BM_intensity_file_read_1001(benchmark::State& state) {
    static const std::string path = write_full_file();
    dorvane::observed_table table;
    for (auto _ : state) {
        const dorvane::read_result result = dorvane::intensity_file_read(path, table);
        if (!result.ok) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_intensity_file_read_1001)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

} // namespace
