// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/module1.h"
#include "model/light_curve.h"
#include "model/plot_points.h"
#include "platform/plot_surface.h"
#include "ui/form1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace dorvane;

namespace {

// Observed points are drawn in red and the model curve in black.
const QColor black(0, 0, 0);
const QColor red(255, 0, 0);

// Maps plot coordinates to a pixel of the kept image; outside the plot it returns a default
// QColor, which equals neither colour used here.
QColor pixel(const Form1& form, plot_point p) {
    const auto at = PlotSurface::pixel_of(p);
    return at ? form.Picture1->image().pixelColor(*at) : QColor();
}

// Counts the pixels of the plot that have the given colour.
int count_pixels(const QImage& image, QColor color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += image.pixelColor(x, y) == color ? 1 : 0;
        }
    }
    return n;
}

void set_fields(Form1& form, const QStringList& texts) {
    for (int field = 1; field <= texts.size(); ++field) {
        // Field numbers are 1-based; a shorter list leaves the later fields as they were.
        QSignalBlocker quiet(form.text(field)); // the rules are not under test here
        form.text(field)->setText(texts[field - 1]);
    }
}

void load_rows(observed_table& table, const std::vector<std::array<double, 2>>& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Writes rows from index 0 into the shared table; any rows past the new data_count keep
        // their old values.
        table.intensity_data[r] = rows[r];
    }
    table.data_count = static_cast<std::int16_t>(rows.size());
}

} // namespace

class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void startup_data();
    void startup();
    void tab_order();
    void default_curve_in_kept_image();
    void observed_points_drawn_before_curve();
    void parameters_the_model_cannot_take_data();
    void parameters_the_model_cannot_take();
    void timer_arming_redraws_once();
};

void Form1Test::startup_data() {
    QTest::addColumn<edition>("ed");
    QTest::addColumn<QString>("caption");
    QTest::newRow("edition 2.1") << edition::v21 << "Dorvane ver2.1";
    QTest::newRow("edition 2") << edition::v2 << "Dorvane ver2";
}

void Form1Test::startup() {
    QFETCH(edition, ed);
    QFETCH(QString, caption);
    Module1.data_count = 5; // left over: the load handler empties the table
    Form1 form(ed);
    QCOMPARE(form.windowTitle(), caption);
    QCOMPARE(Module1.data_count, 0);
    // Building the form redraws once, and the later show must not add a second redraw.
    QCOMPARE(form.redraw_count(), 1);
    const QStringList initial{"0.5", "0.5", "0.2", "0.5", "0.7", "0.3", "80", "100"};
    for (int field = 1; field <= 8; ++field) {
        QCOMPARE(form.text(field)->text(), initial[field - 1]);
    }
    QVERIFY(!form.Timer1->isActive());
    // The timer has a 50 ms interval and is not running after construction.
    QCOMPARE(form.Timer1->interval(), 50);
    QCOMPARE(form.command(18)->text(), QString("Read intensity data"));

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(583, 207));
    // Equal minimum and maximum sizes fix the window size, which matches the missing maximize
    // button.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.Picture1->geometry(), QRect(288, 8, 289, 193));
    // The 289 x 193 widget leaves a 285 x 189 contents area, 2 pixels of frame on each side, which
    // is the offset used for the grab comparison further down.
    QCOMPARE(form.Picture1->contentsRect().size(), QSize(285, 189));
    QCOMPARE(form.command(2)->geometry(), QRect(136, 24, 17, 17));
    QCOMPARE(form.text(8)->geometry(), QRect(184, 152, 57, 18));
    // QTRY waits because focus arrives only once the window is active.
    QTRY_COMPARE(QApplication::focusWidget(), form.text(1));
    QCOMPARE(form.redraw_count(), 1);
}

void Form1Test::tab_order() {
    Form1 form(edition::v21);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QList<QWidget*> expected;
    for (int field = 1; field <= 8; ++field) {
        expected << form.text(field);
    }
    expected << form.Picture1;
    // Command numbering starts at 2; after Picture1 the commands follow in numeric order through
    // 18.
    for (int number = 2; number <= 18; ++number) {
        expected << form.command(number);
    }
    QTRY_COMPARE(QApplication::focusWidget(), expected.front());
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected[i]);
    }
}

void Form1Test::default_curve_in_kept_image() {
    Form1 form(edition::v21);
    const QImage& image = form.Picture1->image();
    QCOMPARE(image.size(), QSize(285, 189));
    // The top-left corner is away from every dot, so it shows the background fill.
    QCOMPARE(image.pixelColor(0, 0), form.palette().color(QPalette::Base));
    // Out of eclipse the curve sits at y = 10, which is pixel row 16.
    QCOMPARE(image.pixelColor(0, 16), black);  // position 1, x = 0
    QCOMPARE(image.pixelColor(28, 16), black); // position 11, x = 36 (28.5 in pixels)
    QCOMPARE(image.pixelColor(28, 13), form.palette().color(QPalette::Base));
    // Star1 wholly hidden (positions 73..79): F = 0.075 of 0.25, y = 80, row 132.
    QCOMPARE(pixel(form, {259.0F, 80.0F}), black);
    // Star1 in front (positions 23..29): F = 0.238, y = 14.8.
    QCOMPARE(pixel(form, {79.0F, 14.8F}), black);
    // 100 dots of 9 pixels, a few overlapping at most.
    const int dark = count_pixels(image, black);
    // 100 dots of 9 pixels give at most 900 dark pixels; the lower bound allows for overlap.
    QVERIFY2(dark > 600 && dark <= 900, qPrintable(QString::number(dark)));
    QCOMPARE(count_pixels(image, red), 0);

    // Covering or hiding the window does not touch the kept image.
    const QImage before = image.copy();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.showMinimized();
    form.showNormal();
    QCOMPARE(form.Picture1->image(), before);
    QCOMPARE(form.redraw_count(), 1);
    // The grab includes the frame, so the 285 x 189 area at offset 2 must match the kept image
    // pixel for pixel.
    QCOMPARE(form.Picture1->grab().toImage().copy(2, 2, 285, 189).convertToFormat(image.format()),
             before);
}

void Form1Test::observed_points_drawn_before_curve() {
    Form1 form(edition::v21);
    // One red point under a black one (x = 0, y = 10) and one alone.
    load_rows(Module1, {{0.0, 10.0}, {180.0, 60.0}});
    form.light_curve_draw();
    QCOMPARE(pixel(form, {0.0F, 10.0F}), black);
    QCOMPARE(pixel(form, {180.0F, 60.0F}), red);
    // Only the lone point's 9 pixels stay red; the black dot drawn later at (0, 10) covers the
    // other point completely.
    QCOMPARE(count_pixels(form.Picture1->image(), red), 9);

    // Rows at and beyond data_count are never drawn.
    Module1.data_count = 1;
    form.light_curve_draw();
    QCOMPARE(count_pixels(form.Picture1->image(), red), 0);
    // Module1 is shared by every test, so its count is emptied again.
    Module1.data_count = 0;
}

void Form1Test::parameters_the_model_cannot_take_data() {
    QTest::addColumn<QStringList>("texts");
    // A shorter list changes only the first fields; "x" as points is not a number at all.
    QTest::newRow("mass 0") << QStringList{"0"};
    QTest::newRow("radius negative") << QStringList{"0.5", "0.5", "-0.2"};
    QTest::newRow("radius overflows when squared") << QStringList{"0.5", "0.5", "1e200"};
    QTest::newRow("luminosity infinite") << QStringList{"0.5", "0.5", "0.2", "0.5", "1e400"};
    QTest::newRow("both luminosities 0")
        << QStringList{"0.5", "0.5", "0.2", "0.5", "0", "0", "80", "100"};
    QTest::newRow("361 points") << QStringList{"0.5", "0.5", "0.2", "0.5",
                                               "0.7", "0.3", "80",  "361"};
    QTest::newRow("no points") << QStringList{"0.5", "0.5", "0.2", "0.5", "0.7", "0.3", "80", "x"};
}

void Form1Test::parameters_the_model_cannot_take() {
    QFETCH(QStringList, texts);
    Form1 form(edition::v2);
    set_fields(form, texts);
    load_rows(Module1, {{90.0, 50.0}, {270.0, 100.0}});
    form.light_curve_draw();
    QCOMPARE(count_pixels(form.Picture1->image(), black), 0);
    // No curve is drawn, but both observed points still are: 2 dots of 9 pixels make 18 red
    // pixels.
    QCOMPARE(count_pixels(form.Picture1->image(), red), 18);
    Module1.data_count = 0;
}

void Form1Test::timer_arming_redraws_once() {
    Form1 form(edition::v21);
    QSignalSpy redraws(&form, &Form1::redrawn);
    form.Timer1->start();
    // Starting the timer gives exactly one redraw, after which the timer has stopped itself.
    QTRY_COMPARE(redraws.count(), 1);
    QVERIFY(!form.Timer1->isActive());
    // 150 ms spans three intervals, enough time for a second redraw to appear if the timer were
    // still running.
    QTest::qWait(150);
    QCOMPARE(redraws.count(), 1);
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
