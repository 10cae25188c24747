// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/module1.h"
#include "platform/plot_surface.h"
#include "ui/form1.h"

#include <QPalette>
#include <QTest>

#include <cmath>
#include <vector>

using namespace dorvane;

namespace {

// A colour that neither the background nor the curve uses, so every pixel of exactly this colour
// belongs to a plotted dot.
const QColor ink(20, 40, 60);

// The bounding box and the number of pixels of the given colour within rect.
struct blob {
    QRect box;
    int pixels = 0;
};

// The rect is first clipped to the image. Every pixel inside it, right and bottom edges included,
// is compared for an exact colour match. The box grows as the union of the 1x1 squares found; with
// no match it stays null and the count stays 0.
blob find_blob(const QImage& image, QRect rect, QColor color) {
    blob b;
    rect &= image.rect();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixelColor(x, y) == color) {
                b.box |= QRect(x, y, 1, 1);
                ++b.pixels;
            }
        }
    }
    return b;
}

} // namespace

class PlotSurfaceTest : public QObject {
    Q_OBJECT

private slots:
    void dotsAreOneSizeCentredOnTheirPixel_data();
    void dotsAreOneSizeCentredOnTheirPixel();
    void wholeRatioEnlargesTheOneToOnePicture_data();
    void wholeRatioEnlargesTheOneToOnePicture();
    void curveTakesTheSchemesTextColour();
};

// The expected side of a dot in device pixels for each pixel ratio: 3 at ratio 1, 4 at 1.25, 5 at
// both 1.5 and 1.75, 6 at 2 and 9 at 3.
void PlotSurfaceTest::dotsAreOneSizeCentredOnTheirPixel_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("size");
    QTest::newRow("1") << 1.0 << 3;
    QTest::newRow("1.25") << 1.25 << 4;
    QTest::newRow("1.5") << 1.5 << 5;
    QTest::newRow("1.75") << 1.75 << 5;
    QTest::newRow("2") << 2.0 << 6;
    QTest::newRow("3") << 3.0 << 9;
}

// The image is ceil(285 * ratio) by ceil(189 * ratio) device pixels; at 1.25 that is 357 by 237.
void PlotSurfaceTest::dotsAreOneSizeCentredOnTheirPixel() {
    QFETCH(double, ratio);
    QFETCH(int, size);
    PlotSurface surface;
    surface.set_pixel_ratio(ratio);
    const QImage& image = surface.image();
    QCOMPARE(image.devicePixelRatio(), ratio);
    QCOMPARE(image.size(), QSize(int(std::ceil(285 * ratio)), int(std::ceil(189 * ratio))));

    // Points at every phase of the pixel grid, apart enough that no two dots touch, and none
    // at an edge of the area.
    std::vector<plot_point> points;
    // The steps of 9.37 and 9.13 are not whole numbers, so the points fall at many different
    // offsets within a pixel.
    for (float x = 3.0F; x < 355.0F; x += 9.37F) {
        for (float y = 3.0F; y < 110.0F; y += 9.13F) {
            points.push_back({x, y});
        }
    }
    surface.plot_points(points, ink);

    int total = 0;
    for (const plot_point p : points) {
        // The centre of the point's logical pixel, in device pixels. Pixel (10, 4) at ratio 1.5
        // gives (15.75, 6.75).
        const QPoint pixel = *PlotSurface::pixel_of(p);
        const QPointF centre((pixel.x() + 0.5) * ratio, (pixel.y() + 0.5) * ratio);
        // Searches a square of side 2 * size around the centre, large enough to hold the whole
        // expected dot.
        const int reach = size;
        const blob dot = find_blob(
            image, QRect(int(centre.x()) - reach, int(centre.y()) - reach, 2 * reach, 2 * reach),
            ink);
        const QString where =
            QStringLiteral("point (%1, %2), pixel (%3, %4), dot %5x%6 at (%7, %8)")
                .arg(p.x)
                .arg(p.y)
                .arg(pixel.x())
                .arg(pixel.y())
                .arg(dot.box.width())
                .arg(dot.box.height())
                .arg(dot.box.x())
                .arg(dot.box.y());
        // The dot must be a solid square: its box exactly size by size, with every pixel inside it
        // inked.
        QVERIFY2(dot.box.size() == QSize(size, size) && dot.pixels == size * size,
                 qPrintable(where));
        // The dot's centre may be off the pixel's centre by at most half a device pixel on each
        // axis.
        const QPointF dot_centre(dot.box.x() + size / 2.0, dot.box.y() + size / 2.0);
        QVERIFY2(std::abs(dot_centre.x() - centre.x()) <= 0.5 &&
                     std::abs(dot_centre.y() - centre.y()) <= 0.5,
                 qPrintable(where));
        total += dot.pixels;
    }
    // The whole image must hold no ink beyond the dots counted one by one, so no dot leaks outside
    // its searched square.
    QCOMPARE(find_blob(image, image.rect(), ink).pixels, total);
}

void PlotSurfaceTest::wholeRatioEnlargesTheOneToOnePicture_data() {
    QTest::addColumn<int>("ratio");
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
}

// At a whole-number ratio the drawing must equal the 1:1 picture enlarged by pixel repetition,
// FastTransformation being nearest-neighbour scaling. This includes dots cut at the edges.
void PlotSurfaceTest::wholeRatioEnlargesTheOneToOnePicture() {
    QFETCH(int, ratio);
    observed_table table;
    Form1 form(edition::v21, table);
    // A window that was never shown still draws at ratio 1.
    QCOMPARE(form.Picture1->pixel_ratio(), 1.0);
    // Observed points at the edges and corners of the area too, where dots are cut.
    const double rows[][2] = {{0, 0}, {360, 114.5}, {0, 114.5}, {360, 0}, {180, 60}, {90, 113}};
    for (const auto& row : rows) {
        // Appends each row to the shared table, advancing data_count.
        table.intensity_data[table.data_count++] = {row[0], row[1]};
    }
    form.light_curve_draw();
    // copy() detaches the saved picture, so the redraw at the new ratio cannot alter it.
    const QImage one = form.Picture1->image().copy();

    form.Picture1->set_pixel_ratio(ratio);
    form.light_curve_draw();
    QImage enlarged = one.scaled(one.size() * ratio, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    enlarged.setDevicePixelRatio(ratio);
    QCOMPARE(form.Picture1->image(), enlarged);
}

// The background follows the palette's Base colour and the computed curve its Text colour.
void PlotSurfaceTest::curveTakesTheSchemesTextColour() {
    observed_table table;
    Form1 form(edition::v21, table);
    table.intensity_data[0] = {180.0, 60.0}; // clear of the curve
    table.data_count = 1;
    QPalette dark = form.palette();
    dark.setColor(QPalette::Base, QColor(0x2D, 0x2D, 0x2D));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEC));
    form.setPalette(dark);
    form.light_curve_draw();

    const QImage& image = form.Picture1->image();
    QCOMPARE(image.pixelColor(0, 0), QColor(0x2D, 0x2D, 0x2D));
    // Out of eclipse the curve sits at y = 10: pixel row 16 from x = 0.
    QCOMPARE(image.pixelColor(0, 16), QColor(0xEE, 0xEE, 0xEC));
    // Observed points stay red whatever the scheme.
    QCOMPARE(image.pixelColor(*PlotSurface::pixel_of({180.0F, 60.0F})), QColor(255, 0, 0));
    // No pure black remains, so nothing is drawn in a fixed black.
    QCOMPARE(find_blob(image, image.rect(), QColor(0, 0, 0)).pixels, 0);
}

QTEST_MAIN(PlotSurfaceTest)
#include "plot_surface_test.moc"
