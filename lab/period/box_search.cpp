// SPDX-License-Identifier: GPL-3.0-or-later
// Box least squares: at each trial period the series is folded into phase bins, and the box of
// a few bins' width that holds the most significant dip gives the score.
#include "lab/input_error.h"
#include "lab/period/period_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <span>
#include <sstream>
#include <thread>

namespace dorvane::lab {

namespace {

// Box widths in phase bins; the narrowest eclipse expected at a trial period spans the first.
constexpr std::array<int, 6> box_widths = {4, 6, 8, 12, 16, 24};
// A coarse look's: every other one, each within half its width of one of those.
constexpr std::array<int, 3> coarse_widths = {4, 8, 16};

// Copies of the bin sums: time-ordered points fall into the same bin one after another, and
// rotating over copies keeps the additions from waiting on each other.
constexpr int bin_copies = 4;

// Times as whole multiples of 2^-24 of their unit (about 5 ms for days) from the first time,
// so that a phase is one wrapping integer product (below).
constexpr double time_quantum = 1.0 / 16777216.0;

struct bin_sums {
    double weight;
    double weighted;
};

struct prepared {
    std::vector<std::int64_t> time; // in time quanta from the first time
    // weight (summing to 1) and weight × (flux − weighted mean), side by side as the fold
    // adds them
    std::vector<bin_sums> point;
    double min_weight; // smallest box weight that holds three points
};

prepared prepare(const time_series& series) {
    const std::size_t n = series.time.size();
    prepared p;
    const auto [low, high] = std::minmax_element(series.time.begin(), series.time.end());
    const double start = *low;
    // 2^62 quanta is some 8.7e9 days: beyond that (or with times that are not finite) the
    // fixed-point phase below cannot hold the times.
    if (!std::isfinite(start) || !std::isfinite(*high) ||
        !((*high - start) / time_quantum < 0x1p62)) {
        throw input_error(series.source + ": the times span more than the period search can " +
                          "hold (" + std::to_string(*low) + " to " + std::to_string(*high) + ").");
    }
    p.time.resize(n);
    p.point.resize(n);
    const std::vector<double> weight = point_weights(series);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        p.time[i] = std::llround((series.time[i] - start) / time_quantum);
        p.point[i].weight = weight[i];
        total += p.point[i].weight;
    }
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        p.point[i].weight /= total;
        mean += p.point[i].weight * series.flux[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        p.point[i].weighted = p.point[i].weight * (series.flux[i] - mean);
    }
    p.min_weight = 3.0 / static_cast<double>(n);
    return p;
}

// Phase bins of the fold: a power of two, so a bin index is a shift of the fixed-point phase.
template <int bin_bits, bool coarse = false>
box_fit score_at(const prepared& p, std::uint64_t step) {
    constexpr int bin_count = 1 << bin_bits;
    std::array<std::array<bin_sums, bin_count>, bin_copies> copies{};
    const std::size_t n = p.time.size();
    const auto add = [&](std::size_t i, int copy) {
        const std::uint64_t turn = static_cast<std::uint64_t>(p.time[i]) * step;
        bin_sums& b = copies[static_cast<std::size_t>(copy)][turn >> (64 - bin_bits)];
        b.weight += p.point[i].weight;
        b.weighted += p.point[i].weighted;
    };
    // point i into copy i % bin_copies, a whole round of copies at a time
    std::size_t i = 0;
    for (; i + bin_copies <= n; i += bin_copies) {
        for (int c = 0; c < bin_copies; ++c) {
            add(i + static_cast<std::size_t>(c), c);
        }
    }
    for (; i < n; ++i) {
        add(i, static_cast<int>(i % bin_copies));
    }
    // running sums over one and a half turns, so every box is one difference
    std::array<bin_sums, bin_count + bin_count / 2 + 1> running{};
    for (int k = 0; k < bin_count + bin_count / 2; ++k) {
        const int b = k % bin_count;
        double w = 0.0;
        double s = 0.0;
        for (int c = 0; c < bin_copies; ++c) {
            w += copies[c][b].weight;
            s += copies[c][b].weighted;
        }
        running[k + 1] = {running[k].weight + w, running[k].weighted + s};
    }
    box_fit best{0.0, 0.0, 0.0};
    for (const int width :
         std::span<const int>(coarse ? coarse_widths.data() : box_widths.data(),
                              coarse ? coarse_widths.size() : box_widths.size())) {
        for (int start = 0; start < bin_count; ++start) {
            const double r = running[start + width].weight - running[start].weight;
            const double s = running[start + width].weighted - running[start].weighted;
            // only dips count, and only boxes that hold a few points
            if (s < 0.0 && r >= p.min_weight && r < 1.0 && s * s / (r * (1.0 - r)) > best.score) {
                best = {s * s / (r * (1.0 - r)), static_cast<double>(start) / bin_count,
                        static_cast<double>(width) / bin_count};
            }
        }
    }
    return best;
}

box_fit score_at(const prepared& p, double frequency, bool coarse) {
    // The phase t × f as a 64-bit fixed-point fraction: with f scaled by 2^64 × quantum, the
    // product's low 64 bits (what unsigned multiplication keeps) are the fraction of a turn, and
    // its top bits the bin. Exact wrapping, no conversion from double in the loop. A frequency
    // of a turn or more per quantum has no meaning here; it scores nothing.
    const double scaled = frequency * time_quantum * 0x1p63;
    if (!(scaled >= 0.0 && scaled < 0x1p62)) {
        return {0.0, 0.0, 0.0};
    }
    const auto step = static_cast<std::uint64_t>(std::llround(scaled)) * 2u;
    // a coarse look takes the fewest bins at every period, and fewer boxes (its widest still
    // hold the narrowest eclipses expected, smeared)
    if (coarse) {
        return score_at<7, true>(p, step);
    }
    // enough bins that the narrowest eclipse expected fills the narrowest box
    const double bins = box_widths.front() / narrowest_eclipse(1.0 / frequency);
    if (bins <= 128.0) {
        return score_at<7>(p, step);
    }
    if (bins <= 256.0) {
        return score_at<8>(p, step);
    }
    return score_at<9>(p, step);
}

} // namespace

double narrowest_eclipse(double period) {
    // Eclipses last (R1 + R2) / (pi a) of the orbit, and a grows as P^(2/3): for two dwarfs of
    // about the Sun's size, 0.12 P^(-2/3) with P in days. Half of that allows for smaller stars;
    // bounded by what the phase bins can resolve and by the contact binaries' wide eclipses.
    if (!(period > 0.0)) {
        return 0.1;
    }
    return std::clamp(0.06 * std::pow(period, -2.0 / 3.0), 0.008, 0.1);
}

std::vector<double> trial_frequencies(double min_period, double max_period, double time_span) {
    const auto text = [](double x) {
        std::ostringstream out;
        out << x;
        return out.str();
    };
    if (!(min_period > 0.0) || !(max_period > min_period) || !(time_span > 0.0) ||
        !std::isfinite(max_period) || !std::isfinite(time_span)) {
        throw input_error("the period range " + text(min_period) + " to " + text(max_period) +
                          " is empty.");
    }
    // Between neighbouring trials an eclipse drifts by time_span × Δf orbits at the far end of
    // the series; half the width of the narrowest eclipse expected keeps it inside the box at
    // one of them.
    constexpr double most_trials = 2e7;
    const double low = 1.0 / max_period;
    const double high = 1.0 / min_period;
    const auto step_at = [&](double f) { return 0.5 * narrowest_eclipse(1.0 / f) / time_span; };
    // refused before any memory is taken: even the widest steps would be too many
    if ((high - low) / (0.5 * narrowest_eclipse(0.0) / time_span) > most_trials) {
        throw input_error("the period range " + text(min_period) + " to " + text(max_period) +
                          " needs too many trial periods; narrow it with --min and --max.");
    }
    std::vector<double> frequencies;
    for (double f = low; f < high; f += step_at(f)) {
        frequencies.push_back(f);
        if (static_cast<double>(frequencies.size()) > most_trials) {
            throw input_error("the period range " + text(min_period) + " to " + text(max_period) +
                              " needs too many trial periods; narrow it with --min and --max.");
        }
    }
    frequencies.push_back(high);
    return frequencies;
}

box_fit box_best(const time_series& series, double frequency) {
    return score_at(prepare(series), frequency, false);
}

std::vector<double> box_scores(const time_series& series, std::span<const double> frequencies,
                               unsigned threads, const std::function<void(double)>& progress,
                               bool coarse) {
    const prepared p = prepare(series);
    std::vector<double> scores(frequencies.size());
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    // Chunks handed out one at a time, so a thread slowed by other work takes fewer.
    constexpr std::size_t chunk = 64;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t begin = next.fetch_add(chunk); begin < frequencies.size();
             begin = next.fetch_add(chunk)) {
            const std::size_t end = std::min(begin + chunk, frequencies.size());
            for (std::size_t k = begin; k < end; ++k) {
                scores[k] = score_at(p, frequencies[k], coarse).score;
            }
            if (progress) {
                progress(static_cast<double>(end) / static_cast<double>(frequencies.size()));
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) {
            pool.emplace_back(work);
        }
        work();
    }
    return scores;
}

} // namespace dorvane::lab
