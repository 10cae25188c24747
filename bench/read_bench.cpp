// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a 10^6-row text table (time, flux, error; 15, 8 and 5 significant digits, as exports
// write them) from a file, and the same with a --where condition. Goal: at least 3x faster than
// numpy's loadtxt on the same file (bench/read_figures.sh prints both).
#include "lab/series/decimal_number.h"
#include "lab/series/time_series.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace dorvane;

namespace {

const std::string& table_path() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("dorvane_read_bench_" + std::to_string(::getpid()) + ".csv"))
                                  .string();
        std::FILE* out = std::fopen(p.c_str(), "w");
        std::fputs("time,flux,flux_err,flag\n", out);
        for (int i = 0; i < 1'000'000; ++i) {
            const double t = 2458000.123456 + i * 0.00138889;
            std::fprintf(out, "%.9f,%.7f,%.5f,%d\n", t, 1.0 - 0.01 * std::sin(i * 0.001),
                         0.0012 + 1e-6 * (i % 7), i % 50 == 0 ? 1 : 0);
        }
        std::fclose(out);
        std::atexit([] { std::filesystem::remove(table_path()); });
        return p;
    }();
    return path;
}

void read_table(benchmark::State& state) {
    const std::string& path = table_path();
    lab::series_options options;
    if (state.range(0) == 1) {
        options.where = {{"flag", "0"}};
    }
    options.threads = static_cast<unsigned>(state.range(1));
    for (auto _ : state) {
        const lab::time_series s = lab::time_series_read(path, options);
        benchmark::DoNotOptimize(s.time.data());
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
// The columns by name (0) or with --where flag=0 (1); on one thread or two. The CPU time is the
// whole process's.
BENCHMARK(read_table)
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ArgNames({"where", "threads"})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One number field at a time, as the reader parses them: std::from_chars (0) against the
// reader's parse (1), on the fields of the first 10^4 rows of the table above (in cache), so
// that the parse is timed alone. Items are fields.
void parse_fields(benchmark::State& state) {
    std::vector<std::string> fields;
    std::FILE* in = std::fopen(table_path().c_str(), "r");
    char line[256];
    std::fgets(line, sizeof line, in); // the header
    for (int i = 0; i < 10'000 && std::fgets(line, sizeof line, in) != nullptr; ++i) {
        std::string_view rest(line);
        for (int k = 0; k < 3; ++k) {
            const std::size_t comma = rest.find(',');
            fields.emplace_back(rest.substr(0, comma));
            rest.remove_prefix(comma + 1);
        }
    }
    std::fclose(in);
    const bool ours = state.range(0) == 1;
    for (auto _ : state) {
        double sum = 0.0;
        for (const std::string& f : fields) {
            double v = 0.0;
            if (ours) {
                lab::decimal_from_chars(f.data(), f.data() + f.size(), v);
            } else {
                std::from_chars(f.data(), f.data() + f.size(), v);
            }
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}
BENCHMARK(parse_fields)->ArgName("ours")->Arg(0)->Arg(1);

double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// A table given by DORVANE_READ_FILE (bench/read_figures.sh sets it), read with the default
// columns, on one thread or two, for the figures beside numpy's.
const bool file_registered = [] {
    const char* path = std::getenv("DORVANE_READ_FILE");
    if (path == nullptr) {
        return false;
    }
    benchmark::RegisterBenchmark("read_file",
                                 [file = std::string(path)](benchmark::State& state) {
                                     lab::series_options options;
                                     options.threads = static_cast<unsigned>(state.range(0));
                                     std::size_t rows = 0;
                                     double process = 0.0;
                                     double main = 0.0;
                                     for (auto _ : state) {
                                         const double p0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
                                         const double m0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
                                         const lab::time_series s =
                                             lab::time_series_read(file, options);
                                         main += cpu_ms(CLOCK_THREAD_CPUTIME_ID) - m0;
                                         process += cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - p0;
                                         rows = s.time.size();
                                         benchmark::DoNotOptimize(s.time.data());
                                     }
                                     // CPU per read of this thread and of the second one: on
                                     // two free CPUs the wall time is about the larger
                                     const auto n = static_cast<double>(state.iterations());
                                     state.counters["rows"] = static_cast<double>(rows);
                                     state.counters["main_ms"] = main / n;
                                     state.counters["second_ms"] = (process - main) / n;
                                 })
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(2)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
