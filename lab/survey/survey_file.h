// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/light_curve_fit.h"
#include "lab/survey/survey_list.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace dorvane::lab {

// CPU seconds the calling thread spent on each step of one file.
struct survey_timing {
    double read = 0.0;
    double search = 0.0;
    double fit = 0.0;
};

// What the survey found for one file. Without a fit, error says why (the file could not be read
// or fitted), or no_eclipse is set (the series shows no periodic eclipse, so there is nothing to
// fit). Values that do not apply are NaN.
struct survey_outcome {
    std::string file;
    std::optional<fit_result> fit;
    std::string error;
    bool no_eclipse = false;
    int alternatives = 0; // other periods the search could not tell from the one used
    double period = std::numeric_limits<double>::quiet_NaN();
    double period_sigma = std::numeric_limits<double>::quiet_NaN();
    double epoch = std::numeric_limits<double>::quiet_NaN();
    double epoch_sigma = std::numeric_limits<double>::quiet_NaN();
    double significance = std::numeric_limits<double>::quiet_NaN(); // of the searched period
    survey_timing timing;
};

// The fit's options for a star of the given period (an exposure time is a share of the orbit).
using survey_fit_options = std::function<fit_options(double period)>;

// One file through the whole way on the calling thread alone: read, find the period (or take
// the given one), fold, fit. Never throws for a bad file: its outcome says what went wrong. The
// outcome depends on nothing but the file and the settings, whatever else runs beside it.
survey_outcome survey_file(const std::string& file, const survey_settings& settings,
                           const survey_fit_options& fit);

} // namespace dorvane::lab
