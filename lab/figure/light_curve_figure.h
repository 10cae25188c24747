// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/eclipse_model.h"
#include "lab/fit/fit_params.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QApplication;
class QWidget;

namespace dorvane::lab {

// What a figure shows: the observed points, optionally the model with a residual panel.
struct figure_content {
    std::vector<double> phase;
    std::vector<double> intensity;
    std::vector<double> sigma; // each point's error, drawn as a bar; empty: none
    std::optional<param_values> model;
    model_setup setup;            // the model's law, exposure and harmonics
    std::vector<double> harmonic; // a_1, b_1, ...
    std::string title;
    int width = 1200;   // pixels, at least min_width
    int height = 900;   // at least min_height
    double dpi = 150.0; // sets the size of text, markers and lines, and the PDF page size
};

// The smallest figure laid out without cut or elided labels.
inline constexpr int figure_min_width = 400;
inline constexpr int figure_min_height = 300;

// The application object the charts need, on the offscreen platform so that no display is
// needed. Made first, before any figure; does nothing when the program already has one.
class figure_session {
public:
    figure_session();
    ~figure_session();
    figure_session(const figure_session&) = delete;
    figure_session& operator=(const figure_session&) = delete;

private:
    std::unique_ptr<QApplication> application_;
};

// The figure laid out at its size: the light curve on top, the residuals under it.
class light_curve_figure {
public:
    explicit light_curve_figure(const figure_content& content);
    ~light_curve_figure();

    QImage image() const;
    // The figure as a file's bytes: format "png", "svg" or "pdf". Throws input_error.
    std::string encoded(const std::string& format) const;
    // Writes PNG, SVG or PDF by the file's extension, through output_file. Throws input_error.
    void write(const std::string& path, bool force = true) const;
    // Where a point of the light-curve panel lands in the image, in pixels.
    QPointF to_pixel(double phase, double intensity) const;

    // Every text drawn (titles, tick labels, the legend) and where it lands in the image.
    std::vector<std::pair<QString, QRectF>> texts() const;

    static QColor data_colour();
    static QColor model_colour();

private:
    struct parts;
    figure_content content_;
    std::unique_ptr<parts> parts_;
};

// "png", "svg" or "pdf" by the name's extension (any case), or empty for any other name.
std::string figure_format(const std::string& path);

// The phase a figure draws a point at: in [-0.25, 0.75), both eclipses inside the axis.
double figure_phase(double phase);

} // namespace dorvane::lab
