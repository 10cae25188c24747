// SPDX-License-Identifier: GPL-3.0-or-later
// FITS binary tables as space-mission light-curve files hold them, read with CFITSIO.
#include "lab/input_error.h"
#include "lab/series/series_fields.h"
#include "lab/series/time_series.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace dorvane::lab {

namespace {

// Closes the file however the reading ends, also when the constructor below throws.
struct fits_closer {
    void operator()(fitsfile* file) const {
        int status = 0;
        fits_close_file(file, &status);
    }
};

class fits_table {
public:
    fits_table(const std::string& path, const std::string& hdu) : path_(path) {
        int status = 0;
        // The disk-file call reads the name as it stands: no brackets taken for filters.
        fitsfile* opened = nullptr;
        fits_open_diskfile(&opened, path.c_str(), READONLY, &status);
        file_.reset(opened);
        check(status, "the file could not be opened");
        int type = 0;
        if (hdu.empty()) {
            // the first table after the primary array
            for (int n = 2; status == 0; ++n) {
                if (fits_movabs_hdu(file_.get(), n, &type, &status) == 0 &&
                    (type == BINARY_TBL || type == ASCII_TBL)) {
                    break;
                }
            }
            if (status != 0) {
                fits_clear_errmsg();
                throw input_error(path_ + ": the file holds no table.");
            }
        } else {
            if (hdu.find_first_not_of("0123456789") == std::string::npos && hdu.size() < 6) {
                fits_movabs_hdu(file_.get(), std::stoi(hdu) + 1, &type, &status);
            } else {
                fits_movnam_hdu(file_.get(), ANY_HDU, const_cast<char*>(hdu.c_str()), 0, &status);
            }
            check(status, "--hdu " + hdu);
        }
        fits_get_hdu_type(file_.get(), &type, &status);
        check(status, "reading the extension type");
        int number = 0;
        fits_get_hdu_num(file_.get(), &number);
        where_ = "HDU " + std::to_string(number - 1);
        char extname[FLEN_VALUE] = {};
        int name_status = 0;
        if (fits_read_key(file_.get(), TSTRING, "EXTNAME", extname, nullptr, &name_status) == 0) {
            where_ += " (" + std::string(extname) + ")";
        }
        if (type != BINARY_TBL && type != ASCII_TBL) {
            fail("this extension is not a table");
        }
        long rows = 0;
        fits_get_num_rows(file_.get(), &rows, &status);
        check(status, "counting the rows");
        rows_ = rows;
    }
    fits_table(const fits_table&) = delete;
    fits_table& operator=(const fits_table&) = delete;
    long rows() const { return rows_; }

    // The column's number, or nothing when the table has no such column.
    std::optional<int> find(const std::string& wanted) const {
        if (!wanted.empty() && wanted.size() < 5 &&
            wanted.find_first_not_of("0123456789") == std::string::npos) {
            int count = 0;
            int status = 0;
            fits_get_num_cols(file_.get(), &count, &status);
            const int n = std::stoi(wanted);
            return n >= 1 && n <= count ? std::optional<int>(n) : std::nullopt;
        }
        int column = 0;
        int status = 0;
        fits_get_colnum(file_.get(), CASEINSEN, const_cast<char*>(wanted.c_str()), &column,
                        &status);
        return status == 0 ? std::optional<int>(column) : std::nullopt;
    }

    int need(const std::string& wanted, const char* option) const {
        if (const auto column = find(wanted)) {
            return *column;
        }
        fail(std::string(option) + " " + wanted + ": no such column");
    }

    std::vector<double> doubles(int column) const {
        std::vector<double> values(static_cast<std::size_t>(rows_));
        double null_value = std::numeric_limits<double>::quiet_NaN();
        int any_null = 0;
        int status = 0;
        fits_read_col(file_.get(), TDOUBLE, column, 1, 1, rows_, &null_value, values.data(),
                      &any_null, &status);
        check(status, "column " + name(column));
        return values;
    }

    std::vector<std::string> texts(int column) const {
        int status = 0;
        int width = 0;
        fits_get_col_display_width(file_.get(), column, &width, &status);
        check(status, "column " + name(column));
        std::vector<std::string> buffer(static_cast<std::size_t>(rows_),
                                        std::string(static_cast<std::size_t>(width) + 1, '\0'));
        std::vector<char*> pointers;
        pointers.reserve(buffer.size());
        for (std::string& b : buffer) {
            pointers.push_back(b.data());
        }
        char null_text[] = "";
        int any_null = 0;
        fits_read_col(file_.get(), TSTRING, column, 1, 1, rows_, null_text, pointers.data(),
                      &any_null, &status);
        check(status, "column " + name(column));
        for (std::string& b : buffer) {
            b.resize(std::char_traits<char>::length(b.c_str()));
            const auto first = b.find_first_not_of(' ');
            b = first == std::string::npos ? ""
                                           : b.substr(first, b.find_last_not_of(' ') - first + 1);
        }
        return buffer;
    }

    std::string name(int column) const {
        char key[FLEN_KEYWORD] = {};
        char value[FLEN_VALUE] = {};
        int status = 0;
        fits_make_keyn("TTYPE", column, key, &status);
        if (fits_read_key(file_.get(), TSTRING, key, value, nullptr, &status) == 0) {
            return std::to_string(column) + " (" + value + ")";
        }
        return std::to_string(column);
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw input_error(path_ + ": " + where_ + ": " + why + ".");
    }

private:
    void check(int status, const std::string& what) const {
        if (status == 0) {
            return;
        }
        char text[FLEN_STATUS] = {};
        fits_get_errstatus(status, text);
        fits_clear_errmsg();
        throw input_error(path_ + ": " + (where_.empty() ? "" : where_ + ": ") + what + ": " +
                          text + ".");
    }

    std::string path_;
    std::string where_;
    std::unique_ptr<fitsfile, fits_closer> file_;
    long rows_ = 0;
};

} // namespace

time_series fits_table_read(const std::string& path, const series_options& options) {
    if (!options.flux.empty() && !options.mag.empty()) {
        throw input_error(path + ": give --flux or --mag, not both.");
    }
    const fits_table table(path, options.hdu);
    const int time = table.need(options.time.empty() ? "TIME" : options.time, "--time");
    const bool magnitudes = !options.mag.empty();
    std::string value_name = magnitudes ? options.mag : options.flux;
    if (value_name.empty()) {
        for (const char* name : {"PDCSAP_FLUX", "SAP_FLUX", "FLUX"}) {
            if (table.find(name)) {
                value_name = name;
                break;
            }
        }
        if (value_name.empty()) {
            table.fail("none of the columns PDCSAP_FLUX, SAP_FLUX or FLUX is there; name one "
                       "with --flux");
        }
    }
    const int value = table.need(value_name, magnitudes ? "--mag" : "--flux");
    std::optional<int> error;
    if (!options.no_err) {
        error = options.err.empty() ? table.find(value_name + "_ERR")
                                    : std::optional<int>(table.need(options.err, "--err"));
    }

    const std::vector<double> t = table.doubles(time);
    const std::vector<double> v = table.doubles(value);
    const std::vector<double> e = error ? table.doubles(*error) : std::vector<double>();
    std::vector<double> quality;
    if (const auto q = table.find("QUALITY")) {
        quality = table.doubles(*q);
    }
    std::vector<std::pair<std::vector<std::string>, std::string>> where;
    for (const auto& [name, wanted] : options.where) {
        where.emplace_back(table.texts(table.need(name, "--where")), wanted);
    }

    column_values values;
    values.source = path;
    values.magnitudes = magnitudes;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!std::all_of(where.begin(), where.end(),
                         [&](const auto& w) { return w.first[i] == w.second; })) {
            ++values.skipped.filtered;
        } else if (!quality.empty() && quality[i] != 0.0) {
            ++values.skipped.quality;
        } else if (!std::isfinite(t[i]) || !std::isfinite(v[i]) ||
                   (error && !std::isfinite(e[i]))) {
            ++values.skipped.missing;
        } else {
            values.time.push_back(t[i]);
            values.value.push_back(v[i]);
            if (error) {
                values.error.push_back(e[i]);
            }
        }
    }
    return series_finish(std::move(values), options);
}

} // namespace dorvane::lab
