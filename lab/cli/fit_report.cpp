// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/fit_report.h"

#include "platform/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace dorvane::lab {

namespace {

// printf's %g with `digits` significant digits, so 0.000123456789 at 6 digits gives 0.000123457.
std::string number(double v, int digits = 10) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return text;
}

// A number for JSON, which has no infinity or NaN: null for those.
std::string json_number(double v, int digits) {
    return std::isfinite(v) ? number(v, digits) : "null";
}

// A number for the batch CSV: empty when it is not finite (the status says why).
std::string csv_number(double v, int digits = 10) {
    return std::isfinite(v) ? number(v, digits) : std::string();
}

// The value to the last digit that the uncertainty, given to two digits, still resolves: in
// decimals, or in powers of ten when the digits would run long.
std::string value_with_sigma(double value, double sigma) {
    // A zero, negative, NaN or infinite sigma cannot set a precision, so the value alone is
    // printed with six significant digits.
    if (!(sigma > 0.0) || !std::isfinite(sigma) || !std::isfinite(value)) {
        return number(value, 6);
    }
    // Two digits of sigma: the decimals stop one place below sigma's leading digit. For value
    // 0.12345 and sigma 0.0023, the exponent is -3, giving 4 decimals and "0.1235 ± 0.0023". A
    // sigma of 100 or more gives negative decimals, which are clamped to 0, so sigma then shows
    // more than two digits.
    const int sigma_exponent = static_cast<int>(std::floor(std::log10(sigma)));
    const int decimals = 1 - sigma_exponent;
    char text[96];
    // Fixed notation is dropped when it would need more than 12 decimals, or when the value is
    // 1e15 or above.
    if (decimals <= 12 && std::abs(value) < 1e15) {
        const int shown = std::max(0, decimals);
        std::snprintf(text, sizeof text, "%.*f ± %.*f", shown, value, shown, sigma);
        return text;
    }
    // For value 3.2e-14 and sigma 4.1e-16: the value's exponent is -14 and sigma's is -16, so
    // digits is 4 and the output is "3.200e-14 ± 4.1e-16". A zero value borrows sigma's exponent,
    // which gives two digits.
    const int value_exponent =
        value != 0.0 ? static_cast<int>(std::floor(std::log10(std::abs(value)))) : sigma_exponent;
    // The clamp keeps at least one digit when the value is much smaller than sigma, and at most
    // 16.
    const int digits = std::clamp(value_exponent - sigma_exponent + 2, 1, 16);
    std::snprintf(text, sizeof text, "%.*e ± %.1e", digits - 1, value, sigma);
    return text;
}

// Valid UTF-8: every byte that is not part of a valid sequence (in a file name, or in a message
// quoting a binary file) as `replacement`, and so every control character when `controls`.
std::string text_clean(const std::string& s, const std::string& replacement, bool controls) {
    // Checks each byte in order. ASCII passes, or is replaced when it is a control and `controls`
    // is set. A multibyte sequence is copied whole only if it is well formed; otherwise only its
    // lead byte is replaced and checking resumes at the next byte. So "\xC3(" keeps the "(".
    std::string out;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = byte(i);
        if (c < 0x80) {
            if (controls && (c < 0x20 || c == 0x7f)) {
                out += replacement;
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // the length a lead byte announces and the range of the byte after it (no overlong
        // forms, no surrogates, nothing above U+10FFFF)
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF match no branch, so length stays 0 and they are
        // always replaced.
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        }
        // The length test comes first in the &&, so byte(i + 1) is never read past the end of a
        // truncated sequence.
        bool valid =
            length > 0 && i + length <= s.size() && byte(i + 1) >= low && byte(i + 1) <= high;
        for (std::size_t k = 2; valid && k < length; ++k) {
            valid = byte(i + k) >= 0x80 && byte(i + k) <= 0xbf;
        }
        if (valid) {
            out.append(s, i, length);
            i += length;
        } else {
            out += replacement;
            ++i;
        }
    }
    return out;
}

// A text for a window field: six significant digits, as the field's own conversions write.
std::string field_text(double v) {
    // Rounds to six significant digits and then reformats through plain_number_text. For example,
    // 0.123456789 becomes 0.123457 before formatting.
    return plain_number_text(std::stod(number(v, 6)));
}

// Gives the status word used in JSON. An enum value not listed here gives an empty string.
const char* status_name(param_status s) {
    switch (s) {
    case param_status::fitted:
        return "fitted";
    case param_status::fixed:
        return "fixed";
    case param_status::at_bound:
        return "at_bound";
    case param_status::unconstrained:
        return "unconstrained";
    case param_status::inseparable:
        return "inseparable";
    case param_status::too_uncertain:
        return "too_uncertain";
    case param_status::no_eclipse:
        return "no_eclipse";
    }
    return "";
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const char c : text_clean(s, "\xEF\xBF\xBD", false)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A CSV field: printable UTF-8, quoted when it holds a comma or a quote.
std::string csv_field(const std::string& raw) {
    // Controls are replaced with '?', so no field can hold a line break. Quoting doubles inner
    // quotes: a"b,c becomes "a""b,c".
    const std::string s = text_clean(raw, "?", true);
    if (s.find_first_of(",\"") == std::string::npos) {
        return s;
    }
    std::string out = "\"";
    for (const char c : s) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

// Whether a value is a result: fitted, held, or at the edge of its range.
bool has_value(param_status s) {
    return s == param_status::fitted || s == param_status::fixed || s == param_status::at_bound;
}

// The five parameters that only an eclipse pins down. param_reason uses this set to explain an
// unconstrained parameter when no point lies in an eclipse.
bool geometry_param(int i) {
    return i == p_radius1 || i == p_radius2 || i == p_fraction || i == p_inclination ||
           i == p_shift;
}

// The windows' fields for a fit: radii, luminosities summing to 1, inclination; masses free.
struct window_texts {
    std::string radius1, radius2, lum1, lum2, inclination;
};

window_texts windows_texts(const fit_result& fit) {
    const param_values& v = fit.values;
    // lum2 is computed from lum1's rounded value rather than from the fraction, so the two typed
    // fields add up to 1. A fraction of 0.6666666 gives lum1 0.666667, and lum2 comes from 1 -
    // 0.666667.
    const std::string lum1 = field_text(v[p_fraction]);
    return {field_text(v[p_radius1]), field_text(v[p_radius2]), lum1,
            plain_number_text(1.0 - std::stod(lum1)), field_text(v[p_inclination])};
}

// Notes about using the fit in the windows: what they cannot show and how to get there.
std::vector<std::string> window_notes(const fit_result& fit,
                                      const std::optional<fold_epoch>& fold) {
    std::vector<std::string> notes;
    const double inclination = fit.values[p_inclination];
    // The test uses the rounded field text. So 89.9999996, which is below 90 as a double, rounds
    // to 90 and still gets the note.
    if (std::stod(field_text(inclination)) >= 90.0) {
        notes.push_back("The inclination field redraws only below 90: type 89, then step up to 90 "
                        "with \"+\".");
    } else if (inclination <= 0.0) {
        notes.push_back("The inclination field redraws only above 0: an inclination of 0 cannot "
                        "be shown.");
    }
    notes.push_back("The windows have no field for the phase shift or the scale: --write-data "
                    "FILE writes the data shifted by the fitted phase and divided by the fitted "
                    "scale, to read with \"Read intensity data\".");
    if (fold) {
        // The fitted shift is in orbits, so it moves the epoch by shift × period. Epoch 2450000.0,
        // shift 0.01 and period 3 give 2450000.03.
        notes.push_back("Folding with the corrected epoch T0 = " +
                        number(fold->epoch + fit.values[p_shift] * fold->period, 15) +
                        " puts the fitted phase 0 at phase 0.");
    }
    return notes;
}

// Why a fit can have several solutions, and what decides between them.
std::string alternatives_reason() {
    return "Partial eclipses: the ratio of the radii trades against the surface-brightness "
           "ratio, and these fit almost as well as the best (chi2 within " +
           number(alternative_delta_chi2, 3) +
           "). A light ratio measured otherwise decides: --prior light_ratio=VALUE:SIGMA.";
}

// One parameter of an alternative: its value, with the uncertainty when it has one.
std::string alternative_value(const param_result& p) {
    if (p.status == param_status::fitted) {
        return value_with_sigma(p.value, p.sigma);
    }
    // Fixed and at-bound values stand as results. Any other non-fitted status still prints its
    // value, but flags it as not determined.
    return has_value(p.status) ? number(p.value, 6) : number(p.value, 6) + " (not determined)";
}

// Only the values are collected; the harmonics' statuses and sigmas are dropped.
std::vector<double> harmonic_values(const fit_result& fit) {
    std::vector<double> out;
    for (const param_result& h : fit.harmonic) {
        out.push_back(h.value);
    }
    return out;
}

std::string windows_reason(const fit_result& fit) {
    if (std::string why = model_windows_reason(fit.model, fit.values, harmonic_values(fit));
        !why.empty()) {
        return why;
    }
    // a trend of degree 0 over one stretch is no trend
    if (fit.trend.coefficients.size() > 1) {
        return "the windows have no trend in time";
    }
    return {};
}

// The model in words: the law, the orbit, the exposure.
std::string model_summary(const fit_result& fit) {
    // The exposure is labelled in orbits because model_setup_make has already divided it by the
    // period. The orbit counts as circular only when both eccentricity terms are exactly 0.
    const model_setup& m = fit.model;
    std::string out = std::string(ld_law_name(m.law)) + " limb darkening, ";
    const bool circular = fit.values[p_e_cos_w] == 0.0 && fit.values[p_e_sin_w] == 0.0;
    out += circular ? "circular orbit" : "eccentric orbit";
    if (m.exposure > 0.0) {
        out += ", exposure " + number(m.exposure, 6) + " orbits (" + std::to_string(m.supersample) +
               " points each)";
    }
    if (m.harmonics > 0) {
        out += ", " + std::to_string(m.harmonics) + " harmonic" + (m.harmonics > 1 ? "s" : "");
    }
    if (fit.trend.degree >= 0) {
        const std::size_t s = fit.trend.stretches.size();
        out += ", trend of degree " + std::to_string(fit.trend.degree) + " in time over " +
               std::to_string(s) + " stretch" + (s > 1 ? "es" : "");
    }
    return out;
}

// The held-by-default parameters appear in the text only when they are in the model.
bool param_shown(const fit_result& fit, int i) {
    // Relies on the index order: the window parameters come first, then ld1_a..ld2_b, then the
    // remaining held terms. A held coefficient appears only when the law uses it; for example,
    // linear has no _b. A held eccentricity term or third light appears only when it is nonzero.
    if (i < windows_param_count || fit.params[i].status != param_status::fixed) {
        return true;
    }
    if (i <= p_ld2_b) {
        return fit.model.law != limb_law::uniform &&
               !(fit.model.law == limb_law::linear && (i == p_ld1_b || i == p_ld2_b));
    }
    return fit.values[i] != 0.0;
}

} // namespace

// Returns an empty string for a fitted parameter or a status not listed. The texts are shared by
// the text report and the JSON "reason" field.
std::string param_reason(const fit_result& fit, param_index i) {
    switch (fit.params[i].status) {
    case param_status::fitted:
        return {};
    case param_status::fixed:
        // Window parameters are fitted by default, so one that is held can only come from --fix.
        // The others are held by default, so the hint points to --free.
        return i < windows_param_count ? "held by --fix"
                                       : "held; --free " + std::string(param_names[i]) + " fits it";
    case param_status::at_bound:
        // 0.999 allows for rounding, so a sum that stopped just short of 1 still gets the
        // radius-sum message rather than a single range.
        if ((i == p_radius1 || i == p_radius2) &&
            fit.values[p_radius1] + fit.values[p_radius2] > 0.999) {
            return "radius1 + radius2 reached 1, the largest the model allows; no uncertainty";
        }
        return "at the edge of its range [" + number(param_ranges[i].low) + ", " +
               number(param_ranges[i].high) + "]; no uncertainty";
    case param_status::unconstrained:
        if (geometry_param(i) && fit.eclipse_points == 0) {
            return "not determined: no data point lies in an eclipse of the fitted model, so the "
                   "data say nothing about it";
        }
        return "not determined: the model does not change with it at any data point";
    case param_status::too_uncertain:
        return std::isfinite(fit.params[i].sigma)
                   ? "not determined: its uncertainty is larger than its whole range"
                   : "not determined: its uncertainty is not a finite number";
    case param_status::no_eclipse: {
        const bool harmonics = fit.model.harmonics > 0;
        const bool trend = fit.trend.degree >= 0;
        const char* alone = harmonics && trend ? "the harmonics and the trend alone fit"
                            : harmonics        ? "the harmonics alone fit"
                            : trend            ? "the trend alone fits"
                                               : "a constant fits";
        return "not determined: the data show no eclipse (" + std::string(alone) +
               " them as well), and only an eclipse tells the stars apart";
    }
    case param_status::inseparable: {
        // Lists every other parameter that shares the inseparable status. The generic wording is
        // used only when this parameter is the only inseparable one.
        std::string others;
        for (int k = 0; k < param_count; ++k) {
            if (k != i && fit.params[k].status == param_status::inseparable) {
                others += (others.empty() ? "" : ", ") + std::string(param_names[k]);
            }
        }
        return "not determined: the data cannot tell it apart from " +
               (others.empty() ? std::string("the other parameters") : others) +
               " (singular covariance)";
    }
    }
    return {};
}

// Writes the readable report: parameters, harmonics, trend, fit quality and alternatives, then the
// window texts unless they are withheld.
std::string fit_text(const std::string& file, const fit_result& fit,
                     const std::optional<fold_epoch>& fold) {
    std::ostringstream out;
    out << "Fit of " << file << "\n";
    // One unit per parameter, in param_names order. Adding a parameter means adding its unit at
    // the same index.
    constexpr std::array<const char*, param_count> units = {"separations",
                                                            "separations",
                                                            "lum1 / (lum1 + lum2)",
                                                            "degrees",
                                                            "orbits",
                                                            "intensity out of eclipse",
                                                            "star1",
                                                            "star1",
                                                            "star2",
                                                            "star2",
                                                            "e cos(omega), omega star1's",
                                                            "e sin(omega)",
                                                            "L3 / (L1 + L2 + L3)"};
    out << "  model       " << model_summary(fit) << "\n";
    for (int i = 0; i < param_count; ++i) {
        const param_result& p = fit.params[i];
        if (!param_shown(fit, i)) {
            continue;
        }
        char name[16];
        std::snprintf(name, sizeof name, "%-12s", std::string(param_names[i]).c_str());
        out << "  " << name;
        if (p.status == param_status::fitted) {
            out << value_with_sigma(p.value, p.sigma) << "  " << units[i] << "\n";
        } else if (!has_value(p.status)) {
            out << param_reason(fit, static_cast<param_index>(i)) << "\n";
        } else {
            out << number(p.value, 6) << "  " << units[i] << "  ("
                << param_reason(fit, static_cast<param_index>(i)) << ")\n";
        }
    }
    for (std::size_t j = 0; j < fit.harmonic.size(); ++j) {
        const param_result& h = fit.harmonic[j];
        // Harmonics are stored interleaved as a1, b1, a2, b2 and so on: j = 2 gives a2, and an
        // even j is a cosine term.
        const std::string name = (j % 2 == 0 ? "a" : "b") + std::to_string(j / 2 + 1);
        char padded[40];
        std::snprintf(padded, sizeof padded, "%-12s", name.c_str());
        out << "  " << padded
            << (h.status == param_status::fitted ? value_with_sigma(h.value, h.sigma)
                                                 : number(h.value, 6) + "  (no uncertainty)")
            << "  harmonic " << (j % 2 == 0 ? "cos" : "sin") << "(2 pi " << j / 2 + 1
            << " phase)\n";
    }
    if (fit.trend.coefficients.size() > 1) {
        // the first stretch's level is the scale's: only the others' coefficients are fitted
        const std::size_t fitted = fit.trend.coefficients.size() - 1;
        const auto lacking = static_cast<std::size_t>(
            std::count_if(fit.trend.coefficients.begin() + 1, fit.trend.coefficients.end(),
                          [](const param_result& c) { return c.status != param_status::fitted; }));
        out << "  trend       " << fitted << " coefficient" << (fitted > 1 ? "s" : "") << " over "
            << fit.trend.stretches.size() << " stretch"
            << (fit.trend.stretches.size() > 1 ? "es" : "") << ", "
            << (lacking == 0 ? std::string("each with its uncertainty")
                             : std::to_string(lacking) + " without an uncertainty")
            << " (--json lists them)\n";
    }
    out << "  derived    ";
    for (int d = 0; d < derived_count; ++d) {
        const derived_result& r = fit.derived[d];
        // A derived value gets a ± only when its sigma is positive.
        out << (d ? ", " : " ") << derived_names[d] << " "
            << (r.sigma > 0.0 ? value_with_sigma(r.value, r.sigma) : number(r.value, 6));
    }
    out << "\n";
    if (fit.errors == error_method::monte_carlo) {
        out << "  errors      the spread of refits of synthetic data from the best fit and the "
               "noise (Monte Carlo)\n";
    }
    if (fit.errors == error_method::residual_permutation) {
        out << "  errors      the spread of refits of the best fit plus its residuals shifted "
               "in time (residual permutation), never below the covariance's\n";
    }
    if (fit.prior_chi2 > 0.0) {
        out << "  priors      add " << number(fit.prior_chi2, 4) << " to chi2\n";
    }
    out << "  chi2/dof    " << number(fit.chi2_per_dof, 4)
        << (fit.weighted ? ""
                         : "  (no error column: unit weights; the uncertainties are scaled "
                           "by the scatter)")
        << "\n";
    out << "  RMS         " << number(fit.rms, 4) << "  of the residuals\n";
    out << "  points      " << fit.points << " used, " << fit.eclipse_points
        << " in an eclipse of the fitted model, " << fit.free_parameters << " free parameters\n";
    if (!fit.converged) {
        out << "  The solver stopped without converging: " << fit.solver_report << "\n";
    }
    if (!fit.all_determined()) {
        out << "  Some parameters are not determined: the values above without an uncertainty "
               "are not results.\n";
    }
    if (!fit.structure_warning.empty()) {
        out << "  " << fit.structure_warning << "\n";
    }
    if (!fit.alternatives.empty()) {
        out << "\nAlternative solutions:\n";
        for (const fit_alternative& a : fit.alternatives) {
            out << "  chi2 +" << number(a.delta_chi2, 2) << ":";
            for (int i = 0; i < param_count; ++i) {
                if (i < windows_param_count || a.params[i].status != param_status::fixed) {
                    out << (i ? ", " : " ") << param_names[i] << " "
                        << alternative_value(a.params[i]);
                }
            }
            out << "\n";
        }
        out << "  " << alternatives_reason() << "\n";
    }
    // Undetermined parameters are checked before windows_reason. Either case returns early, so
    // neither the window texts nor the notes are printed.
    if (!fit.all_determined()) {
        out << "\nNo texts for the windows: not every parameter is determined.\n";
        return out.str();
    }
    if (const std::string why = windows_reason(fit); !why.empty()) {
        out << "\nNo texts for the windows: " << why << ".\n";
        return out.str();
    }
    // Both lines use the same texts. The masses are not fitted, so any positive value will do.
    const window_texts w = windows_texts(fit);
    out << "\nTo show this fit in the windows (masses: any value above 0), type\n"
        << "  Dorvane ver2.1: radius1 " << w.radius1 << ", radius2 " << w.radius2 << ", lum1 "
        << w.lum1 << " (lum2 becomes " << w.lum2 << "), inclination " << w.inclination << "\n"
        << "  Dorvane ver2:   radius1 " << w.radius1 << ", radius2 " << w.radius2 << ", lum1 "
        << w.lum1 << ", lum2 " << w.lum2 << " (or any two above 0 in that ratio), inclination "
        << w.inclination << "\n";
    for (const std::string& note : window_notes(fit, fold)) {
        out << "  " << note << "\n";
    }
    return out.str();
}

// Unlike the text report, the JSON lists every parameter, including held-by-default ones not in
// the model. Values use 17 digits, enough to read a double back exactly, and sigmas use 6.
std::string fit_json(const std::string& file, const fit_result& fit,
                     const std::optional<fold_epoch>& fold) {
    std::ostringstream out;
    out << "{\n  \"file\": " << json_string(file) << ",\n  \"parameters\": {\n";
    for (int i = 0; i < param_count; ++i) {
        const param_result& p = fit.params[i];
        out << "    " << json_string(std::string(param_names[i])) << ": {\"status\": \""
            << status_name(p.status) << "\"";
        // A value is given only when has_value holds, a sigma only for fitted parameters, and a
        // reason for every parameter that is not fitted.
        out << ", \"value\": " << (has_value(p.status) ? json_number(p.value, 17) : "null");
        out << ", \"sigma\": "
            << (p.status == param_status::fitted ? json_number(p.sigma, 6) : std::string("null"));
        if (p.status != param_status::fitted) {
            out << ", \"reason\": " << json_string(param_reason(fit, static_cast<param_index>(i)));
        }
        out << "}" << (i + 1 < param_count ? "," : "") << "\n";
    }
    out << "  },\n";
    out << "  \"model\": {\"ld\": " << json_string(std::string(ld_law_name(fit.model.law)))
        << ", \"exposure_orbits\": " << json_number(fit.model.exposure, 10)
        << ", \"supersample\": " << fit.model.supersample
        << ", \"harmonics\": " << fit.model.harmonics << "},\n";
    out << "  \"harmonic\": [";
    for (std::size_t j = 0; j < fit.harmonic.size(); ++j) {
        const param_result& h = fit.harmonic[j];
        out << (j ? ", " : "") << "{\"name\": \"" << (j % 2 == 0 ? 'a' : 'b') << j / 2 + 1
            << "\", \"value\": " << json_number(h.value, 17) << ", \"sigma\": "
            << (h.status == param_status::fitted ? json_number(h.sigma, 6) : std::string("null"))
            << "}";
    }
    out << "],\n";
    out << "  \"trend\": ";
    if (fit.trend.degree < 0) {
        out << "null,\n";
    } else {
        // per stretch c_0 .. c_K; the first stretch's c_0 is held at 1
        const auto width = static_cast<std::size_t>(fit.trend.degree + 1);
        out << "{\"degree\": " << fit.trend.degree << ", \"stretches\": [";
        for (std::size_t s = 0; s < fit.trend.stretches.size(); ++s) {
            const trend_stretch& st = fit.trend.stretches[s];
            out << (s ? ", " : "") << "{\"begin\": " << json_number(st.begin, 17)
                << ", \"end\": " << json_number(st.end, 17) << ", \"points\": " << st.points
                << ", \"coefficients\": [";
            for (std::size_t k = 0; k < width; ++k) {
                const std::size_t index = s * width + k;
                const param_result& c = index < fit.trend.coefficients.size()
                                            ? fit.trend.coefficients[index]
                                            : param_result{};
                out << (k ? ", " : "") << "{\"value\": " << json_number(c.value, 17)
                    << ", \"sigma\": "
                    << (c.status == param_status::fitted ? json_number(c.sigma, 6)
                                                         : std::string("null"))
                    << "}";
            }
            out << "]}";
        }
        out << "]},\n";
    }
    out << "  \"derived\": {";
    for (int d = 0; d < derived_count; ++d) {
        const derived_result& r = fit.derived[d];
        out << (d ? ", " : "") << json_string(std::string(derived_names[d]))
            << ": {\"value\": " << json_number(r.value, 17)
            << ", \"sigma\": " << (r.sigma > 0.0 ? json_number(r.sigma, 6) : std::string("null"))
            << "}";
    }
    out << "},\n";
    out << "  \"errors\": \""
        << (fit.errors == error_method::monte_carlo            ? "monte-carlo"
            : fit.errors == error_method::residual_permutation ? "residual-permutation"
                                                               : "covariance")
        << "\",\n";
    out << "  \"prior_chi2\": " << json_number(fit.prior_chi2, 10) << ",\n";
    out << "  \"status\": " << json_string(fit_status(fit)) << ",\n";
    out << "  \"chi2_per_dof\": " << json_number(fit.chi2_per_dof, 10) << ",\n";
    out << "  \"weighted\": " << (fit.weighted ? "true" : "false") << ",\n";
    out << "  \"rms\": " << json_number(fit.rms, 10) << ",\n";
    out << "  \"points\": " << fit.points << ",\n";
    out << "  \"eclipse_points\": " << fit.eclipse_points << ",\n";
    out << "  \"free_parameters\": " << fit.free_parameters << ",\n";
    out << "  \"converged\": " << (fit.converged ? "true" : "false") << ",\n";
    out << "  \"runs_z\": " << number(fit.runs_z, 4) << ",\n";
    out << "  \"structure_warning\": "
        << (fit.structure_warning.empty() ? std::string("null")
                                          : json_string(fit.structure_warning))
        << ",\n";
    out << "  \"alternatives\": [";
    for (std::size_t k = 0; k < fit.alternatives.size(); ++k) {
        const fit_alternative& a = fit.alternatives[k];
        out << (k ? ", " : "") << "{\"delta_chi2\": " << json_number(a.delta_chi2, 6);
        for (int i = 0; i < param_count; ++i) {
            const param_result& p = a.params[i];
            out << ", " << json_string(std::string(param_names[i])) << ": {\"status\": \""
                << status_name(p.status) << "\", \"value\": " << json_number(p.value, 17)
                << ", \"sigma\": "
                << (p.status == param_status::fitted ? json_number(p.sigma, 6)
                                                     : std::string("null"))
                << "}";
        }
        out << "}";
    }
    out << "],\n";
    if (!fit.alternatives.empty()) {
        out << "  \"alternatives_reason\": " << json_string(alternatives_reason()) << ",\n";
    }
    if (fold) {
        out << "  \"corrected_epoch\": "
            << json_number(fold->epoch + fit.values[p_shift] * fold->period, 17) << ",\n";
    }
    // The field texts are always computed but are written only when windows_reason is empty and
    // every parameter is determined.
    const window_texts w = windows_texts(fit);
    const std::string fields = "\"mass1\": \"1\", \"mass2\": \"1\", \"radius1\": \"" + w.radius1 +
                               "\", \"radius2\": \"" + w.radius2 + "\", \"lum1\": \"" + w.lum1 +
                               "\", \"lum2\": \"" + w.lum2 + "\", \"inclination\": \"" +
                               w.inclination + "\"";
    const std::string why = windows_reason(fit);
    // The order differs from fit_text: here windows_reason is tested first. An undetermined fit
    // with no such reason gets a null with no windows_reason field.
    if (!why.empty()) {
        out << "  \"windows\": null,\n  \"windows_reason\": " << json_string(why) << ",\n";
    } else if (fit.all_determined()) {
        out << "  \"windows\": {\"dorvane21\": {" << fields << "}, \"Dorvane\": {" << fields
            << "}},\n";
    } else {
        out << "  \"windows\": null,\n";
    }
    out << "  \"notes\": [";
    // The notes are written even when "windows" is null, unlike in the text report.
    const std::vector<std::string> notes = window_notes(fit, fold);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        out << (i ? ", " : "") << json_string(notes[i]);
    }
    out << "]\n}\n";
    return out.str();
}

// With harmonics 2, the header adds a1, a1_sigma, b1, b1_sigma, a2, a2_sigma, b2, b2_sigma after
// the parameter pairs. batch_csv_row must write the same columns in the same order.
std::string batch_csv_header(int harmonics) {
    std::string header = "file";
    for (const auto name : param_names) {
        header += "," + std::string(name) + "," + std::string(name) + "_sigma";
    }
    for (int k = 1; k <= harmonics; ++k) {
        for (const char* ab : {"a", "b"}) {
            const std::string name = ab + std::to_string(k);
            header += "," + name + "," + name + "_sigma";
        }
    }
    return header + ",chi2_per_dof,rms,points,status";
}

std::string batch_status(const batch_entry& entry) {
    return entry.fit ? fit_status(*entry.fit) : "error: " + entry.error;
}

// Status text examples: "ok", "alternatives: 2" when the fit converged with alternatives, and "not
// converged; alternatives: 2" when it did not. The lists of parameters that are not determined or
// at a bound follow, each separated by "; ".
std::string fit_status(const fit_result& fit) {
    std::string undetermined;
    std::string bounded;
    for (int i = 0; i < param_count; ++i) {
        const param_result& p = fit.params[i];
        if (!has_value(p.status)) {
            undetermined += " " + std::string(param_names[i]);
        } else if (p.status == param_status::at_bound) {
            bounded += " " + std::string(param_names[i]);
        }
    }
    std::string status = fit.converged ? "ok" : "not converged";
    if (!fit.alternatives.empty()) {
        const std::string count = "alternatives: " + std::to_string(fit.alternatives.size());
        status = fit.converged ? count : status + "; " + count;
    }
    if (!undetermined.empty()) {
        status += "; not determined:" + undetermined;
    }
    if (!bounded.empty()) {
        status += "; at a bound:" + bounded;
    }
    if (!std::isfinite(fit.chi2_per_dof) || !std::isfinite(fit.rms)) {
        status += "; chi2/dof or RMS not finite";
    }
    return status;
}

std::string batch_csv_row(const batch_entry& entry, int harmonics) {
    // Computes the usual status and passes it to the overload that writes the row.
    return batch_csv_row(entry, batch_status(entry), harmonics);
}

std::string batch_csv_row(const batch_entry& entry, const std::string& status, int harmonics) {
    std::string row = csv_field(entry.file);
    // A negative harmonics count is treated as 0. Each harmonic adds two coefficients, and each
    // coefficient adds two columns.
    const std::size_t coefficients = 2 * static_cast<std::size_t>(std::max(harmonics, 0));
    if (!entry.fit) {
        // A failed file gets one empty field for each header column between file and status. With
        // harmonics 1, that is 2·param_count + 4 + 3 commas.
        row += std::string(2 * param_count + 2 * coefficients + 3, ',');
        return row + "," + csv_field(status);
    }
    const fit_result& fit = *entry.fit;
    const auto value_columns = [&row](const param_result& p) {
        row += "," + (has_value(p.status) ? csv_number(p.value) : std::string());
        row += "," + (p.status == param_status::fitted ? csv_number(p.sigma, 4) : std::string());
    };
    for (int i = 0; i < param_count; ++i) {
        value_columns(fit.params[i]);
    }
    // The column count follows the header, not the fit. Missing coefficients are left blank, and
    // any beyond the header's count are dropped, so every row lines up.
    for (std::size_t j = 0; j < coefficients; ++j) {
        if (j < fit.harmonic.size()) {
            value_columns(fit.harmonic[j]);
        } else {
            row += ",,";
        }
    }
    row += "," + csv_number(fit.chi2_per_dof, 6) + "," + csv_number(fit.rms, 6) + "," +
           std::to_string(fit.points);
    return row + "," + csv_field(status);
}

} // namespace dorvane::lab
