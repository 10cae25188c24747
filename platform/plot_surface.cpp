// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/plot_surface.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace dorvane {

PlotSurface::PlotSurface(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(border);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_StaticContents);
    set_pixel_ratio(devicePixelRatioF());
}

void PlotSurface::set_pixel_ratio(qreal ratio) {
    if (!image_.isNull() && ratio == image_.devicePixelRatio()) {
        return;
    }
    image_ = QImage(static_cast<int>(std::ceil(area_width * ratio)),
                    static_cast<int>(std::ceil(area_height * ratio)), QImage::Format_RGB32);
    image_.setDevicePixelRatio(ratio);
    clear();
}

void PlotSurface::clear() {
    // The active colours, so that a redraw while the window is in the background looks the same.
    image_.fill(palette().color(QPalette::Active, QPalette::Base));
}

std::optional<QPoint> PlotSurface::pixel_of(plot_point p) {
    const double column = std::floor(static_cast<double>(p.x) * x_scale / 15.0);
    const double row = std::floor(static_cast<double>(p.y) * y_scale / 15.0);
    // Also rejects NaN and infinities before anything becomes an int.
    const bool touches =
        column >= -1.0 && column <= area_width && row >= -1.0 && row <= area_height;
    if (!touches) {
        return std::nullopt;
    }
    return QPoint(static_cast<int>(column), static_cast<int>(row));
}

void PlotSurface::plot_points(std::span<const plot_point> points, QColor color) {
    if (points.empty()) {
        return;
    }
    // Dots are placed in device pixels: one size for all, centred on the point's pixel to within
    // half a device pixel. At a whole ratio that is the 3 x 3 dot enlarged exactly.
    const qreal ratio = image_.devicePixelRatio();
    const int size = static_cast<int>(std::lround(3.0 * ratio));
    const auto corner = [&](int pixel) {
        return static_cast<int>(std::floor((pixel + 0.5) * ratio - size / 2.0 + 0.5));
    };
    image_.setDevicePixelRatio(1.0);
    {
        QPainter painter(&image_);
        for (const plot_point& p : points) {
            if (const auto pixel = pixel_of(p)) {
                painter.fillRect(corner(pixel->x()), corner(pixel->y()), size, size, color);
            }
        }
    }
    image_.setDevicePixelRatio(ratio);
}

void PlotSurface::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    // The image is rounded up to whole device pixels; keep the part past the area off the border.
    painter.setClipRect(area);
    painter.drawImage(area.topLeft(), image_);
}

} // namespace dorvane
