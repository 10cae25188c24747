// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dorvane::lab {

// Observed points to fit: phase in orbits, intensity, and the 1σ error of each intensity when
// the data carry one (sigma empty otherwise: every point then weighs the same). A folded time
// series keeps each point's time too, for uncertainties from the residuals' order in time
// (time empty for an intensity data file, which has none).
struct observations {
    std::vector<double> phase;
    std::vector<double> intensity;
    std::vector<double> sigma;
    std::vector<double> time;

    std::size_t size() const { return phase.size(); }
    bool weighted() const { return !sigma.empty(); }
};

// A point the fit cannot use, and why.
struct point_problem {
    std::size_t index;
    std::string reason;
};

// The first point whose phase or intensity is not finite, or whose error cannot weigh it: not
// a finite number above 0, or so far below the intensities' typical level (1e-10 of their
// median size) that no measurement is that exact and its weight would swamp every other point
// (and overflow when squared). Nothing when every point is usable.
std::optional<point_problem> observations_problem(const observations& data);

// The records of an intensity data file as the windows read it (at most 1001); throws
// input_error with the windows' reader's message.
observations observations_from_intensity_file(const std::string& path);

// The records of an intensity data file of any length: the same records and refusals as the
// windows' reader, without its 1001-record limit, which is the windows' table's and not the
// fit's. Throws input_error naming the file and the line.
observations observations_from_intensity_table(const std::string& path);

} // namespace dorvane::lab
