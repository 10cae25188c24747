// SPDX-License-Identifier: GPL-3.0-or-later
// FITS binary tables as space-mission light-curve files hold them, read with CFITSIO.
#include "lab/input_error.h"
#include "lab/series/series_fields.h"
#include "lab/series/time_series.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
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

std::string error_text(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    fits_clear_errmsg();
    return text;
}

class fits_table {
public:
    // From a file, or from bytes in memory when path is empty.
    fits_table(const std::string& source, const std::string& path, std::string bytes,
               const std::string& hdu)
        : source_(source), bytes_(std::move(bytes)) {
        int status = 0;
        fitsfile* opened = nullptr;
        std::uint64_t size = 0;
        if (path.empty()) {
            memory_ = bytes_.data();
            memory_size_ = bytes_.size();
            size = bytes_.size();
            fits_open_memfile(&opened, "series", READONLY, &memory_, &memory_size_, 0, nullptr,
                              &status);
        } else {
            // The disk-file call reads the name as it stands: no brackets taken for filters.
            fits_open_diskfile(&opened, path.c_str(), READONLY, &status);
            std::error_code ec;
            size = std::filesystem::file_size(path, ec);
        }
        file_.reset(opened);
        check(status, "the file could not be opened");
        fits_get_num_hdus(file_.get(), &hdus_, &status);
        check(status, "counting the extensions");
        int type = 0;
        if (hdu.empty()) {
            // the first table after the primary array
            for (int n = 2; n <= hdus_; ++n) {
                if (fits_movabs_hdu(file_.get(), n, &type, &status) == 0 &&
                    (type == BINARY_TBL || type == ASCII_TBL)) {
                    default_hdu_ = true;
                    break;
                }
            }
            if (status != 0 || !default_hdu_) {
                fits_clear_errmsg();
                throw input_error(source_ + ": the file holds no table.");
            }
        } else {
            if (hdu.find_first_not_of("0123456789") == std::string::npos && hdu.size() < 6) {
                const int n = std::stoi(hdu) + 1;
                if (n > hdus_) {
                    throw input_error(source_ + ": --hdu " + hdu +
                                      ": there is no such extension; " + hdu_list());
                }
                fits_movabs_hdu(file_.get(), n, &type, &status);
            } else {
                fits_movnam_hdu(file_.get(), ANY_HDU, const_cast<char*>(hdu.c_str()), 0, &status);
                if (status == BAD_HDU_NUM) {
                    fits_clear_errmsg();
                    throw input_error(source_ + ": --hdu " + hdu +
                                      ": no extension has that name; " + hdu_list());
                }
            }
            check(status, "--hdu " + hdu);
        }
        fits_get_hdu_type(file_.get(), &type, &status);
        check(status, "reading the extension type");
        int number = 0;
        fits_get_hdu_num(file_.get(), &number);
        where_ = hdu_name(number);
        if (type != BINARY_TBL && type != ASCII_TBL) {
            fail("this extension is not a table");
        }
        LONGLONG rows = 0;
        fits_get_num_rowsll(file_.get(), &rows, &status);
        check(status, "counting the rows");
        // The header's claim against the bytes there are, before anything is allocated for it.
        LONGLONG head_start = 0;
        LONGLONG data_start = 0;
        LONGLONG data_end = 0;
        LONGLONG row_bytes = 0;
        fits_get_hduaddrll(file_.get(), &head_start, &data_start, &data_end, &status);
        check(status, "locating the data");
        fits_read_key(file_.get(), TLONGLONG, "NAXIS1", &row_bytes, nullptr, &status);
        check(status, "reading NAXIS1");
        if (rows < 0 || row_bytes < 0 ||
            (row_bytes > 0 && static_cast<std::uint64_t>(data_start) <= size &&
             static_cast<std::uint64_t>(rows) > (size - static_cast<std::uint64_t>(data_start)) /
                                                    static_cast<std::uint64_t>(row_bytes))) {
            fail("the header says " + std::to_string(rows) + " rows of " +
                 std::to_string(row_bytes) +
                 " bytes, more than the file holds (it is cut short "
                 "or damaged)");
        }
        rows_ = static_cast<long>(rows);
    }
    fits_table(const fits_table&) = delete;
    fits_table& operator=(const fits_table&) = delete;
    long rows() const { return rows_; }
    bool default_hdu() const { return default_hdu_; }
    const std::string& where() const { return where_; }

    // The column's number, or nothing when the table has no such column.
    std::optional<int> find(const std::string& wanted) const {
        if (!wanted.empty() && wanted.size() < 5 &&
            wanted.find_first_not_of("0123456789") == std::string::npos) {
            const int n = std::stoi(wanted);
            return n >= 1 && n <= columns() ? std::optional<int>(n) : std::nullopt;
        }
        int column = 0;
        int status = 0;
        fits_get_colnum(file_.get(), CASEINSEN, const_cast<char*>(wanted.c_str()), &column,
                        &status);
        fits_clear_errmsg();
        return status == 0 ? std::optional<int>(column) : std::nullopt;
    }

    int need(const std::string& wanted, const char* option) const {
        if (const auto column = find(wanted)) {
            return *column;
        }
        fail(std::string(option) + " " + wanted + ": no such column" + column_list());
    }

    // The type of a column's values (after scaling) and how many a row holds.
    struct column_type {
        int type;
        LONGLONG repeat;
    };
    column_type type_of(int column) const {
        int type = 0;
        LONGLONG repeat = 0;
        LONGLONG width = 0;
        int status = 0;
        fits_get_eqcoltypell(file_.get(), column, &type, &repeat, &width, &status);
        check(status, "column " + name(column));
        return {type, repeat};
    }

    // A column of one real or integer number per row; others are refused, named.
    void check_number_column(int column) const {
        const auto [type, repeat] = type_of(column);
        const bool number = type == TBYTE || type == TSBYTE || type == TSHORT || type == TUSHORT ||
                            type == TINT || type == TUINT || type == TLONG || type == TULONG ||
                            type == TLONGLONG || type == TULONGLONG || type == TFLOAT ||
                            type == TDOUBLE;
        if (type < 0) {
            fail("column " + name(column) +
                 " holds arrays of varying length, not one number per "
                 "row");
        }
        if (!number) {
            fail("column " + name(column) + " holds " +
                 (type == TCOMPLEX || type == TDBLCOMPLEX ? "complex numbers"
                  : type == TBIT                          ? "bits"
                  : type == TLOGICAL                      ? "true/false values"
                                                          : "text") +
                 ", not real numbers");
        }
        if (repeat != 1) {
            fail("column " + name(column) + " holds " + std::to_string(repeat) +
                 " values per row (a vector, such as a pixel stamp), not one number");
        }
    }

    std::vector<double> doubles(int column) const {
        check_number_column(column);
        std::vector<double> values(static_cast<std::size_t>(rows_));
        double null_value = std::numeric_limits<double>::quiet_NaN();
        int any_null = 0;
        int status = 0;
        fits_read_col(file_.get(), TDOUBLE, column, 1, 1, rows_, &null_value, values.data(),
                      &any_null, &status);
        check(status, "column " + name(column));
        return values;
    }

    // Flags of an integer column, or of a bit column of up to 32 bits (the first bit highest).
    std::vector<std::uint64_t> flags(int column) const {
        const auto [type, repeat] = type_of(column);
        int status = 0;
        std::vector<std::uint64_t> out(static_cast<std::size_t>(rows_));
        if (type == TBIT && repeat >= 1 && repeat <= 32) {
            std::vector<unsigned int> bits(static_cast<std::size_t>(rows_));
            fits_read_col_bit_uint(file_.get(), column, 1, rows_, 1, static_cast<int>(repeat),
                                   bits.data(), &status);
            check(status, "column " + name(column));
            std::copy(bits.begin(), bits.end(), out.begin());
            return out;
        }
        check_number_column(column);
        if (type == TFLOAT || type == TDOUBLE) {
            // a real-valued flag: any value but 0 sets every bit
            const std::vector<double> v = doubles(column);
            std::transform(v.begin(), v.end(), out.begin(),
                           [](double x) { return x != 0.0 ? ~std::uint64_t{0} : 0; });
            return out;
        }
        std::vector<LONGLONG> v(static_cast<std::size_t>(rows_));
        LONGLONG null_value = 0;
        int any_null = 0;
        fits_read_col(file_.get(), TLONGLONG, column, 1, 1, rows_, &null_value, v.data(), &any_null,
                      &status);
        check(status, "column " + name(column));
        std::transform(v.begin(), v.end(), out.begin(),
                       [](LONGLONG x) { return static_cast<std::uint64_t>(x); });
        return out;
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

    std::string title(int column) const {
        char key[FLEN_KEYWORD] = {};
        char value[FLEN_VALUE] = {};
        int status = 0;
        fits_make_keyn("TTYPE", column, key, &status);
        if (fits_read_key(file_.get(), TSTRING, key, value, nullptr, &status) == 0) {
            return value;
        }
        fits_clear_errmsg();
        return {};
    }

    std::string name(int column) const {
        const std::string t = title(column);
        return std::to_string(column) + (t.empty() ? "" : " (" + t + ")");
    }

    // "; the table's columns are TIME, FLUX, ..."
    std::string column_list() const {
        std::string list;
        for (int c = 1; c <= columns(); ++c) {
            const std::string t = title(c);
            list += (list.empty() ? "" : ", ") + (t.empty() ? std::to_string(c) : t);
        }
        return list.empty() ? "" : "; the table's columns are " + list;
    }

    // "the file holds HDU 1 (LIGHTCURVE, a table), HDU 2 (APERTURE, an image)"; moves back.
    std::string hdu_list() const {
        int current = 0;
        fits_get_hdu_num(file_.get(), &current);
        std::string list;
        for (int n = 1; n <= hdus_; ++n) {
            int type = 0;
            int status = 0;
            if (fits_movabs_hdu(file_.get(), n, &type, &status) != 0) {
                break;
            }
            list += (list.empty() ? "" : ", ") + hdu_name(n) + ": " +
                    (type == IMAGE_HDU ? "an image" : "a table");
        }
        int status = 0;
        fits_movabs_hdu(file_.get(), current, nullptr, &status);
        fits_clear_errmsg();
        return "the file holds " + list + ".";
    }

    [[noreturn]] void fail(const std::string& why) const {
        std::string text = source_ + ": " + where_ + ": " + why + ".";
        if (default_hdu_) {
            text += " (" + where_ +
                    " is the file's first table; --hdu picks another: " + hdu_list() + ")";
        }
        throw input_error(text);
    }

private:
    int columns() const {
        int count = 0;
        int status = 0;
        fits_get_num_cols(file_.get(), &count, &status);
        return count;
    }

    // "HDU 1 (LIGHTCURVE)", numbered from 0 for the primary array; moves to it.
    std::string hdu_name(int number) const {
        int status = 0;
        fits_movabs_hdu(file_.get(), number, nullptr, &status);
        std::string text = "HDU " + std::to_string(number - 1);
        char extname[FLEN_VALUE] = {};
        if (status == 0 &&
            fits_read_key(file_.get(), TSTRING, "EXTNAME", extname, nullptr, &status) == 0) {
            text += " (" + std::string(extname) + ")";
        }
        fits_clear_errmsg();
        return text;
    }

    void check(int status, const std::string& what) const {
        if (status == 0) {
            return;
        }
        throw input_error(source_ + ": " + (where_.empty() ? "" : where_ + ": ") + what + ": " +
                          error_text(status) + ".");
    }

    std::string source_;
    std::string bytes_;
    void* memory_ = nullptr;
    std::size_t memory_size_ = 0;
    std::string where_;
    std::unique_ptr<fitsfile, fits_closer> file_;
    int hdus_ = 0;
    bool default_hdu_ = false;
    long rows_ = 0;
};

time_series table_series(const fits_table& table, const std::string& source,
                         const series_options& options) {
    if (!options.flux.empty() && !options.mag.empty()) {
        throw input_error(source + ": give --flux or --mag, not both.");
    }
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
                       "with --flux" +
                       table.column_list());
        }
    }
    const int value = table.need(value_name, magnitudes ? "--mag" : "--flux");
    std::optional<int> error;
    if (!options.no_err) {
        error = options.err.empty() ? table.find(value_name + "_ERR")
                                    : std::optional<int>(table.need(options.err, "--err"));
    }
    std::vector<std::string> notes;
    if (options.time.empty() || value_name != options.flux || (error && options.err.empty())) {
        notes.push_back("reading " + table.title(time) + ", " + table.title(value) +
                        (error ? " and " + table.title(*error) : " (no error column)") + " from " +
                        table.where());
    }

    const std::vector<double> t = table.doubles(time);
    const std::vector<double> v = table.doubles(value);
    const std::vector<double> e = error ? table.doubles(*error) : std::vector<double>();
    std::vector<std::uint64_t> quality;
    if (const auto q = table.find("QUALITY"); q && options.quality_mask != 0) {
        quality = table.flags(*q);
    }
    struct where_column {
        where_test test;
        std::vector<std::string> texts;
    };
    std::vector<where_column> where;
    for (const where_condition& condition : options.where) {
        where.push_back(
            {where_test(condition), table.texts(table.need(condition.column, "--where"))});
    }

    column_values values;
    values.source = source;
    values.magnitudes = magnitudes;
    values.value_label = "column " + table.name(value);
    values.value_name = table.title(value);
    values.value_ref = values.value_name;
    values.notes = std::move(notes);
    skipped_rows& skipped = values.skipped;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!std::all_of(where.begin(), where.end(),
                         [&](const where_column& w) { return w.test.holds(w.texts[i]); })) {
            ++skipped.filtered;
        } else if (!quality.empty() && (quality[i] & options.quality_mask) != 0) {
            ++skipped.quality;
        } else if (!std::isfinite(t[i]) || !std::isfinite(v[i]) ||
                   (error && !std::isfinite(e[i]))) {
            ++skipped.missing;
        } else if (magnitudes && v[i] > options.mag_max) {
            ++skipped.no_value;
        } else if (error && !(e[i] > 0.0)) {
            if (skipped.bad_error++ == 0) {
                skipped.first_bad_error = "row " + std::to_string(i + 1);
            }
        } else {
            values.time.push_back(t[i]);
            values.value.push_back(v[i]);
            if (error) {
                values.error.push_back(e[i]);
            }
        }
    }
    if (values.time.empty() && skipped.filtered > 0) {
        std::string why;
        for (std::size_t k = 0; k < where.size(); ++k) {
            std::vector<std::string> seen;
            for (const std::string& text : where[k].texts) {
                if (std::find(seen.begin(), seen.end(), text) == seen.end()) {
                    seen.push_back(text);
                    if (seen.size() > 12) {
                        break;
                    }
                }
            }
            std::string list;
            for (std::size_t j = 0; j < seen.size() && j < 12; ++j) {
                list += (list.empty() ? "" : ", ") + field_quoted(seen[j]);
            }
            why += "; " + options.where[k].column + " holds " + (list.empty() ? "nothing" : list) +
                   (seen.size() > 12 ? ", ..." : "");
        }
        throw input_error(source + ": no row meets --where" + why + ".");
    }
    return series_finish(std::move(values), options);
}

} // namespace

time_series fits_table_read(const std::string& path, const series_options& options) {
    const fits_table table(path, path, {}, options.hdu);
    return table_series(table, path, options);
}

time_series fits_memory_read(std::string bytes, const std::string& source,
                             const series_options& options) {
    const fits_table table(source, {}, std::move(bytes), options.hdu);
    return table_series(table, source, options);
}

} // namespace dorvane::lab
