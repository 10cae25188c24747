#include "data/intensity_file.h"
#include "platform/plot_surface.h"
#include "ui/form1.h"
#include "ui/form2.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using dorvane::Form1;
using dorvane::Form2;
using dorvane::observed_table;

namespace {

// Observed points kept clear of the computed curve (y 10 to 110), so no black dot covers them.
const QByteArray observed_file = "0,1.09\n0.5,-0.03\n";
constexpr dorvane::plot_point observed_points[] = {{270.0f, 1.0f}, {90.0f, 113.0f}};

bool shows_red_points(const Form1& form) {
    for (const dorvane::plot_point p : observed_points) {
        const auto pixel = dorvane::PlotSurface::pixel_of(p);
        if (!pixel || form.Picture1->image().pixelColor(*pixel) != QColor(255, 0, 0)) {
            return false;
        }
    }
    return true;
}

QString native_dir(const QString& path) {
    return QDir::toNativeSeparators(path) + QDir::separator();
}

template <typename T> T* control(Form2* chooser, const char* name) {
    T* widget = chooser->findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT(widget);
    return widget;
}

QLineEdit* path_box(Form2* chooser) {
    return control<QLineEdit>(chooser, "Text1");
}

} // namespace

class Form2Test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensFreshCentredAndModeless();
    void pathBoxFollowsTheLists();
    void drivesSwitchVolumesAndStayOnAnUnreadableOne();
    void okReadsAndArmsOneRedraw_data();
    void okReadsAndArmsOneRedraw();
    void refusedFileKeepsChooserTableAndPlot();
    void escapeDoesNothing();
    void cancelEmptiesTableButLeavesPointsUntilNextRedraw();
    void closeBoxKeepsTableAndPlot();
    void nextChooserOpensWhereTheLastWasLeft();

private:
    QString write(const QString& relative, const QByteArray& content) const;
    Form2* open_chooser();
    void open_dir(Form2* chooser, const QString& name);
    void select_file(Form2* chooser, const QString& name);
    // Reads observed_file and redraws, as a chooser's "OK" and Timer1 would.
    void draw_observed_points();

    QString start_dir_;
    std::unique_ptr<QTemporaryDir> temp_;
    QString dir_; // canonical, as the current directory reports it
    observed_table table_;
    std::unique_ptr<Form1> form_;
};

void Form2Test::initTestCase() {
    start_dir_ = QDir::currentPath();
}

void Form2Test::init() {
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    dir_ = QFileInfo(temp_->path()).canonicalFilePath();
    QVERIFY(QDir(dir_).mkpath(QStringLiteral("sub")));
    write(QStringLiteral("obs.txt"), observed_file);
    write(QStringLiteral(".hidden"), "0,1\n");
    write(QStringLiteral("noext"), "bad\n");
    write(QStringLiteral("sub/inner.txt"), observed_file);
    QVERIFY(QDir::setCurrent(dir_));
    table_ = observed_table{};
    form_ = std::make_unique<Form1>(dorvane::edition::v21, table_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void Form2Test::cleanup() {
    form_.reset();
    QDir::setCurrent(start_dir_);
    temp_.reset();
}

QString Form2Test::write(const QString& relative, const QByteArray& content) const {
    const QString path = dir_ + QLatin1Char('/') + relative;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
    return path;
}

Form2* Form2Test::open_chooser() {
    QTest::mouseClick(form_->command(18), Qt::LeftButton);
    Form2* chooser = form_->chooser();
    if (chooser && !QTest::qWaitForWindowExposed(chooser)) {
        return nullptr;
    }
    return chooser;
}

void Form2Test::open_dir(Form2* chooser, const QString& name) {
    auto* dir1 = control<QListView>(chooser, "Dir1");
    const QModelIndexList found = dir1->model()->match(dir1->model()->index(0, 0), Qt::DisplayRole,
                                                       name, 1, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    dir1->setCurrentIndex(found.first());
    QTest::keyClick(dir1, Qt::Key_Return);
}

void Form2Test::select_file(Form2* chooser, const QString& name) {
    auto* file1 = control<QListView>(chooser, "File1");
    auto* model = qobject_cast<QFileSystemModel*>(file1->model());
    QVERIFY(model);
    const QModelIndex index = model->index(chooser->file1_path() + QLatin1Char('/') + name);
    QTRY_VERIFY(index.isValid() && index.parent() == file1->rootIndex() &&
                !file1->visualRect(index).isEmpty());
    QTest::mouseClick(file1->viewport(), Qt::LeftButton, {}, file1->visualRect(index).center());
}

void Form2Test::draw_observed_points() {
    QVERIFY(
        dorvane::intensity_file_read((dir_ + QStringLiteral("/obs.txt")).toStdString(), table_).ok);
    form_->light_curve_draw();
    QVERIFY(shows_red_points(*form_));
}

void Form2Test::opensFreshCentredAndModeless() {
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    QCOMPARE(chooser->windowTitle(), QStringLiteral("intensity data file"));
    QCOMPARE(chooser->size(), QSize(312, 201));
    QCOMPARE(chooser->minimumSize(), chooser->maximumSize());
    const Qt::WindowFlags flags = chooser->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(chooser->windowModality(), Qt::NonModal);
    QVERIFY(!chooser->windowIcon().isNull());
    QCOMPARE(chooser->frameGeometry().center(), chooser->screen()->availableGeometry().center());

    QVERIFY(path_box(chooser)->text().isEmpty());
    QCOMPARE(chooser->focusWidget(), path_box(chooser));
    QCOMPARE(chooser->dir1_path(), dir_);
    QCOMPARE(chooser->file1_path(), dir_);
    QVERIFY(!control<QPushButton>(chooser, "Command1")->autoDefault());
    QVERIFY(!control<QPushButton>(chooser, "Command2")->autoDefault());

    const QList<QWidget*> tab_order = {
        path_box(chooser),
        control<QPushButton>(chooser, "Command1"),
        control<QPushButton>(chooser, "Command2"),
        control<QComboBox>(chooser, "Drive1"),
        control<QListView>(chooser, "File1"),
        control<QListView>(chooser, "Dir1"),
    };
    QList<QWidget*> chain;
    QWidget* widget = path_box(chooser);
    do {
        if (tab_order.contains(widget)) {
            chain << widget;
        }
        widget = widget->nextInFocusChain();
    } while (widget != path_box(chooser));
    QCOMPARE(chain, tab_order);

    // Opening again while one is open replaces it by a fresh, centred chooser.
    QTest::keyClicks(path_box(chooser), QStringLiteral("typed"));
    chooser->move(chooser->pos() + QPoint(40, 30));
    const int redraws = form_->redraw_count();
    QPointer<Form2> first = chooser;
    Form2* second = open_chooser();
    QVERIFY(second && second != first);
    QTRY_VERIFY(first.isNull());
    QVERIFY(path_box(second)->text().isEmpty());
    QCOMPARE(second->frameGeometry().center(), second->screen()->availableGeometry().center());
    QCOMPARE(form_->redraw_count(), redraws);
    QVERIFY(!form_->Timer1->isActive());
}

void Form2Test::pathBoxFollowsTheLists() {
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    auto* file1 = control<QListView>(chooser, "File1");
    auto* model = qobject_cast<QFileSystemModel*>(file1->model());

    // Every file, hidden ones included, with no name pattern; no directories.
    QTRY_COMPARE(model->rowCount(file1->rootIndex()), 3);
    QStringList names;
    for (int row = 0; row < 3; ++row) {
        names << model->fileName(model->index(row, 0, file1->rootIndex()));
    }
    names.sort();
    QCOMPARE(names, (QStringList{".hidden", "noext", "obs.txt"}));
    QCOMPARE(control<QListView>(chooser, "Dir1")->model()->index(0, 0).data().toString(),
             QStringLiteral(".."));

    select_file(chooser, QStringLiteral("obs.txt"));
    QCOMPARE(path_box(chooser)->text(), native_dir(dir_) + QStringLiteral("obs.txt"));

    open_dir(chooser, QStringLiteral("sub"));
    const QString sub = dir_ + QStringLiteral("/sub");
    QCOMPARE(chooser->dir1_path(), sub);
    QCOMPARE(chooser->file1_path(), sub);
    QCOMPARE(path_box(chooser)->text(), native_dir(sub));
    QCOMPARE(QDir::currentPath(), sub);

    select_file(chooser, QStringLiteral("inner.txt"));
    QCOMPARE(path_box(chooser)->text(), native_dir(sub) + QStringLiteral("inner.txt"));

    open_dir(chooser, QStringLiteral(".."));
    QCOMPARE(chooser->file1_path(), dir_);
    QCOMPARE(path_box(chooser)->text(), native_dir(dir_));
    QCOMPARE(QDir::currentPath(), dir_);
}

void Form2Test::drivesSwitchVolumesAndStayOnAnUnreadableOne() {
    const QString a = dir_;
    const QString b = dir_ + QStringLiteral("/sub");
    const QString gone = dir_ + QStringLiteral("/gone");
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    chooser->set_drives({QDir::rootPath(), a, b, gone});
    auto* drive1 = control<QComboBox>(chooser, "Drive1");
    QCOMPARE(drive1->currentIndex(), 1); // the innermost volume holding the directory shown

    QTest::keyClick(drive1, Qt::Key_Down);
    QCOMPARE(drive1->currentIndex(), 2);
    QCOMPARE(chooser->dir1_path(), b);
    QCOMPARE(chooser->file1_path(), b);
    QCOMPARE(path_box(chooser)->text(), native_dir(b));
    QCOMPARE(QDir::currentPath(), b);

    QTest::keyClick(drive1, Qt::Key_Down);
    QCOMPARE(drive1->currentIndex(), 2);
    QCOMPARE(chooser->dir1_path(), b);
    QCOMPARE(chooser->file1_path(), b);
    QCOMPARE(path_box(chooser)->text(), native_dir(b));

    // At a volume's root the separator is not doubled.
    QTest::keyClick(drive1, Qt::Key_Home);
    QCOMPARE(chooser->dir1_path(), QDir::rootPath());
    QCOMPARE(path_box(chooser)->text(), QDir::toNativeSeparators(QDir::rootPath()));
    QCOMPARE(QDir::currentPath(), QDir::rootPath());
    const auto* dirs = control<QListView>(chooser, "Dir1")->model();
    QVERIFY(dirs->rowCount() == 0 || dirs->index(0, 0).data().toString() != QStringLiteral(".."));
}

void Form2Test::okReadsAndArmsOneRedraw_data() {
    QTest::addColumn<bool>("enter");
    QTest::newRow("OK button") << false;
    QTest::newRow("Enter in the path box") << true;
}

void Form2Test::okReadsAndArmsOneRedraw() {
    QFETCH(bool, enter);
    QVERIFY(!shows_red_points(*form_));
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    QTest::keyClicks(path_box(chooser), dir_ + QStringLiteral("/obs.txt"));
    const int redraws = form_->redraw_count();
    if (enter) {
        QTest::keyClick(path_box(chooser), Qt::Key_Return);
    } else {
        QTest::mouseClick(control<QPushButton>(chooser, "Command1"), Qt::LeftButton);
    }
    QCOMPARE(table_.data_count, 2);
    QCOMPARE(table_.intensity_data[1][0], 90.0);
    QVERIFY(form_->Timer1->isActive());
    QCOMPARE(form_->redraw_count(), redraws); // the redraw waits for the tick
    QTRY_VERIFY(form_->chooser() == nullptr);

    QTRY_COMPARE(form_->redraw_count(), redraws + 1);
    QVERIFY(!form_->Timer1->isActive());
    QVERIFY(shows_red_points(*form_));
}

void Form2Test::refusedFileKeepsChooserTableAndPlot() {
    draw_observed_points();
    const observed_table before = table_;
    const QImage plot = form_->Picture1->image();
    const int redraws = form_->redraw_count();
    const QString bad = write(QStringLiteral("bad.txt"), "0,1\n0.5,abc\n");

    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    QTest::keyClicks(path_box(chooser), bad);
    QTest::keyClick(path_box(chooser), Qt::Key_Return);

    // Window-modal over the chooser, opened without a nested loop: the test gets here.
    auto* box = chooser->findChild<QMessageBox*>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QVERIFY(box->text().contains(bad));
    QVERIFY(box->text().contains(QStringLiteral("line 2")));

    QCOMPARE(form_->chooser(), chooser);
    QVERIFY(chooser->isVisible());
    QCOMPARE(path_box(chooser)->text(), bad);
    QCOMPARE(table_.data_count, before.data_count);
    QCOMPARE(table_.intensity_data, before.intensity_data);
    QVERIFY(!form_->Timer1->isActive());

    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QTRY_VERIFY(chooser->findChild<QMessageBox*>() == nullptr);
    QVERIFY(chooser->isVisible());
    QCOMPARE(form_->redraw_count(), redraws);
    QCOMPARE(form_->Picture1->image(), plot);
}

void Form2Test::escapeDoesNothing() {
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    QTest::keyClicks(path_box(chooser), QStringLiteral("obs.txt"));
    QTest::keyClick(path_box(chooser), Qt::Key_Escape);
    QTest::keyClick(chooser, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QCOMPARE(form_->chooser(), chooser);
    QVERIFY(chooser->isVisible());
    QCOMPARE(path_box(chooser)->text(), QStringLiteral("obs.txt"));
    QCOMPARE(table_.data_count, 0);
    QVERIFY(!form_->Timer1->isActive());
}

void Form2Test::cancelEmptiesTableButLeavesPointsUntilNextRedraw() {
    draw_observed_points();
    const int redraws = form_->redraw_count();
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    QTest::mouseClick(control<QPushButton>(chooser, "Command2"), Qt::LeftButton);
    QCOMPARE(table_.data_count, 0);
    QTRY_VERIFY(form_->chooser() == nullptr);
    QVERIFY(!form_->Timer1->isActive());
    QCOMPARE(form_->redraw_count(), redraws);
    QVERIFY(shows_red_points(*form_));

    form_->light_curve_draw();
    QVERIFY(!shows_red_points(*form_));
}

void Form2Test::closeBoxKeepsTableAndPlot() {
    draw_observed_points();
    const observed_table before = table_;
    const QImage plot = form_->Picture1->image();
    const int redraws = form_->redraw_count();

    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    QTest::keyClicks(path_box(chooser), QStringLiteral("obs.txt"));
    QVERIFY(chooser->close());
    QTRY_VERIFY(form_->chooser() == nullptr);
    QCOMPARE(table_.data_count, before.data_count);
    QCOMPARE(table_.intensity_data, before.intensity_data);
    QCOMPARE(form_->Picture1->image(), plot);
    QCOMPARE(form_->redraw_count(), redraws);
    QVERIFY(!form_->Timer1->isActive());

    // Closing the main window takes an open chooser with it.
    chooser = open_chooser();
    QVERIFY(chooser);
    QPointer<Form2> open = chooser;
    form_->close();
    QTRY_VERIFY(open.isNull() || !open->isVisible());
}

void Form2Test::nextChooserOpensWhereTheLastWasLeft() {
    Form2* first = open_chooser();
    QVERIFY(first);
    open_dir(first, QStringLiteral("sub"));
    first->close();
    QTRY_VERIFY(form_->chooser() == nullptr);

    Form2* next = open_chooser();
    QVERIFY(next);
    const QString sub = dir_ + QStringLiteral("/sub");
    QCOMPARE(next->dir1_path(), sub);
    QCOMPARE(next->file1_path(), sub);
    QVERIFY(path_box(next)->text().isEmpty());

    // A bare name is read from the directory the lists show.
    QTest::keyClicks(path_box(next), QStringLiteral("inner.txt"));
    QTest::keyClick(path_box(next), Qt::Key_Return);
    QCOMPARE(table_.data_count, 2);
    QTRY_VERIFY(shows_red_points(*form_));
}

QTEST_MAIN(Form2Test)
#include "form2_test.moc"
