// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/batch.h"
#include "lab/fit/light_curve_fit.h"

#include <optional>
#include <string>

namespace dorvane::lab {

// What a time series adds to a fit: the fold it was fitted in.
struct fold_epoch {
    double period;
    double epoch;
};

// The fit as a person reads it: each value with its uncertainty or why it has none, the
// quality of the fit, and what to type into the windows' fields.
std::string fit_text(const std::string& file, const fit_result& fit,
                     const std::optional<fold_epoch>& fold);

// The same as one JSON object.
std::string fit_json(const std::string& file, const fit_result& fit,
                     const std::optional<fold_epoch>& fold);

// One CSV row per file of a batch, under this header. With harmonics K > 0 the coefficients
// a1, a1_sigma, b1, b1_sigma, ... aK, bK follow the parameters' columns (empty where not
// determined), so that the columns keep the order of the plain-number parameter list.
std::string batch_csv_header(int harmonics = 0);
std::string batch_csv_row(const batch_entry& entry, int harmonics = 0);

// The row with the status given, and the status batch_csv_row gives: "ok", "alternatives: N"
// (N other solutions fit almost as well) or "not converged", then "; not determined: NAMES" and
// "; at a bound: NAMES" where they apply, or "error: WHY".
std::string batch_csv_row(const batch_entry& entry, const std::string& status, int harmonics = 0);
std::string batch_status(const batch_entry& entry);

// The state of a fit in a few words: "ok" or "not converged", then what is not determined, at a
// bound, or not finite.
std::string fit_status(const fit_result& fit);

// Why a parameter has no uncertainty, in words; empty when it has one.
std::string param_reason(const fit_result& fit, param_index i);

} // namespace dorvane::lab
