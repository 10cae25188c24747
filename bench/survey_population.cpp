// SPDX-License-Identifier: GPL-3.0-or-later
// The survey benchmark's population and its score. Not a Google Benchmark: survey_bench.sh runs
// the survey on what `make` writes and hands the table to `score`.
//
//   survey_population make DIR COUNT [SEED]   series DIR/sNNNNN.csv, DIR/files.txt, DIR/truth.csv
//   survey_population score TRUTH.csv TABLE.csv
//
// Half of the series are satellite-like (13,000 points over 27 days, noise 0.5–3 mmag), half
// ground-like (nightly runs of 4–11 points over two seasons of 200 nights a year apart, noise
// 5–15 mmag), all from the fit's own model: period log-uniform in 0.5–10 d, radii 0.05–0.3,
// an inclination that gives eclipses (half of them partial), surface-brightness ratio 0.2–1,
// a tenth with a secondary too faint to show its eclipse and a tenth of twins.
#include "lab/fit/fit_params.h"
#include "lab/survey/csv_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dorvane::lab;

struct star {
    std::string file;
    bool satellite;
    std::string kind; // normal, faint (secondary eclipse invisible), twin
    double period;
    double epoch;
    param_values p;
    bool partial;
    double noise; // relative flux
};

star draw(std::mt19937_64& random, int k, int count) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    star s;
    char name[32];
    std::snprintf(name, sizeof name, "s%05d.csv", k);
    s.file = name;
    s.satellite = k < count / 2;
    s.period = 0.5 * std::pow(20.0, u(random));
    const double r1 = 0.05 + 0.25 * u(random);
    double r2 = 0.05 + 0.25 * u(random);
    double ratio = 0.2 + 0.8 * u(random); // star2's surface brightness over star1's
    s.kind = "normal";
    if (k % 10 == 3) {
        s.kind = "faint";
        ratio = 0.01;
    } else if (k % 10 == 7) {
        s.kind = "twin";
        r2 = r1;
        ratio = 1.0;
    }
    // impact parameter in separations: total (or annular) below |r1 - r2|, partial above
    const double inner = std::abs(r1 - r2);
    const double outer = 0.95 * (r1 + r2);
    s.partial = s.kind == "twin" || u(random) < 0.5;
    const double b = s.partial ? inner + (outer - inner) * u(random) : inner * u(random);
    const double inclination = std::acos(b) * 180.0 / std::numbers::pi;
    const double fraction = r1 * r1 / (r1 * r1 + ratio * r2 * r2);
    s.p = {r1, r2, fraction, inclination, 0.0, 1.0};
    const double mmag = s.satellite ? 0.5 + 2.5 * u(random) : 5.0 + 10.0 * u(random);
    s.noise = mmag * 1e-3 * std::log(10.0) / 2.5;
    s.epoch = 1000.0 + s.period * u(random);
    return s;
}

std::vector<double> times_of(const star& s, std::mt19937_64& random) {
    std::vector<double> t;
    if (s.satellite) {
        for (int i = 0; i < 13000; ++i) {
            t.push_back(1000.0 + 27.0 * i / 13000.0);
        }
        return t;
    }
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> run(4, 11);
    for (const double season : {0.0, 365.0}) {
        for (int night = 0; night < 200; ++night) {
            if (u(random) < 0.2) {
                continue; // clouds
            }
            const double start = 1000.0 + season + night + 0.1 + 0.2 * u(random);
            const int n = run(random);
            for (int i = 0; i < n; ++i) {
                t.push_back(start + i * 10.0 / 1440.0);
            }
        }
    }
    return t;
}

int make(const std::filesystem::path& dir, int count, unsigned seed) {
    std::filesystem::create_directories(dir);
    std::mt19937_64 random(seed);
    std::ofstream list(dir / "files.txt");
    std::ofstream truth(dir / "truth.csv");
    truth << "file,type,kind,eclipse,period,epoch,radius1,radius2,fraction,inclination\n";
    truth.precision(12);
    for (int k = 0; k < count; ++k) {
        const star s = draw(random, k, count);
        std::normal_distribution<double> gauss(0.0, s.noise);
        std::ofstream out(dir / s.file);
        out << "time,flux,err\n";
        char line[96];
        for (const double t : times_of(s, random)) {
            const double phase = (t - s.epoch) / s.period;
            const double flux = model_intensity(s.p, phase - std::floor(phase)) + gauss(random);
            std::snprintf(line, sizeof line, "%.6f,%.7f,%.7f\n", t, flux, s.noise);
            out << line;
        }
        list << s.file << '\n';
        truth << s.file << ',' << (s.satellite ? "satellite" : "ground") << ',' << s.kind << ','
              << (s.partial ? "partial" : "total") << ',' << s.period << ',' << s.epoch;
        for (int i = 0; i < 4; ++i) {
            truth << ',' << s.p[static_cast<std::size_t>(i)];
        }
        truth << '\n';
    }
    return 0;
}

std::vector<std::vector<std::string>> table_read(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        rows.push_back(csv_line_fields(line, path));
    }
    return rows;
}

struct tally {
    int series = 0;
    int period_right = 0;
    int values_right = 0;           // period right and every value within 3σ
    int values_or_alternatives = 0; // or, failing that, other solutions named
};

int score(const std::string& truth_path, const std::string& table_path) {
    const auto truth = table_read(truth_path);
    const auto table = table_read(table_path);
    std::map<std::string, std::size_t> column;
    for (std::size_t i = 0; i < table.front().size(); ++i) {
        column[table.front()[i]] = i;
    }
    std::map<std::string, const std::vector<std::string>*> rows;
    for (std::size_t i = 1; i < table.size(); ++i) {
        rows[table[i].front()] = &table[i];
    }
    const auto value = [](const std::string& text) {
        return text.empty() ? std::nan("") : std::stod(text);
    };
    std::map<std::string, tally> tallies; // by "type eclipse" and "all"
    std::map<std::string, int> misses;    // why a series was not right, by kind
    std::map<std::string, int> statuses;  // rows with each part of a status
    for (std::size_t i = 1; i < truth.size(); ++i) {
        const auto& t = truth[i];
        const auto found = rows.find(t[0]);
        const std::vector<std::string> keys = {"all", t[1] + " " + t[3], "kind " + t[2]};
        for (const auto& key : keys) {
            ++tallies[key].series;
        }
        if (found == rows.end()) {
            ++misses["no row"];
            continue;
        }
        const auto& row = *found->second;
        const std::string status = row[column["status"]];
        // the status by its parts, names of parameters left out
        for (std::size_t from = 0; from < status.size();) {
            const std::size_t to = std::min(status.find("; ", from), status.size());
            const std::string part = status.substr(from, to - from);
            ++statuses[part.substr(0, std::min(part.find(':'), part.size()))];
            from = to + 2;
        }
        const double period = value(row[column["period"]]);
        const double p_true = std::stod(t[4]);
        const bool alternatives = status.find("other periods") != std::string::npos;
        const bool fit_alternatives = status.find("alternatives:") != std::string::npos;
        const bool period_right =
            std::abs(period / p_true - 1.0) < 1e-4 ||
            (t[2] == "twin" && alternatives && std::abs(2.0 * period / p_true - 1.0) < 1e-4);
        if (!period_right) {
            const std::string why = status.starts_with("error") ? "error"
                                    : status == "no eclipse"    ? "no eclipse"
                                    : std::abs(2.0 * period / p_true - 1.0) < 1e-4
                                        ? (alternatives ? "period P/2, 2P named" : "period P/2")
                                    : std::abs(0.5 * period / p_true - 1.0) < 1e-4 ? "period 2P"
                                                                                   : "period other";
            ++misses[why];
        }
        bool values_right = period_right && std::abs(period / p_true - 1.0) < 1e-4;
        if (values_right) {
            for (int k = 0; k < 4; ++k) {
                const std::string name(param_names[static_cast<std::size_t>(k)]);
                const double v = value(row[column[name]]);
                const double sigma = value(row[column[name + "_sigma"]]);
                const double truth_value = std::stod(t[6 + static_cast<std::size_t>(k)]);
                if (!(std::abs(v - truth_value) <= 3.0 * sigma)) {
                    values_right = false;
                    ++misses[std::isnan(sigma) ? "value without sigma: " + name
                                               : "value beyond 3 sigma: " + name];
                }
            }
        }
        for (const auto& key : keys) {
            tally& a = tallies[key];
            a.period_right += period_right ? 1 : 0;
            a.values_right += values_right ? 1 : 0;
            // the table names only how many other solutions the fit kept, not their values:
            // counting each such row as holding the truth gives the most this run can score
            a.values_or_alternatives += values_right || (period_right && fit_alternatives) ? 1 : 0;
        }
    }
    std::printf("%-22s %6s %14s %20s %28s\n", "series", "count", "period right", "values within 3σ",
                "or other solutions named");
    for (const auto& [key, a] : tallies) {
        std::printf("%-22s %6d %8d %5.1f%% %14d %5.1f%% %20d %5.1f%%\n", key.c_str(), a.series,
                    a.period_right, 100.0 * a.period_right / a.series, a.values_right,
                    100.0 * a.values_right / a.series, a.values_or_alternatives,
                    100.0 * a.values_or_alternatives / a.series);
    }
    std::printf("\nmisses by kind (a series can miss several values):\n");
    for (const auto& [why, n] : misses) {
        std::printf("  %-36s %6d\n", why.c_str(), n);
    }
    std::printf("\nrows by status (a row can have several):\n");
    for (const auto& [part, n] : statuses) {
        std::printf("  %-36s %6d\n", part.c_str(), n);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "make") {
        return make(args[1], std::stoi(args[2]),
                    args.size() > 3 ? static_cast<unsigned>(std::stoul(args[3])) : 1u);
    }
    if (args.size() == 3 && args[0] == "score") {
        return score(args[1], args[2]);
    }
    std::cerr << "usage: survey_population make DIR COUNT [SEED] | score TRUTH.csv TABLE.csv\n";
    return 2;
}
