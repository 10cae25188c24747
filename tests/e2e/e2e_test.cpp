// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the real programs in an X server and works them through xdotool: clicks, keys and
// screenshots, nothing the program does not show a user.
#include "data/intensity_file.h"
#include "lab/fold/fold.h"
#include "model/light_curve.h"
#include "model/plot_points.h"
#include "platform/plot_surface.h"
#include "tests/lab/model_series.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace dorvane;

namespace {

// The drawing area of Picture1 inside Form1's client area (pixels).
const QPoint plot_origin(288 + 2, 8 + 2);

QString xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(20000);
    if (const QByteArray errors = p.readAllStandardError(); !errors.isEmpty()) {
        qWarning() << "xdotool" << args << errors;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The X window of the visible top-level whose caption is exactly name, once it shows.
QString wait_for_window(const QString& name) {
    const QString id = xdotool({"search", "--sync", "--onlyvisible", "--name",
                                QStringLiteral("^%1$").arg(QRegularExpression::escape(name))});
    return id.section('\n', 0, 0);
}

bool window_exists(const QString& name) {
    return !xdotool({"search", "--onlyvisible", "--name",
                     QStringLiteral("^%1$").arg(QRegularExpression::escape(name))})
                .isEmpty();
}

QImage grab(const QString& window) {
    return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
}

void click(const QString& window, QPoint at) {
    xdotool({"mousemove", "--sync", "--window", window, QString::number(at.x()),
             QString::number(at.y()), "click", "1"});
}

// A control's centre from its layout-unit box.
QPoint centre(int left, int top, int width, int height) {
    return {(left + width / 2) / 15, (top + height / 2) / 15};
}

void type(const QString& text) {
    xdotool({"type", "--delay", "30", text});
}
void key(const QString& keys) {
    xdotool(QStringList{"key", "--delay", "30"} + keys.split(QLatin1Char(' ')));
}

// The text of the focused field, copied as a user would copy it.
QString copy_focused_field() {
    QProcess::execute(QStringLiteral("xsel"), {"--clipboard", "--clear"});
    key(QStringLiteral("ctrl+a ctrl+c"));
    QString text;
    (void)QTest::qWaitFor(
        [&] {
            QProcess xsel;
            xsel.start(QStringLiteral("xsel"), {"--clipboard", "--output"});
            xsel.waitForFinished();
            text = QString::fromUtf8(xsel.readAllStandardOutput());
            return !text.isEmpty();
        },
        5000);
    return text;
}

QColor plot_pixel(const QImage& shot, plot_point p) {
    const auto at = PlotSurface::pixel_of(p);
    return at ? shot.pixelColor(plot_origin + *at) : QColor();
}

// The positions the model puts the black dots at for these parameters.
std::vector<plot_point> expected_curve(const curve_params& p) {
    light_curve_table table{};
    computed_points_buffer points{};
    const double max_flux = light_curve_compute(p, 3.14159265, table);
    const std::size_t n = computed_points(p, table, max_flux, points);
    return {points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n)};
}

int dots_in_colour(const QImage& shot, const std::vector<plot_point>& points, QColor colour) {
    int n = 0;
    for (const plot_point& p : points) {
        n += plot_pixel(shot, p) == colour ? 1 : 0;
    }
    return n;
}

int pixels_in_colour(const QImage& shot, QColor colour) {
    int n = 0;
    for (int y = 0; y < PlotSurface::area_height; ++y) {
        for (int x = 0; x < PlotSurface::area_width; ++x) {
            n += shot.pixelColor(plot_origin + QPoint(x, y)) == colour ? 1 : 0;
        }
    }
    return n;
}

const QColor black(0, 0, 0);
const QColor red(255, 0, 0);
constexpr curve_params defaults{0.5, 0.5, 0.2, 0.5, 0.7, 0.3, 80, 100};

class Program {
public:
    Program(const char* variable, const QString& caption) {
        process_.start(qEnvironmentVariable(variable), {});
        window_ = wait_for_window(caption);
        xdotool({"windowfocus", "--sync", window_});
    }
    ~Program() {
        process_.kill();
        process_.waitForFinished();
    }
    const QString& window() const { return window_; }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    QString window_;
};

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void default_curve_on_start_data();
    void default_curve_on_start();
    void typing_and_stepping_redraw();
    void reading_an_intensity_file();
    void folding_a_time_series();
};

void EndToEndTest::default_curve_on_start_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("caption");
    QTest::newRow("dorvane21") << QByteArray("DORVANE21") << "Dorvane ver2.1";
    QTest::newRow("Dorvane") << QByteArray("DORVANE2") << "Dorvane ver2";
}

void EndToEndTest::default_curve_on_start() {
    QFETCH(QByteArray, variable);
    QFETCH(QString, caption);
    Program program(variable.constData(), caption);
    QVERIFY(!program.window().isEmpty());
    const QImage shot = grab(program.window());
    shot.save(QStringLiteral("e2e_start_%1.png").arg(QString::fromLatin1(variable)));
    QCOMPARE(shot.size(), QSize(583, 207));
    const auto curve = expected_curve(defaults);
    QCOMPARE(curve.size(), std::size_t{100});
    QCOMPARE(dots_in_colour(shot, curve, black), 100);
    QCOMPARE(pixels_in_colour(shot, red), 0);
    // Typing goes into the mass of star1.
    QCOMPARE(copy_focused_field(), QString("0.5"));
}

void EndToEndTest::typing_and_stepping_redraw() {
    Program program("DORVANE21", QStringLiteral("Dorvane ver2.1"));
    const QString& w = program.window();
    // Inclination: select the field, type 60, then "+" once.
    click(w, centre(2760, 1800, 855, 270));
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("60"));
    click(w, centre(3840, 1800, 255, 255));
    click(w, centre(2760, 1800, 855, 270));
    QCOMPARE(copy_focused_field(), QString(" 61"));

    curve_params p = defaults;
    p.inclination = 61;
    const auto curve = expected_curve(p);
    QImage shot;
    QTRY_COMPARE((shot = grab(w), dots_in_colour(shot, curve, black)), int(curve.size()));
    // The default curve's deep eclipse (y = 80) is gone at 61 degrees.
    QVERIFY(plot_pixel(shot, {259.0F, 80.0F}) != black);
    shot.save(QStringLiteral("e2e_inclination_61.png"));
}

void EndToEndTest::reading_an_intensity_file() {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.dat"));
    const QString bad = dir.filePath(QStringLiteral("bad.dat"));
    {
        QFile f(good);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0.5, 0.5\n0.6, 0.3\n0.75, 0.2\n");
        QFile g(bad);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write("0.1, 0.5\nabc, 1\n");
    }
    // Phases 0.5, 0.6, 0.75 land at x = 90, 126, 180.
    const std::vector<plot_point> observed{{90.0F, 60.0F}, {126.0F, 80.0F}, {180.0F, 90.0F}};

    Program program("DORVANE21", QStringLiteral("Dorvane ver2.1"));
    const QPoint read_button = centre(120, 2640, 1815, 375);
    click(program.window(), read_button);
    QString chooser = wait_for_window(QStringLiteral("intensity data file"));
    QVERIFY(!chooser.isEmpty());
    xdotool({"windowfocus", "--sync", chooser});
    type(good);
    key(QStringLiteral("Return"));
    QTRY_VERIFY(!window_exists(QStringLiteral("intensity data file")));
    QImage shot;
    QTRY_COMPARE((shot = grab(program.window()), dots_in_colour(shot, observed, red)), 3);
    QCOMPARE(pixels_in_colour(shot, red), 27);
    shot.save(QStringLiteral("e2e_observed.png"));

    // A bad file is refused with a message; the points stay.
    click(program.window(), read_button);
    chooser = wait_for_window(QStringLiteral("intensity data file"));
    xdotool({"windowfocus", "--sync", chooser});
    type(bad);
    key(QStringLiteral("Return"));
    QTest::qWait(500);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("e2e_refused.png"));
    key(QStringLiteral("Return")); // dismisses the message
    QTest::qWait(300);
    QVERIFY(window_exists(QStringLiteral("intensity data file")));
    // Move the chooser off the plot to look at it.
    xdotool({"windowmove", "--sync", chooser, "0", "400"});
    QTest::qWait(300);
    shot = grab(program.window());
    QCOMPARE(dots_in_colour(shot, observed, red), 3);
    QVERIFY(program.running());
}

void EndToEndTest::folding_a_time_series() {
    // 400 noiseless model points at random times over 20 days, folded by dorvane-lab
    constexpr double period = 1.7;
    constexpr double epoch = 5.0;
    std::vector<double> times;
    for (int i = 0; i < 400; ++i) {
        times.push_back(epoch + 20.0 * ((i * 0.6180339887) - std::floor(i * 0.6180339887)));
    }
    const lab::time_series series =
        test::model_series(test::satellite_stars, period, epoch, times, 0.0);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("series.csv"));
    const QString folded = dir.filePath(QStringLiteral("folded.dat"));
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BJD,flux\n");
        for (std::size_t i = 0; i < times.size(); ++i) {
            f.write(QByteArray::number(series.time[i], 'g', 12) + ',' +
                    QByteArray::number(series.flux[i], 'g', 12) + '\n');
        }
    }
    QProcess fold;
    fold.start(qEnvironmentVariable("DORVANE_LAB"),
               {"fold", csv, "--period", "1.7", "--epoch", "5", "-o", folded});
    QVERIFY(fold.waitForFinished(20000));
    QCOMPARE(fold.exitCode(), 0);

    // Where the folded phases put the points (phase 0, the primary minimum, at x = 270): out of
    // eclipse the model gives 0.25, the level the fold divides by.
    std::vector<plot_point> expected;
    for (const double t : times) {
        const double phase = lab::fold_phase(t, period, epoch);
        const double intensity = test::model_flux(test::satellite_stars, phase) / 0.25;
        expected.push_back(
            {static_cast<float>(phase_to_x(phase)), static_cast<float>(100.0 * (1.1 - intensity))});
    }

    Program program("DORVANE21", QStringLiteral("Dorvane ver2.1"));
    click(program.window(), centre(120, 2640, 1815, 375));
    const QString chooser = wait_for_window(QStringLiteral("intensity data file"));
    QVERIFY(!chooser.isEmpty());
    xdotool({"windowfocus", "--sync", chooser});
    type(folded);
    key(QStringLiteral("Return"));
    QTRY_VERIFY(!window_exists(QStringLiteral("intensity data file")));
    QImage shot;
    QTRY_VERIFY((shot = grab(program.window()), pixels_in_colour(shot, red) > 0));
    shot.save(QStringLiteral("e2e_folded.png"));
    // Out of eclipse the default curve's black line covers the red points; every point that
    // it leaves open must be red.
    std::vector<plot_point> open;
    for (const plot_point& p : expected) {
        if (plot_pixel(shot, p) != black) {
            open.push_back(p);
        }
    }
    const int hits = dots_in_colour(shot, open, red);
    QVERIFY2(open.size() >= 60 && hits == int(open.size()),
             qPrintable(QStringLiteral("%1 of %2 open points red").arg(hits).arg(open.size())));
}

QTEST_MAIN(EndToEndTest)
#include "e2e_test.moc"
