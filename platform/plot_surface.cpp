#include "platform/plot_surface.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace dorvane {

PlotSurface::PlotSurface(QWidget* parent)
    : QFrame(parent), image_(area_width, area_height, QImage::Format_RGB32) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(border);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_StaticContents);
    clear();
}

void PlotSurface::clear() {
    image_.fill(palette().color(QPalette::Base));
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
    QPainter painter(&image_);
    for (const plot_point& p : points) {
        if (const auto pixel = pixel_of(p)) {
            painter.fillRect(pixel->x() - 1, pixel->y() - 1, 3, 3, color);
        }
    }
}

void PlotSurface::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.drawImage(area.topLeft(), image_);
}

} // namespace dorvane
