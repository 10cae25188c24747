// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/survey/survey_file.h"

#include "lab/fold/fold.h"
#include "lab/input_error.h"
#include "lab/phase/phase.h"
#include "lab/survey/survey_period.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>

namespace dorvane::lab {

namespace {

double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Adds the CPU time since the last call to one of the steps.
class step_clock {
public:
    void to(double& step) {
        const double now = thread_seconds();
        step += now - last_;
        last_ = now;
    }

private:
    double last_ = thread_seconds();
};

double epoch_given(const std::string& text) {
    double epoch = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, epoch);
    if (ec != std::errc{} || ptr != end || !std::isfinite(epoch)) {
        throw input_error("epoch '" + text + "' is neither a time nor auto");
    }
    return epoch;
}

void survey_steps(survey_outcome& out, const survey_settings& settings,
                  const survey_fit_options& fit, step_clock& clock) {
    series_options reading = settings.series;
    reading.threads = 1; // the survey runs one file a thread
    const time_series series = time_series_read(out.file, reading);
    clock.to(out.timing.read);

    if (settings.period) {
        out.period = *settings.period;
        if (settings.epoch.empty() || settings.epoch == "auto") {
            const primary_minimum minimum = primary_minimum_find(series, out.period);
            out.epoch = minimum.epoch;
            out.epoch_sigma = minimum.error;
        } else {
            out.epoch = epoch_given(settings.epoch);
        }
    } else {
        const period_result found =
            survey_period_find(series, settings.min_period, settings.max_period, fit);
        out.significance = found.significance;
        if (!found.found) {
            out.no_eclipse = true;
            clock.to(out.timing.search);
            return;
        }
        out.period = found.period;
        out.period_sigma = found.period_error;
        out.epoch = found.epoch;
        out.epoch_sigma = found.epoch_error;
        out.alternatives = survey_alternatives(found);
    }
    const folded_series folded = fold_series(series, out.period, out.epoch);
    clock.to(out.timing.search);

    observations data;
    data.phase = folded.phase;
    data.intensity = folded.intensity;
    data.sigma = folded.error;
    const fit_options options = fit(out.period);
    // the times only where the fit uses them: residuals permuted in time, a trend in time
    if (options.errors == error_method::residual_permutation || options.detrend >= 0) {
        data.time = series.time;
    }
    out.fit = light_curve_fit(data, options);
    clock.to(out.timing.fit);
}

} // namespace

survey_outcome survey_file(const std::string& file, const survey_settings& settings,
                           const survey_fit_options& fit) {
    survey_outcome out;
    out.file = file;
    step_clock clock;
    try {
        survey_steps(out, settings, fit, clock);
    } catch (const std::exception& e) {
        out.fit.reset();
        out.error = e.what();
        clock.to(out.timing.fit);
    }
    return out;
}

} // namespace dorvane::lab
