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
    // Draws each point as a 3 x 3 pixel dot; points not finite or wholly outside are skipped.
    void plot_points(std::span<const plot_point> points, QColor color);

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
