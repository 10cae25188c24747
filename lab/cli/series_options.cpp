// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/series_options.h"

#include <charconv>
#include <iostream>

namespace dorvane::lab {

void series_options_add(CLI::App& command, series_input& input) {
    series_options& o = input.options;
    command
        .add_option("SERIES", input.path,
                    "Time series: a text table (comma, semicolon, tab or blank separated; '-', a "
                    "pipe or a FIFO is read to its end) or a FITS binary table, either also "
                    "gzip-compressed")
        ->required();
    command.add_option("--time", o.time,
                       "Time column, by name or 1-based number (default: the column named time, "
                       "bjd, hjd, jd, mjd, btjd, bkjd or date, also as in BJD-2450000, else the "
                       "first; FITS: TIME)");
    auto* flux = command.add_option(
        "--flux", o.flux,
        "Flux column (default: the column named pdcsap_flux, sap_flux, flux or rel_flux, else a "
        "magnitude column named mag, magnitude or v, else the second; FITS: PDCSAP_FLUX, "
        "SAP_FLUX or FLUX, the first there). A column read as flux by default that looks like "
        "magnitudes (so named, centred on 0, rising in eclipse) is refused; named here, it is a "
        "warning");
    auto* mag = command.add_option("--mag", o.mag, "Magnitude column, instead of --flux");
    flux->excludes(mag);
    command
        .add_option("--mag-ref", o.mag_ref,
                    "Magnitude of flux 1: flux = 10^(-0.4 (m - MAG_REF)) (default: the median)")
        ->needs(mag);
    command
        .add_option("--mag-max", o.mag_max,
                    "Rows with a magnitude above this are dropped as 'no measurement' (99.99, "
                    "99.999), and counted")
        ->default_val(default_mag_max)
        ->check(CLI::Number);
    auto* err = command.add_option(
        "--err", o.err,
        "Error column (default: the column named for the value's error, such as flux_err, "
        "e_mag, err, error; column 3 when the table names no columns; FITS: the flux column's "
        "_ERR). Rows whose error is zero or negative are dropped and named");
    command.add_flag("--no-err", o.no_err, "Use no error column, weigh all points alike")
        ->excludes(err);
    command.add_option("--hdu", o.hdu,
                       "FITS extension, by EXTNAME or number (1: the first after the primary; "
                       "default: the first table)");
    command
        .add_option_function<std::vector<std::string>>(
            "--where",
            [&o](const std::vector<std::string>& conditions) {
                for (const std::string& condition : conditions) {
                    o.where.push_back(*where_parse(condition));
                }
            },
            "Keep only rows whose COLUMN compares so with VALUE: =, !=, <, <=, >, >= (as "
            "numbers where both are, else as text without case); repeatable. Quote it "
            "(--where 'Flag>=0'): unquoted, the shell reads > and < as redirections")
        ->type_name("'COLUMN<OP>VALUE'")
        ->check(CLI::Validator(
            [](std::string& condition) {
                return where_parse(condition)
                           ? std::string()
                           : std::string("expected COLUMN=VALUE or a comparison such as "
                                         "'Flag>=0' (=, !=, <, <=, >, >=); quote it, or the "
                                         "shell takes > and < as redirections");
            },
            ""))
        ->allow_extra_args(false);
    command
        .add_option_function<std::string>(
            "--quality-mask",
            [&o](const std::string& text) {
                std::uint64_t mask = 0;
                const bool hex = text.starts_with("0x") || text.starts_with("0X");
                const char* begin = text.data() + (hex ? 2 : 0);
                std::from_chars(begin, text.data() + text.size(), mask, hex ? 16 : 10);
                o.quality_mask = mask;
            },
            "FITS: drop rows whose QUALITY has a bit of M set (decimal or 0x hexadecimal; "
            "default: every bit; 0 keeps all rows)")
        ->type_name("M")
        ->check(CLI::Validator(
            [](std::string& text) {
                const bool hex = text.starts_with("0x") || text.starts_with("0X");
                const char* begin = text.data() + (hex ? 2 : 0);
                const char* end = text.data() + text.size();
                std::uint64_t mask = 0;
                const auto [ptr, ec] = std::from_chars(begin, end, mask, hex ? 16 : 10);
                return ec == std::errc{} && ptr == end && begin != end
                           ? std::string()
                           : std::string("expected a whole number of bits, such as 0 or 0x1a");
            },
            ""));
    command.add_flag("--decimal-comma", o.decimal_comma,
                     "Read numbers written with a decimal comma (2458522,24444); columns are "
                     "then separated by semicolons, tabs or blanks. Semicolon-separated tables "
                     "are read so without it");
    command.add_flag("--skip-bad", o.skip_bad,
                     "Skip rows with text where a number belongs (such as '<14.5'), instead of "
                     "refusing the file");
}

time_series series_input_read(const series_input& input) {
    time_series series = time_series_read(input.path, input.options);
    for (const std::string& note : series.notes) {
        std::cerr << "dorvane-lab: " << series.source << ": " << note << ".\n";
    }
    if (const std::string note = skipped_note(series.skipped); !note.empty()) {
        std::cerr << "dorvane-lab: " << series.source << ": " << note << ".\n";
    }
    return series;
}

} // namespace dorvane::lab
