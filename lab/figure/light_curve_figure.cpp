// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/figure/light_curve_figure.h"

#include "lab/input_error.h"
#include "lab/output/file_output.h"

#include <QApplication>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QLineSeries>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace dorvane::lab {

namespace {

constexpr double phase_low = -0.25;
constexpr double phase_high = 0.75;
constexpr int model_samples = 2000;

int app_argc = 1;
char app_name[] = "dorvane-lab";
char* app_argv[] = {app_name, nullptr};

QValueAxis* axis_make(const QString& title, double low, double high, const QFont& font) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(low, high);
    axis->setLabelsFont(font);
    QFont title_font = font;
    title_font.setBold(true);
    axis->setTitleFont(title_font);
    axis->setGridLineVisible(true);
    return axis;
}

QScatterSeries* points_make(const QString& name, double marker, const QColor& colour) {
    auto* series = new QScatterSeries;
    series->setName(name);
    series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    series->setMarkerSize(marker);
    series->setColor(colour);
    series->setBorderColor(colour);
    return series;
}

// A margin of a tenth of the span around [low, high].
std::pair<double, double> padded(double low, double high) {
    const double span = high - low > 1e-9 ? high - low : 0.1;
    return {low - 0.1 * span, high + 0.1 * span};
}

} // namespace

double figure_phase(double phase) {
    return phase - std::floor(phase - phase_low);
}

// The offscreen platform notes what it cannot do for a window; a figure needs none of it.
static void message_filter(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (message.contains("propagateSizeHints") || message.contains("XDG_RUNTIME_DIR")) {
        return;
    }
    qt_message_output(type, context, message);
}

figure_session::figure_session() {
    if (QApplication::instance() == nullptr) {
        qInstallMessageHandler(message_filter);
        // The figure is drawn in memory: no display is needed nor wanted.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(app_argc, app_argv);
    }
}

figure_session::~figure_session() = default;

struct light_curve_figure::parts {
    QWidget page;
    QChartView* curve_view = nullptr;
    QChart* curve = nullptr;
    QScatterSeries* observed = nullptr;
};

QColor light_curve_figure::data_colour() {
    return QColor(220, 30, 30); // the windows draw observed points in red
}

QColor light_curve_figure::model_colour() {
    return QColor(0, 0, 0); // and the model in black
}

light_curve_figure::light_curve_figure(const figure_content& content)
    : content_(content), parts_(std::make_unique<parts>()) {
    const double scale = content.dpi / 96.0;
    QFont font = QApplication::font();
    font.setPixelSize(std::max(8, static_cast<int>(std::lround(10.0 * content.dpi / 72.0))));
    const double marker = 5.0 * scale;

    // the phases as drawn, the model on them, and the residuals
    std::vector<double> phase(content.phase.size());
    std::transform(content.phase.begin(), content.phase.end(), phase.begin(), figure_phase);
    double low = INFINITY;
    double high = -INFINITY;
    for (const double v : content.intensity) {
        low = std::min(low, v);
        high = std::max(high, v);
    }

    auto* curve = new QChart;
    curve->setTitle(QString::fromStdString(content.title));
    QFont title_font = font;
    title_font.setPixelSize(font.pixelSize() * 5 / 4);
    title_font.setBold(true);
    curve->setTitleFont(title_font);
    curve->legend()->setFont(font);
    curve->legend()->setAlignment(Qt::AlignTop);
    curve->setMargins(QMargins(0, 0, 0, 0));

    auto* observed = points_make("Observed", marker, data_colour());
    for (std::size_t i = 0; i < phase.size(); ++i) {
        observed->append(phase[i], content.intensity[i]);
    }
    curve->addSeries(observed);

    QChart* residual_chart = nullptr;
    if (content.model) {
        auto* model = new QLineSeries;
        model->setName("Model");
        QPen pen(model_colour());
        pen.setWidthF(1.5 * scale);
        model->setPen(pen);
        for (int i = 0; i <= model_samples; ++i) {
            const double p = phase_low + (phase_high - phase_low) * i / model_samples;
            const double v = model_intensity(*content.model, p);
            model->append(p, v);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        curve->addSeries(model); // over the points, so that the curve stays visible

        residual_chart = new QChart;
        residual_chart->legend()->hide();
        residual_chart->setMargins(QMargins(0, 0, 0, 0));
        auto* residuals = points_make("Residual", marker, data_colour());
        double largest = 0.0;
        for (std::size_t i = 0; i < phase.size(); ++i) {
            const double r =
                content.intensity[i] - model_intensity(*content.model, content.phase[i]);
            residuals->append(phase[i], r);
            largest = std::max(largest, std::abs(r));
        }
        auto* zero = new QLineSeries;
        QPen zero_pen(model_colour());
        zero_pen.setWidthF(1.0 * scale);
        zero->setPen(zero_pen);
        zero->append(phase_low, 0.0);
        zero->append(phase_high, 0.0);
        residual_chart->addSeries(residuals);
        residual_chart->addSeries(zero);
        const double reach = largest > 0.0 ? 1.15 * largest : 0.01;
        auto* rx = axis_make("Orbital phase", phase_low, phase_high, font);
        auto* ry = axis_make("Residual", -reach, reach, font);
        ry->applyNiceNumbers();
        residual_chart->addAxis(rx, Qt::AlignBottom);
        residual_chart->addAxis(ry, Qt::AlignLeft);
        for (auto* s : residual_chart->series()) {
            s->attachAxis(rx);
            s->attachAxis(ry);
        }
    }

    if (!std::isfinite(low)) {
        low = 0.0;
        high = 1.0;
    }
    const auto [y_low, y_high] = padded(low, high);
    // with a residual panel the phase axis is named once, under it
    auto* x_axis = axis_make(residual_chart ? "" : "Orbital phase", phase_low, phase_high, font);
    auto* y_axis = axis_make("Normalised intensity", y_low, y_high, font);
    y_axis->applyNiceNumbers();
    curve->addAxis(x_axis, Qt::AlignBottom);
    curve->addAxis(y_axis, Qt::AlignLeft);
    for (auto* s : curve->series()) {
        s->attachAxis(x_axis);
        s->attachAxis(y_axis);
    }

    // Both panels on one page; the curve gets three quarters of the height.
    QWidget& page = parts_->page;
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.setStyleSheet("background: white");
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* curve_view = new QChartView(curve);
    curve_view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(curve_view, 3);
    if (residual_chart) {
        auto* residual_view = new QChartView(residual_chart);
        residual_view->setRenderHint(QPainter::Antialiasing);
        layout->addWidget(residual_view, 1);
        // the two panels' plot areas share their left and right edges
        residual_chart->setMinimumWidth(0);
    }
    page.resize(content.width, content.height);
    page.show();
    QApplication::processEvents();
    if (residual_chart) {
        // line the residual panel's plot area up under the curve's
        const QRectF top = curve->plotArea();
        const QRectF bottom = residual_chart->plotArea();
        const QMargins m = residual_chart->margins();
        residual_chart->setMargins(
            QMargins(m.left() + static_cast<int>(top.left() - bottom.left()), m.top(),
                     m.right() + static_cast<int>(bottom.right() - top.right()), m.bottom()));
        QApplication::processEvents();
    }
    parts_->curve_view = curve_view;
    parts_->curve = curve;
    parts_->observed = observed;
}

light_curve_figure::~light_curve_figure() = default;

QImage light_curve_figure::image() const {
    QImage image(content_.width, content_.height, QImage::Format_ARGB32);
    const int dots_per_metre = static_cast<int>(std::lround(content_.dpi / 0.0254));
    image.setDotsPerMeterX(dots_per_metre);
    image.setDotsPerMeterY(dots_per_metre);
    image.fill(Qt::white);
    QPainter painter(&image);
    parts_->page.render(&painter);
    return image;
}

QPointF light_curve_figure::to_pixel(double phase, double intensity) const {
    const QPointF scene =
        parts_->curve->mapToPosition(QPointF(figure_phase(phase), intensity), parts_->observed);
    const QPoint in_view = parts_->curve_view->mapFromScene(scene);
    return QPointF(parts_->curve_view->mapTo(&parts_->page, in_view));
}

std::string light_curve_figure::encoded(const std::string& format) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const auto failed = [&format] {
        return input_error("the " + format + " figure could not be drawn.");
    };
    if (format == "png") {
        if (!image().save(&buffer, "PNG")) {
            throw failed();
        }
    } else if (format == "svg") {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(content_.width, content_.height));
        svg.setViewBox(QRect(0, 0, content_.width, content_.height));
        svg.setResolution(static_cast<int>(std::lround(content_.dpi)));
        svg.setTitle(QString::fromStdString(content_.title));
        QPainter painter;
        if (!painter.begin(&svg)) {
            throw failed();
        }
        parts_->page.render(&painter);
        if (!painter.end()) {
            throw failed();
        }
    } else if (format == "pdf") {
        QPdfWriter pdf(&buffer);
        pdf.setResolution(static_cast<int>(std::lround(content_.dpi)));
        pdf.setPageSize(
            QPageSize(QSizeF(content_.width / content_.dpi, content_.height / content_.dpi),
                      QPageSize::Inch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(QString::fromStdString(content_.title));
        QPainter painter;
        if (!painter.begin(&pdf)) {
            throw failed();
        }
        const double fit = std::min(pdf.width() / static_cast<double>(content_.width),
                                    pdf.height() / static_cast<double>(content_.height));
        painter.scale(fit, fit);
        parts_->page.render(&painter);
        if (!painter.end()) {
            throw failed();
        }
    } else {
        throw input_error("a figure is PNG, SVG or PDF, not '" + format + "'.");
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string figure_format(const std::string& path) {
    const std::string suffix =
        QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
    return suffix == "png" || suffix == "svg" || suffix == "pdf" ? suffix : std::string();
}

void light_curve_figure::write(const std::string& path, bool force) const {
    const std::string format = figure_format(path);
    if (format.empty()) {
        throw input_error(path + ": the figure's file name must end in .png, .svg or .pdf.");
    }
    output_file out(path, force);
    out.write(encoded(format));
    out.commit();
}

} // namespace dorvane::lab
