// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/plot_points.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPoint>

#include <optional>
#include <span>

namespace dorvane {

// Picture1: a sunken frame around a kept image in which points are drawn in user coordinates
// (x 0..360 across, y downward at the fixed scale below). What is drawn stays in the image, so
// covering, minimising or drawing before the window shows loses nothing.
class PlotSurface : public QFrame {
public:
    static constexpr int area_width = 285;
    static constexpr int area_height = 189;
    static constexpr int border = 2;
    // Layout units per user unit.
    static constexpr double x_scale = 11.875;
    static constexpr double y_scale = 24.750099182128906;

    explicit PlotSurface(QWidget* parent = nullptr);

    // Fills the kept image with the desktop's window-background colour.
    void clear();
    // Draws each point as a dot 3 pixels wide, centred on its pixel; points not finite or wholly
    // outside are skipped. At a device pixel ratio above 1 the dot is about 3 x ratio device
    // pixels wide, the same for every dot.
    void plot_points(std::span<const plot_point> points, QColor color);

    // The kept image holds device pixels: ratio x the drawing area, rounded up. Changing the
    // ratio clears the image; the caller redraws.
    qreal pixel_ratio() const { return image_.devicePixelRatio(); }
    void set_pixel_ratio(qreal ratio);

    const QImage& image() const { return image_; }

    // The drawing-area pixel that contains the user point, if its coordinates are finite and
    // its dot touches the drawing area.
    static std::optional<QPoint> pixel_of(plot_point p);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace dorvane
