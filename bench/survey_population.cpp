// SPDX-License-Identifier: GPL-3.0-or-later
// The survey benchmark's population and its score. Not a Google Benchmark: survey_bench.sh runs
// the survey on what `make` writes and hands the table to `score`.
//
//   survey_population make DIR COUNT [SEED]   series DIR/sNNNNN.csv, DIR/files.txt, DIR/truth.csv
//   survey_population score TRUTH.csv TABLE.csv
//   survey_population diagnose DIR [FIRST [COUNT]]   why the values miss, series by series
//
// The truth is compared as the fit names the stars: star1 is the one eclipsed at the fitted
// epoch (the deeper eclipse, for the survey), which for near-equal eclipses may be the truth's
// star2.
//
// Half of the series are satellite-like (13,000 points over 27 days, noise 0.5–3 mmag), half
// ground-like (nightly runs of 4–11 points over two seasons of 200 nights a year apart, noise
// 5–15 mmag), all from the fit's own model: period log-uniform in 0.5–10 d, radii 0.05–0.3,
// an inclination that gives eclipses (half of them partial), surface-brightness ratio 0.2–1,
// a tenth with a secondary too faint to show its eclipse and a tenth of twins.
#include "lab/fit/fit_params.h"
#include "lab/fit/light_curve_fit.h"
#include "lab/fold/fold.h"
#include "lab/survey/csv_line.h"
#include "lab/survey/survey_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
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

// The truth in the fit's naming: star1 is the star eclipsed at the fitted epoch. When the
// fit's phase 0 lies half an orbit from the truth's, the stars trade names.
struct named_truth {
    param_values p{};
    bool swapped = false;
};

named_truth truth_as_fitted(const std::vector<std::string>& t, double period, double epoch,
                            double shift) {
    named_truth out;
    const double p_true = std::stod(t[4]);
    const double e_true = std::stod(t[5]);
    const double fitted = epoch + shift * period; // where the fit puts star1's eclipse
    double offset = (fitted - e_true) / p_true;
    offset -= std::round(offset);
    out.swapped = std::abs(offset) > 0.25;
    const double r1 = std::stod(t[6]);
    const double r2 = std::stod(t[7]);
    const double fraction = std::stod(t[8]);
    out.p = {out.swapped ? r2 : r1,
             out.swapped ? r1 : r2,
             out.swapped ? 1.0 - fraction : fraction,
             std::stod(t[9]),
             0.0,
             1.0};
    // the shift that puts the true eclipse of the fit's star1 at the data's phase
    double s = (e_true - epoch) / period + (out.swapped ? 0.5 : 0.0);
    s -= std::round(s);
    out.p[p_shift] = s;
    return out;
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
            // star1 is the star the fit puts at phase 0
            const named_truth named = truth_as_fitted(t, period, value(row[column["epoch"]]),
                                                      value(row[column["shift"]]));
            for (int k = 0; k < 4; ++k) {
                const std::string name(param_names[static_cast<std::size_t>(k)]);
                const double v = value(row[column[name]]);
                const double sigma = value(row[column[name + "_sigma"]]);
                const double truth_value = named.p[static_cast<std::size_t>(k)];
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
            // (`diagnose` looks at the alternatives' values)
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

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Why the fit's values miss the truth, series by series: the survey's own steps on each file,
// then a fit from the truth and one with the truth held, to tell a wrong minimum from a σ too
// small for the χ² surface and from data that reject the truth.
// The fold the survey fitted, as the fit takes it.
observations survey_fold(const std::string& path, double period, double epoch) {
    folded_series folded = fold_series(time_series_read(path, {}), period, epoch);
    observations data;
    data.phase = std::move(folded.phase);
    data.intensity = std::move(folded.intensity);
    data.sigma = std::move(folded.error);
    return data;
}

int diagnose(const std::string& dir, std::size_t first, std::size_t count) {
    const auto truth = table_read(dir + "/truth.csv");
    std::map<std::string, std::map<std::string, int>> table; // class → group → series
    std::map<std::string, std::array<int, 3>> shares;        // group → within 1σ, 3σ, values
    std::map<std::string, double> fit_seconds;               // by type: the fits' CPU time
    for (std::size_t i = 1 + first; i < truth.size() && i - 1 - first < count; ++i) {
        const auto& t = truth[i];
        const std::string group = t[1] + " " + t[3];
        survey_settings settings;
        settings.min_period = 0.5;
        settings.max_period = 10.0;
        const survey_outcome out =
            survey_file(dir + "/" + t[0], settings, [](double) { return fit_options{}; });
        const double p_true = std::stod(t[4]);
        std::string why;
        std::string detail;
        if (!out.fit) {
            why = out.no_eclipse ? "no eclipse" : "error";
        } else if (!(std::abs(out.period / p_true - 1.0) < 1e-4)) {
            why = "period wrong";
        } else {
            const fit_result& fit = *out.fit;
            const named_truth named =
                truth_as_fitted(t, out.period, out.epoch, fit.values[p_shift]);
            const auto misses = [&](const std::array<param_result, param_count>& params,
                                    bool count_shares) {
                std::string bad;
                for (int k = 0; k < 4; ++k) {
                    const param_result& r = params[static_cast<std::size_t>(k)];
                    const double off = std::abs(r.value - named.p[static_cast<std::size_t>(k)]);
                    if (count_shares && r.status == param_status::fitted) {
                        auto& s = shares[group];
                        s[0] += off <= r.sigma ? 1 : 0;
                        s[1] += off <= 3.0 * r.sigma ? 1 : 0;
                        s[2] += 1;
                    }
                    if (r.status == param_status::at_bound) {
                        bad += " bound:" + std::string(param_names[k]);
                    } else if (r.status != param_status::fitted) {
                        bad += " undetermined:" + std::string(param_names[k]);
                    } else if (!(off <= 3.0 * r.sigma)) {
                        char text[96];
                        std::snprintf(text, sizeof text, " %s:%.1fσ", param_names[k].data(),
                                      off / r.sigma);
                        bad += text;
                    }
                }
                return bad;
            };
            const std::string bad = misses(fit.params, true);
            bool alternative = false;
            for (const fit_alternative& a : fit.alternatives) {
                alternative = alternative || misses(a.params, false).empty();
            }
            if (bad.empty()) {
                why = "right";
            } else if (alternative) {
                why = "right in an alternative";
            } else {
                // the data of the survey's fold, fitted from the truth and with it held
                const observations data = survey_fold(dir + "/" + t[0], out.period, out.epoch);
                fit_options from;
                from.global_stage = false;
                param_values start = param_defaults(limb_law::uniform);
                std::copy(named.p.begin(), named.p.begin() + 5, start.begin());
                start[p_scale] = fit.values[p_scale];
                from.start = start;
                const fit_result local = light_curve_fit(data, from);
                fit_options held = from;
                for (int k = 0; k < 4; ++k) {
                    held.fixed[static_cast<std::size_t>(k)] = named.p[static_cast<std::size_t>(k)];
                }
                const fit_result at_truth = light_curve_fit(data, held);
                const double dof = static_cast<double>(fit.points - 6);
                const double local_delta = (local.chi2_per_dof - fit.chi2_per_dof) * dof;
                const double truth_delta =
                    at_truth.chi2_per_dof * (dof + 4) - fit.chi2_per_dof * dof;
                char text[160];
                std::snprintf(text, sizeof text, " Δχ²(from truth) %.1f, Δχ²(truth held) %.1f",
                              local_delta, truth_delta);
                detail = text;
                const bool bounded = bad.find("bound:") != std::string::npos;
                const bool undetermined = bad.find("undetermined:") != std::string::npos;
                bool same = true;
                for (int k = 0; k < 4; ++k) {
                    const auto u = static_cast<std::size_t>(k);
                    same = same && std::abs(local.values[u] - fit.values[u]) <=
                                       0.01 * (k == p_inclination ? 100.0 : 1.0);
                }
                why = local_delta < -1.0           ? "wrong minimum"
                      : !same && local_delta < 9.0 ? "other minimum within 9, unnamed"
                      : bounded                    ? "at a bound"
                      : undetermined               ? "sigma not determined"
                      : truth_delta < 9.0          ? "sigma too small (truth not rejected)"
                                                   : "truth rejected by the data";
            }
            detail = bad + detail + (named.swapped ? " (named swapped)" : "") +
                     (fit.alternatives.empty()
                          ? ""
                          : " alternatives " + std::to_string(fit.alternatives.size()));
        }
        if (out.fit) {
            // the fit of the same fold with the uncertainties from the covariance alone, and as
            // the survey does it, for the cost of the walks along the χ² surface
            const observations data = survey_fold(dir + "/" + t[0], out.period, out.epoch);
            for (const bool profile : {false, true}) {
                fit_options options;
                options.profile = profile;
                const double start = thread_seconds();
                light_curve_fit(data, options);
                fit_seconds[t[1] + (profile ? " walked" : " covariance")] +=
                    thread_seconds() - start;
            }
        }
        ++table[why][group];
        ++table[why]["all"];
        fit_seconds[t[1]] += out.timing.fit;
        if (why != "right") {
            std::printf("%s %-10s %-8s %-7s P %.3f: %s%s\n", t[0].c_str(), t[1].c_str(),
                        t[2].c_str(), t[3].c_str(), p_true, why.c_str(), detail.c_str());
        }
    }
    const std::vector<std::string> groups = {"satellite partial", "satellite total",
                                             "ground partial", "ground total", "all"};
    std::printf("\n%-40s", "class");
    for (const auto& g : groups) {
        std::printf(" %18s", g.c_str());
    }
    std::printf("\n");
    for (const auto& [why, by] : table) {
        std::printf("%-40s", why.c_str());
        for (const auto& g : groups) {
            const auto found = by.find(g);
            std::printf(" %18d", found == by.end() ? 0 : found->second);
        }
        std::printf("\n");
    }
    // the goal's measure: every value within 3σ of the truth, or an alternative the fit
    // reports holding it (which the survey's table, naming only their count, cannot show)
    std::printf("%-40s", "values within 3σ, alternatives counted");
    for (const auto& g : groups) {
        int held = 0;
        int series = 0;
        for (const auto& [why, by] : table) {
            const auto found = by.find(g);
            const int n = found == by.end() ? 0 : found->second;
            series += n;
            held += why == "right" || why == "right in an alternative" ? n : 0;
        }
        char text[40];
        std::snprintf(text, sizeof text, "%d (%.1f%%)", held,
                      series > 0 ? 100.0 * held / series : 0.0);
        std::printf(" %18s", text);
    }
    std::printf("\n");
    std::printf("\nfitted values of the right periods within 1σ and 3σ of the truth:\n");
    for (const auto& [g, s] : shares) {
        std::printf("  %-20s %5d values: %5.1f%% within 1σ, %5.1f%% within 3σ\n", g.c_str(), s[2],
                    100.0 * s[0] / s[2], 100.0 * s[1] / s[2]);
    }
    for (const auto& [type, seconds] : fit_seconds) {
        std::printf("  fitting %-10s %.3f s CPU\n", type.c_str(), seconds);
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
    if (args.size() >= 2 && args[0] == "diagnose") {
        return diagnose(args[1], args.size() > 2 ? std::stoul(args[2]) : 0,
                        args.size() > 3 ? std::stoul(args[3]) : SIZE_MAX);
    }
    if (args.size() == 3 && args[0] == "score") {
        return score(args[1], args[2]);
    }
    std::cerr << "usage: survey_population make DIR COUNT [SEED] | score TRUTH.csv TABLE.csv | "
                 "diagnose DIR [FIRST [COUNT]]\n";
    return 2;
}
