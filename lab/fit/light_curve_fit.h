// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/eclipse_model.h"
#include "lab/fit/fit_params.h"
#include "lab/fit/observations.h"
#include "lab/fit/trend.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace dorvane::lab {

enum class loss_kind { none, huber, cauchy };

// Where the stated uncertainties come from: the covariance at the solution, the scatter of
// refits of synthetic data drawn from the best fit and the noise, or the scatter of refits of
// the best fit plus its own residuals shifted cyclically in time order (which keeps noise that
// is correlated in time, such as a star's slow wander, correlated).
enum class error_method { covariance, monte_carlo, residual_permutation };

// Quantities a prior may bear on besides the parameters, and that the report derives.
enum derived_index : int {
    d_sum,         // radius1 + radius2
    d_k,           // radius2 / radius1
    d_surface,     // J: star2's central surface brightness over star1's
    d_light_ratio, // L2 / L1, the whole disks' light in the band of the data
    derived_count
};
inline constexpr std::array<std::string_view, derived_count> derived_names = {"sum", "k", "J",
                                                                              "light_ratio"};

// Where the derived quantities follow the parameters in a prior's target.
inline constexpr int derived_base = param_count;

// A Gaussian prior on a parameter (index below param_count) or on a derived quantity
// (derived_base + its derived_index): χ² grows by ((q − value) / sigma)².
struct prior {
    int target = 0;
    double value = 0.0;
    double sigma = 1.0;
};

// Reads NAME=VALUE:SIGMA; throws input_error naming what is wrong (σ must be above 0; J is
// derived only).
prior prior_parse(const std::string& text);

struct fit_options {
    // where the local solve starts when the global stage is off; one more start for it when on
    std::optional<param_values> start;
    // parameters held at a value
    std::array<std::optional<double>, param_count> fixed{};
    // parameters held by default (limb darkening, eccentricity, third light) that are fitted
    std::array<bool, param_count> freed{};
    model_setup model;
    // the degree of a polynomial in time per stretch of the series that multiplies the model
    // (trend.h); below 0 none. Needs each point's time.
    int detrend = -1;
    // the trend's stretches; empty: found from the data's times (trend_stretches)
    std::vector<trend_stretch> trend_stretches;
    std::vector<prior> priors;
    error_method errors = error_method::covariance;
    int monte_carlo_draws = 50; // refits of monte_carlo, and shifts of residual_permutation
    unsigned threads = 0;       // for those refits; 0: one per core
    loss_kind loss = loss_kind::none;
    double loss_scale = 1.0; // residual size where the robust loss turns, in intensity units
    bool global_stage = true;
    // uncertainties from the χ² surface where its valley bends away from the covariance's
    // paraboloid (partial eclipses, an edge-on orbit)
    bool profile = true;
};

enum class param_status {
    fitted,        // value and 1σ uncertainty
    fixed,         // held by the caller
    at_bound,      // ended at the edge of its range: the uncertainty would mean nothing
    unconstrained, // the model does not change with it at any data point
    inseparable,   // the data cannot tell it apart from other parameters (singular covariance)
    too_uncertain, // its uncertainty spans more than its whole range
    no_eclipse,    // the data show no eclipse, which alone fixes the geometry
};

struct param_result {
    double value = 0.0;
    double sigma = 0.0; // meaningful for fitted only
    param_status status = param_status::fitted;
};

// Whether the windows' model (uniform disks, circular orbit, no third light, exposures or
// harmonics) is the whole model of a fit with these options.
bool plain_model(const fit_options& options);

// Whether a parameter is held in a fit with these options, and at what value.
bool param_held(const fit_options& options, int i);
double param_held_value(const fit_options& options, int i);

// A derived quantity with its uncertainty propagated through the covariance (sigma 0 when the
// covariance has none to give).
struct derived_result {
    double value = 0.0;
    double sigma = 0.0;
};

// The fitted trend in time: its degree (below 0: none), the stretches and the coefficients
// c_{s,k} at s·(degree + 1) + k as trend_value reads them, c_{0,0} held at 1.
struct trend_result {
    int degree = -1;
    std::vector<trend_stretch> stretches;
    std::vector<param_result> coefficients;
};

// The trend's factor at a time: 1 without one.
double trend_at(const trend_result& trend, double time);

// Solutions whose χ² lies less than this above the best are reported beside it: a difference of
// 9 is what a 3σ shift of one parameter costs, so the data cannot reject them.
inline constexpr double alternative_delta_chi2 = 9.0;

// Another local minimum that fits almost as well as the best one.
struct fit_alternative {
    param_values values{};
    std::array<param_result, param_count> params{};
    double delta_chi2 = 0.0; // above the best, in the units of its errors (or of its scatter)
};

struct fit_result {
    param_values values{};
    std::array<param_result, param_count> params{};
    model_setup model;
    std::vector<param_result> harmonic; // a_1, b_1, a_2, b_2, ...
    trend_result trend;
    std::array<derived_result, derived_count> derived{};
    double prior_chi2 = 0.0;                        // what the priors add to χ²
    error_method errors = error_method::covariance; // what gave the uncertainties
    // The runs test on the residuals' signs in phase order, (runs − expected) / σ, the lower of
    // all points' and the eclipses' alone. Far below 0 the residuals are structured, and the
    // model misses something.
    double runs_z = 0.0;
    // when runs_z is far below chance, what the model may be missing, in one line
    std::string structure_warning;
    std::size_t points = 0;
    std::size_t eclipse_points = 0; // points where the fitted model shows an eclipse
    int free_parameters = 0;
    double chi2_per_dof = 0.0; // with unit weights when the data carry no errors
    double rms = 0.0;          // of the residuals, intensity units
    // how much better the model fits than a constant, in units of the points' variance; the
    // data show an eclipse when it is large
    double eclipse_significance = 0.0;
    bool weighted = false;
    bool converged = false;
    std::string solver_report; // the solver's one-line reason to stop
    // other solutions within alternative_delta_chi2 of the best, best first (partial eclipses
    // often leave two: the ratio of the radii trades against the surface-brightness ratio)
    std::vector<fit_alternative> alternatives;

    // true when every parameter has a value that means something: fitted with an uncertainty,
    // held, or at the edge of its range
    bool all_determined() const;
};

// Why the fixed values cannot be held together, or "" when they can: two fixed radii must sum
// below 1, and one fixed radius must leave the fitted one room below 1 − it.
std::string fixed_values_problem(const std::array<std::optional<double>, param_count>& fixed);

// The global stage: promising starts for the local solve, best first, found on a coarse grid of
// radii and inclination where the luminosity fraction and the scale (which enter linearly) are
// solved for exactly at every node. The starts are the grid's distinct valleys (at most keep),
// so that every minimum the grid sees gets a local solve of its own; with more than one kept,
// also the best node of each kind of eclipse geometry no valley has.
std::vector<param_values> global_starts(const observations& data, const fit_options& options,
                                        std::size_t keep);

// Fits the model to data: the global stage (unless off), local solves with bounds, and the
// uncertainties from the covariance. Throws input_error when the data cannot be fitted at all
// (too few points, a point observations_problem refuses, fixed values that cannot be held
// together, or a solver that fails: its result is then no fit).
fit_result light_curve_fit(const observations& data, const fit_options& options);

struct time_binned;

// The same for points binned in time: solved on the bins, with the statistics (points, χ², RMS,
// the scale of the uncertainties) of the points they hold.
fit_result light_curve_fit(const time_binned& binned, const fit_options& options);

} // namespace dorvane::lab
