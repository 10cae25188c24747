// SPDX-License-Identifier: GPL-3.0-or-later
// The fit's report as text, JSON and batch CSV for fits that are not clean: infinities, tiny and
// huge uncertainties, messages quoting binary bytes.
#include "lab/cli/fit_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace dorvane::lab {
namespace {

fit_result clean_fit() {
    fit_result fit;
    fit.values = {0.15, 0.25, 0.7, 86.0, 0.003, 1.0};
    for (int i = 0; i < param_count; ++i) {
        fit.params[i] = {fit.values[i], 0.001, param_status::fitted};
    }
    fit.points = 1001;
    fit.free_parameters = 6;
    fit.chi2_per_dof = 1.02;
    fit.rms = 0.002;
    fit.converged = true;
    return fit;
}

// Every number JSON allows, and no bare word other than true, false and null.
void expect_json_numbers(const std::string& json) {
    const std::string bare = std::regex_replace(json, std::regex(R"("([^"\\]|\\.)*")"), "\"\"");
    for (const char* word : {"inf", "nan", "INF", "NAN"}) {
        EXPECT_EQ(bare.find(word), std::string::npos) << json;
    }
}

TEST(FitReport, NonFiniteFiguresAreNullInJsonAndEmptyInCsv) {
    fit_result fit = clean_fit();
    fit.chi2_per_dof = INFINITY;
    fit.rms = NAN;
    fit.params[p_scale] = {1.0, INFINITY, param_status::too_uncertain};
    const std::string json = fit_json("a.txt", fit, fold_epoch{2.0, INFINITY});
    expect_json_numbers(json);
    EXPECT_NE(json.find("\"chi2_per_dof\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"rms\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"status\": \"ok; not determined: scale; chi2/dof or RMS not finite\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("its uncertainty is not a finite number"), std::string::npos) << json;

    const std::string row = batch_csv_row(batch_entry{"a.txt", fit, {}});
    EXPECT_EQ(row.find("inf"), std::string::npos) << row;
    EXPECT_EQ(row.find("nan"), std::string::npos) << row;
    EXPECT_NE(row.find(",,,1001,"), std::string::npos) << row;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// The harmonics' columns follow the parameters' without moving them, under names that match
// their values: a coefficient without an uncertainty is written bare, one not determined is
// empty, and a file that could not be fitted still fills every column.
TEST(FitReport, HarmonicCoefficientsInTheBatchCsv) {
    fit_result fit = clean_fit();
    fit.harmonic = {{0.003, 0.0001, param_status::fitted},
                    {-0.002, 0.0, param_status::fixed},
                    {0.5, 0.0, param_status::inseparable},
                    {0.25, 0.01, param_status::fitted}};
    const std::vector<std::string> plain = fields(batch_csv_header());
    const std::vector<std::string> header = fields(batch_csv_header(2));
    ASSERT_EQ(header.size(), plain.size() + 8);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end() - 4, header.begin()));
    const std::vector<std::string> row = fields(batch_csv_row(batch_entry{"a.txt", fit, {}}, 2));
    ASSERT_EQ(row.size(), header.size());
    const auto at = [&](const std::string& name) {
        return row[static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                            header.begin())];
    };
    const std::vector<std::pair<std::string, std::string>> want = {
        {"l3", "0"},          {"a1", "0.003"},   {"a1_sigma", "0.0001"}, {"b1", "-0.002"},
        {"b1_sigma", ""},     {"a2", ""},        {"a2_sigma", ""},       {"b2", "0.25"},
        {"b2_sigma", "0.01"}, {"points", "1001"}};
    for (const auto& [name, value] : want) {
        EXPECT_EQ(at(name), value) << name;
    }
    const std::string failed = batch_csv_row(batch_entry{"b.txt", std::nullopt, "unreadable"}, 2);
    EXPECT_EQ(fields(failed).size(), header.size()) << failed;
}

// An error quoting a binary file, and a file name with a control character, become printable
// UTF-8; valid UTF-8 stays.
TEST(FitReport, BinaryBytesInAFieldAreReplaced) {
    const batch_entry entry{"d\xC3\xA9j\xC3\xA0\x01.bin", std::nullopt,
                            "line 1: '\x7F\x45LF\x02\x01\xFF\xC3' is not a number"};
    const std::string row = batch_csv_row(entry);
    EXPECT_EQ(row.rfind("d\xC3\xA9j\xC3\xA0?.bin,", 0), 0u) << row;
    EXPECT_NE(row.find("error: line 1: '?ELF?"
                       "?"
                       "?"
                       "?' is not a number"),
              std::string::npos)
        << row;
    const std::string json = fit_json("\xFF.txt", clean_fit(), std::nullopt);
    EXPECT_NE(json.find("\"file\": \"\xEF\xBF\xBD.txt\""), std::string::npos) << json;
}

// "± σ" is never cut off: tiny and huge uncertainties switch to powers of ten.
TEST(FitReport, ValueAndUncertaintyAreWrittenWhole) {
    struct row {
        double value, sigma;
        const char* shown;
    };
    for (const row r :
         {row{0.15, 0.0012, "0.1500 ± 0.0012"}, row{1.5, 3e-20, "1.500000000000000e+00 ± 3.0e-20"},
          row{0.15, 1e-300, "1.500000000000000e-01 ± 1.0e-300"},
          row{3e200, 2e199, "3.00e+200 ± 2.0e+199"}, row{1234.5, 250, "1234 ± 250"}}) {
        fit_result fit = clean_fit();
        fit.params[p_scale] = {r.value, r.sigma, param_status::fitted};
        const std::string text = fit_text("a.txt", fit, std::nullopt);
        EXPECT_NE(text.find(std::string("scale       ") + r.shown + "  "), std::string::npos)
            << text;
    }
}

} // namespace
} // namespace dorvane::lab
