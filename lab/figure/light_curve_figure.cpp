// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/figure/light_curve_figure.h"

#include "lab/input_error.h"
#include "lab/output/file_output.h"

#include <QApplication>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGraphicsPathItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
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

// "Residual", in a unit of 10^exponent when not 0; short: the observers' "O−C".
QString residual_title(int exponent, bool short_form) {
    QString title = short_form ? QString::fromUtf8("O\u2212C") : QString("Residual");
    if (exponent == 0) {
        return title;
    }
    static const char16_t* const digits[] = {u"\u2070", u"\u00b9", u"\u00b2", u"\u00b3", u"\u2074",
                                             u"\u2075", u"\u2076", u"\u2077", u"\u2078", u"\u2079"};
    QString power = exponent < 0 ? QString::fromUtf8("\u207b") : QString();
    for (const QChar c : QString::number(std::abs(exponent))) {
        power += QString::fromUtf16(digits[c.digitValue()]);
    }
    return title + (short_form ? " " : " (") + QString::fromUtf8("\u00d710") + power +
           (short_form ? "" : ")");
}

// Error bars of the points (x, y ± sigma, all divided by unit) as one path under the series,
// clipped to the plot area.
void error_bars_add(QChart* chart, QAbstractSeries* series, const std::vector<double>& x,
                    const std::vector<double>& y, const std::vector<double>& sigma, double unit,
                    const QColor& colour, double width) {
    const QRectF area = chart->plotArea();
    QPainterPath path;
    for (std::size_t i = 0; i < x.size() && i < sigma.size(); ++i) {
        const QPointF top = chart->mapToPosition(QPointF(x[i], (y[i] + sigma[i]) / unit), series);
        const QPointF bottom =
            chart->mapToPosition(QPointF(x[i], (y[i] - sigma[i]) / unit), series);
        const double upper = std::max(top.y(), area.top());
        const double lower = std::min(bottom.y(), area.bottom());
        if (upper < lower && top.x() >= area.left() && top.x() <= area.right()) {
            path.moveTo(top.x(), upper);
            path.lineTo(top.x(), lower);
        }
    }
    auto* bars = new QGraphicsPathItem(path, chart);
    QPen pen(colour);
    pen.setWidthF(std::max(1.0, width));
    bars->setPen(pen);
    // Qt Charts stacks grid, axes and then series from z 2 upwards: between the two.
    bars->setZValue(3.5);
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
    // Text, markers and lines follow the resolution, and shrink together where a small figure
    // would otherwise elide its labels.
    const double nominal_text = 10.0 * content.dpi / 72.0;
    const double shrink = std::min(
        {1.0, content.height / (32.0 * nominal_text), content.width / (36.0 * nominal_text)});
    const double scale = content.dpi / 96.0 * shrink;
    QFont font = QApplication::font();
    font.setPixelSize(std::max(8, static_cast<int>(std::lround(nominal_text * shrink))));
    const double marker = 5.0 * scale;
    const bool bars = !content.sigma.empty() && content.sigma.size() == content.intensity.size();

    // the phases as drawn, the model on them, and the residuals
    std::vector<double> phase(content.phase.size());
    std::transform(content.phase.begin(), content.phase.end(), phase.begin(), figure_phase);
    double low = INFINITY;
    double high = -INFINITY;
    for (std::size_t i = 0; i < content.intensity.size(); ++i) {
        const double reach = bars ? content.sigma[i] : 0.0;
        low = std::min(low, content.intensity[i] - reach);
        high = std::max(high, content.intensity[i] + reach);
    }

    auto* curve = new QChart;
    QFont title_font = font;
    title_font.setPixelSize(font.pixelSize() * 5 / 4);
    title_font.setBold(true);
    // Cut to the figure's width first: the chart's own cutting of a long title takes time and
    // memory growing with the square of its length.
    curve->setTitle(
        QFontMetricsF(title_font)
            .elidedText(QString::fromStdString(content.title), Qt::ElideRight, content.width));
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
    QValueAxis* residual_axis = nullptr;
    std::vector<double> residual;
    double residual_unit = 1.0; // residuals are drawn in this unit, named in the axis title
    if (content.model) {
        auto* model = new QLineSeries;
        model->setName("Model");
        QPen pen(model_colour());
        pen.setWidthF(1.5 * scale);
        model->setPen(pen);
        for (int i = 0; i <= model_samples; ++i) {
            const double p = phase_low + (phase_high - phase_low) * i / model_samples;
            const double v = model_value(*content.model, content.setup, content.harmonic, p);
            model->append(p, v);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        curve->addSeries(model); // over the points, so that the curve stays visible

        double largest = 0.0;
        for (std::size_t i = 0; i < phase.size(); ++i) {
            residual.push_back(content.intensity[i] - model_value(*content.model, content.setup,
                                                                  content.harmonic,
                                                                  content.phase[i]));
            largest =
                std::max(largest, std::abs(residual.back()) + (bars ? content.sigma[i] : 0.0));
        }
        // Small residuals in a unit of 10^-3k, so that tick labels stay short.
        int exponent = 0;
        if (largest > 0.0 && largest < 0.01) {
            exponent = 3 * static_cast<int>(std::floor(std::log10(largest) / 3.0));
            residual_unit = std::pow(10.0, exponent);
        }
        residual_chart = new QChart;
        residual_chart->legend()->hide();
        residual_chart->setMargins(QMargins(0, 0, 0, 0));
        auto* residuals = points_make("Residual", marker, data_colour());
        for (std::size_t i = 0; i < phase.size(); ++i) {
            residuals->append(phase[i], residual[i] / residual_unit);
        }
        auto* zero = new QLineSeries;
        QPen zero_pen(model_colour());
        zero_pen.setWidthF(1.0 * scale);
        zero->setPen(zero_pen);
        zero->append(phase_low, 0.0);
        zero->append(phase_high, 0.0);
        residual_chart->addSeries(residuals);
        residual_chart->addSeries(zero);
        const double reach = largest > 0.0 ? 1.15 * largest / residual_unit : 0.01;
        auto* rx = axis_make("Orbital phase", phase_low, phase_high, font);
        residual_axis = axis_make(residual_title(exponent, false), -reach, reach, font);
        residual_axis->applyNiceNumbers();
        residual_axis->setTickCount(content.height < 600 ? 3 : 5);
        residual_chart->addAxis(rx, Qt::AlignBottom);
        residual_chart->addAxis(residual_axis, Qt::AlignLeft);
        for (auto* s : residual_chart->series()) {
            s->attachAxis(rx);
            s->attachAxis(residual_axis);
        }
        residual_axis->setProperty("exponent", exponent);
    }

    if (!std::isfinite(low)) {
        low = 0.0;
        high = 1.0;
    }
    const auto [y_low, y_high] = padded(low, high);
    // with a residual panel the phase axis is named and labelled once, under it
    auto* x_axis = axis_make(residual_chart ? "" : "Orbital phase", phase_low, phase_high, font);
    x_axis->setLabelsVisible(residual_chart == nullptr);
    auto* y_axis = axis_make("Normalised intensity", y_low, y_high, font);
    y_axis->applyNiceNumbers();
    curve->addAxis(x_axis, Qt::AlignBottom);
    curve->addAxis(y_axis, Qt::AlignLeft);
    for (auto* s : curve->series()) {
        s->attachAxis(x_axis);
        s->attachAxis(y_axis);
    }

    // Both panels on one page; the residuals get a quarter of the height, a third when small.
    QWidget& page = parts_->page;
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.setStyleSheet("background: white");
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* curve_view = new QChartView(curve);
    curve_view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(curve_view, content.height < 600 ? 3 : 6);
    if (residual_chart) {
        auto* residual_view = new QChartView(residual_chart);
        residual_view->setRenderHint(QPainter::Antialiasing);
        layout->addWidget(residual_view, content.height < 600 ? 2 : 2);
        residual_chart->setMinimumWidth(0);
    }
    page.resize(content.width, content.height);
    page.show();
    QApplication::processEvents();
    QFont axis_title = font;
    axis_title.setBold(true);
    if (QFontMetricsF(axis_title).horizontalAdvance(y_axis->titleText()) >
        curve->plotArea().height()) {
        y_axis->setTitleText("Intensity");
        QApplication::processEvents();
    }
    if (residual_chart) {
        // The title with its unit where the panel is tall enough, else the short one.
        const int exponent = residual_axis->property("exponent").toInt();
        const QString full = residual_title(exponent, false);
        if (QFontMetricsF(axis_title).horizontalAdvance(full) >
            residual_chart->plotArea().height()) {
            residual_axis->setTitleText(residual_title(exponent, true));
            QApplication::processEvents();
        }
        // The two plot areas share their left and right edges: the panel with the narrower
        // labels moves in, never the other way, which would cut labels and titles off.
        const QRectF top = curve->plotArea();
        const QRectF bottom = residual_chart->plotArea();
        const int left = static_cast<int>(std::lround(top.left() - bottom.left()));
        const int right = static_cast<int>(std::lround(bottom.right() - top.right()));
        QChart* const left_moves = left > 0 ? residual_chart : curve;
        QChart* const right_moves = right > 0 ? residual_chart : curve;
        QMargins m = left_moves->margins();
        m.setLeft(m.left() + std::abs(left));
        left_moves->setMargins(m);
        m = right_moves->margins();
        m.setRight(m.right() + std::abs(right));
        right_moves->setMargins(m);
        QApplication::processEvents();
    }
    if (bars) {
        // Thin bars behind the points, drawn once the panels have their final size.
        const QColor bar_colour(data_colour().red(), data_colour().green(), data_colour().blue(),
                                140);
        error_bars_add(curve, observed, phase, content.intensity, content.sigma, 1.0, bar_colour,
                       0.8 * scale);
        if (residual_chart) {
            error_bars_add(residual_chart, residual_chart->series().front(), phase, residual,
                           content.sigma, residual_unit, bar_colour, 0.8 * scale);
        }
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

std::vector<std::pair<QString, QRectF>> light_curve_figure::texts() const {
    std::vector<std::pair<QString, QRectF>> found;
    for (const QChartView* view : parts_->page.findChildren<QChartView*>()) {
        for (const QGraphicsItem* item : view->scene()->items()) {
            const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
            const auto* simple = dynamic_cast<const QGraphicsSimpleTextItem*>(item);
            if ((!text && !simple) || !item->isVisible()) {
                continue;
            }
            const QString shown = text ? text->toPlainText() : simple->text();
            if (shown.isEmpty()) {
                continue;
            }
            const QPolygon in_view = view->mapFromScene(item->sceneBoundingRect());
            const QRect in_page(view->mapTo(&parts_->page, in_view.boundingRect().topLeft()),
                                in_view.boundingRect().size());
            found.emplace_back(shown, QRectF(in_page));
        }
    }
    return found;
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
