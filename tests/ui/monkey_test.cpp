// SPDX-License-Identifier: GPL-3.0-or-later
// A seeded random user: thousands of keystrokes, pastes, clicks and file reads on the main
// window, checking after each that the program is sound. A failure names the seed and the
// action, so DORVANE_MONKEY_SEED and DORVANE_MONKEY_ACTIONS replay it.
#include "data/module1.h"
#include "model/light_curve.h"
#include "model/plot_points.h"
#include "platform/number_text.h"
#include "platform/plot_surface.h"
#include "ui/form1.h"
#include "ui/form2.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <random>

using namespace dorvane;

namespace {

// Unset, empty or non-numeric values give fallback. For example, "abc" gives fallback and "42"
// gives 42.
unsigned env_number(const char* name, unsigned fallback) {
    bool ok = false;
    const unsigned value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

// A failed open fails the test through QVERIFY, which returns only from this helper.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds n lines of the form "x, y". x is i/997, rising from 0, and y runs 1.0, 0.9 … 0.4 in a
// cycle of seven. For example, i=8 gives about 0.00802, 0.9.
QByteArray records(int n) {
    QByteArray bytes;
    for (int i = 0; i < n; ++i) {
        bytes +=
            QByteArray::number(i / 997.0) + ", " + QByteArray::number(1.0 - (i % 7) / 10.0) + "\n";
    }
    return bytes;
}

// Draws every choice from one mt19937 seeded once, so with the same standard library a seed
// replays the same sequence of actions, as long as the form reacts the same way.
class Monkey {
public:
    Monkey(Form1& form, const QStringList& files, unsigned seed)
        : form_(form), files_(files), random_(seed) {}

    // One random user action; returns what it did, for the failure message.
    QString act() {
        // Weights out of ten: typing 3, erasing 1, pasting 2, clicking a stepper 3 and using the
        // chooser 1.
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
            return type_token();
        case 3:
            return erase();
        case 4:
        case 5:
            return paste();
        case 6:
        case 7:
        case 8:
            return click_stepper();
        default:
            return use_chooser();
        }
    }

private:
    // Gives a uniform integer from 0 to n-1; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // One of text fields 1 to 8.
    QLineEdit* field() { return form_.text(1 + pick(8)); }

    QString type_token() {
        static const QStringList tokens{"0", "1", "2", "3", "4", "5",  "6",  "7", "8", "9",
                                        ".", "-", "+", "e", "D", "&H", "&O", "x", "z", " "};
        QLineEdit* target = field();
        // One time in four, the caret first moves to a random position from 0 to the text's
        // length.
        if (pick(4) == 0) {
            target->setCursorPosition(pick(int(target->text().size()) + 1));
        }
        const QString token = tokens[pick(int(tokens.size()))];
        QTest::keyClicks(target, token);
        return QStringLiteral("type '%1' into %2").arg(token, target->objectName());
    }

    QString erase() {
        QLineEdit* target = field();
        // Half the time this is a single backspace; otherwise it selects all and deletes.
        if (pick(2) == 0) {
            QTest::keyClick(target, Qt::Key_Backspace);
            return QStringLiteral("backspace in %1").arg(target->objectName());
        }
        target->selectAll();
        QTest::keyClick(target, Qt::Key_Delete);
        return QStringLiteral("erase %1").arg(target->objectName());
    }

    QString paste() {
        static const QStringList special{"1e400",  "-1e400", "&HFFFFFFFFFFFFFFFFFFFF",
                                         "1e-320", "nan",    "inf",
                                         "361",    "360.5",  "0",
                                         "",       "1e200",  "1e-170",
                                         "-0",     "90",     "0.5abc",
                                         "&O777",  "1D308"};
        QString text;
        // One paste in three is a listed edge value. The rest are 0 to 12 random characters from
        // the alphabet, because pick(13) returns 0 to 12.
        if (pick(3) == 0) {
            text = special[pick(int(special.size()))];
        } else {
            static const QString alphabet = QStringLiteral("0123456789.-+eEdD&HhOo xyz,");
            for (int n = pick(13); n > 0; --n) {
                text += alphabet[pick(int(alphabet.size()))];
            }
        }
        QLineEdit* target = field();
        target->selectAll();
        target->insert(text); // one change, as a paste over the selection
        return QStringLiteral("paste '%1' into %2").arg(text, target->objectName());
    }

    QString click_stepper() {
        // Picks Command2 to Command17; Command18 is left to use_chooser.
        const int number = 2 + pick(16);
        QTest::mouseClick(form_.command(number), Qt::LeftButton);
        return QStringLiteral("click Command%1").arg(number);
    }

    QString use_chooser() {
        QTest::mouseClick(form_.command(18), Qt::LeftButton);
        Form2* chooser = form_.chooser();
        if (chooser == nullptr) {
            return QStringLiteral("no chooser opened");
        }
        // Any entry of files_, including the folder and the empty string.
        const QString path = files_[pick(int(files_.size()))];
        auto* path_box = chooser->findChild<QLineEdit*>(QStringLiteral("Text1"));
        path_box->setText(path);
        QString how;
        // OK and Enter attempt a read and fall through to the check below; cancel and the close
        // box return at once.
        switch (pick(4)) {
        case 0:
            QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("Command1")),
                              Qt::LeftButton);
            how = QStringLiteral("OK");
            break;
        case 1:
            QTest::keyClick(path_box, Qt::Key_Return);
            how = QStringLiteral("Enter");
            break;
        case 2:
            QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("Command2")),
                              Qt::LeftButton);
            return QStringLiteral("chooser: cancel");
        default:
            chooser->close();
            return QStringLiteral("chooser: close box");
        }
        // A refused file leaves the chooser open with a message; answer it, then cancel.
        if (form_.chooser() != nullptr) {
            if (auto* message = form_.chooser()->findChild<QMessageBox*>()) {
                message->accept();
            }
            QTest::mouseClick(form_.chooser()->findChild<QPushButton*>(QStringLiteral("Command2")),
                              Qt::LeftButton);
            return QStringLiteral("chooser: %1 on '%2', refused, cancel").arg(how, path);
        }
        return QStringLiteral("chooser: %1 on '%2'").arg(how, path);
    }

    Form1& form_;
    QStringList files_;
    std::mt19937 random_;
};

// The black points the redraw hands on for the fields as they stand are all finite.
bool curve_points_finite(const Form1& form) {
    // Parses fields 1 to 8 into p in the order of values[], then recomputes the points. Only the
    // first n, the count computed_points returns, are checked.
    curve_params p{};
    double* values[] = {&p.mass1, &p.mass2, &p.radius1,     &p.radius2,
                        &p.lum1,  &p.lum2,  &p.inclination, &p.points};
    for (int field = 1; field <= 8; ++field) {
        *values[field - 1] = lenient_parse(form.text(field)->text().toStdString());
    }
    light_curve_table table{};
    computed_points_buffer points{};
    const std::size_t n =
        computed_points(p, table, light_curve_compute(p, 3.14159265, table), points);
    return std::all_of(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n),
                       [](plot_point q) { return std::isfinite(q.x) && std::isfinite(q.y); });
}

// The plot holds nothing but background, red and black.
bool plot_clean(const Form1& form) {
    // The window palette's Base colour counts as the background.
    const QImage& image = form.Picture1->image();
    const QRgb allowed[] = {form.palette().color(QPalette::Base).rgb(), qRgb(255, 0, 0),
                            qRgb(0, 0, 0)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (std::find(std::begin(allowed), std::end(allowed), image.pixel(x, y)) ==
                std::end(allowed)) {
                return false;
            }
        }
    }
    return true;
}

bool luminosity_in_range(const QLineEdit* field) {
    const double v = lenient_parse(field->text().toStdString());
    return v >= 0.0 && v <= 1.0;
}

} // namespace

class MonkeyTest : public QObject {
    Q_OBJECT

private slots:
    void random_user_data();
    void random_user();
};

void MonkeyTest::random_user_data() {
    QTest::addColumn<edition>("ed");
    QTest::newRow("edition 2.1") << edition::v21;
    QTest::newRow("edition 2") << edition::v2;
}

void MonkeyTest::random_user() {
    QFETCH(edition, ed);
    QTemporaryDir dir;
    // Paths handed to the chooser: a short valid file, 1001 records, a malformed file, 1002
    // records, a file never written, the folder itself and an empty string.
    const QStringList files{
        dir.filePath("good.dat"),
        dir.filePath("full.dat"),
        dir.filePath("bad.dat"),
        dir.filePath("over.dat"),
        dir.filePath("missing.dat"),
        dir.path(),
        QString(),
    };
    write_file(files[0], "0, 1\n0.25, 0.5\n0.5, 1.1\n0.75, 0\n");
    write_file(files[1], records(1001));
    write_file(files[2], "0.1, 0.9\n0.2, lots\n");
    write_file(files[3], records(1002));

    // The edition is added so each edition runs its own sequence; the seed in failure messages
    // already includes it.
    const unsigned seed = env_number("DORVANE_MONKEY_SEED", 20261212) + unsigned(ed);
    const unsigned actions = env_number("DORVANE_MONKEY_ACTIONS", 10000);
    Form1 form(ed);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Monkey monkey(form, files, seed);
    for (unsigned i = 1; i <= actions; ++i) {
        const QString did = monkey.act();
        const QByteArray where =
            QStringLiteral("seed %1, action %2: %3").arg(seed).arg(i).arg(did).toUtf8();

        // A zero-delay timer that fires inside processEvents shows the event loop still responds
        // after the action.
        bool answered = false;
        QTimer::singleShot(0, &form, [&answered] { answered = true; });
        QCoreApplication::processEvents();
        QVERIFY2(answered, where.constData());
        QVERIFY2(curve_points_finite(form), where.constData());
        // The table count must stay between 0 and intensity_rows.
        QVERIFY2(Module1.data_count >= 0 && Module1.data_count <= intensity_rows,
                 where.constData());
        // Only edition 2.1 is required to keep fields 5 and 6 within 0 to 1.
        if (ed == edition::v21) {
            QVERIFY2(luminosity_in_range(form.text(5)) && luminosity_in_range(form.text(6)),
                     where.constData());
        }
        // The full pixel scan of the plot runs only on every 500th action.
        if (i % 500 == 0) {
            QVERIFY2(plot_clean(form), where.constData());
        }
    }
}

// Builds the application and runs both editions of random_user. The moc include serves the
// Q_OBJECT declared in this .cpp file.
QTEST_MAIN(MonkeyTest)
#include "monkey_test.moc"
