// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intensity_file.h"
#include "platform/plot_surface.h"
#include "ui/form1.h"
#include "ui/form2.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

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

QStringList file_names(Form2* chooser) {
    const QAbstractItemModel* model = control<QListView>(chooser, "File1")->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row) {
        names << model->index(row, 0).data().toString();
    }
    return names;
}

// The directory list as shown: each entry's text behind two blanks for each level of indent;
// the current entry marked with "*".
QStringList dir_entries(Form2* chooser) {
    const auto* dir1 = control<QTreeView>(chooser, "Dir1");
    const QAbstractItemModel* model = dir1->model();
    QStringList entries;
    const auto walk = [&](const auto& self, const QModelIndex& parent, int depth) -> void {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            QVERIFY(parent.isValid() ? dir1->isExpanded(parent) : true);
            entries << QString(2 * depth, QLatin1Char(' ')) + index.data().toString() +
                           (index == dir1->currentIndex() ? QStringLiteral("*") : QString());
            self(self, index, depth + 1);
        }
    };
    walk(walk, {}, 0);
    return entries;
}

// The way down to path as the directory list shows it: the root, then each folder indented
// below the one before, the last marked current.
QStringList way_down(const QString& path) {
    QStringList entries{QStringLiteral("/")};
    int depth = 1;
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        entries << QString(2 * depth++, QLatin1Char(' ')) + name;
    }
    entries.last() += QLatin1Char('*');
    return entries;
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
    void fileListHoldsOnlyFilesAfterAnyMove();
    void messageGivesTheFullPathAndFitsTheScreen();
    void namesThatAreNotUtf8AreListedAndRead();
    void removedStartingFolderShowsTheNearestRealOne();
    void chooserAndMessagesUseTheMainWindowsFont();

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
    // Qt's own removal skips names that are not UTF-8.
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(dir_).toStdString(), ignored);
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
    auto* dir1 = control<QTreeView>(chooser, "Dir1");
    const QModelIndexList found =
        dir1->model()->match(dir1->model()->index(0, 0), Qt::DisplayRole, name, -1,
                             Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    // The last match: a subfolder comes after a folder of the same name on the way down.
    dir1->setCurrentIndex(found.last());
    QTest::keyClick(dir1, Qt::Key_Return);
}

void Form2Test::select_file(Form2* chooser, const QString& name) {
    auto* file1 = control<QListView>(chooser, "File1");
    const QModelIndexList found = file1->model()->match(file1->model()->index(0, 0),
                                                        Qt::DisplayRole, name, 1, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    file1->scrollTo(found.first());
    QTest::mouseClick(file1->viewport(), Qt::LeftButton, {},
                      file1->visualRect(found.first()).center());
}

void Form2Test::draw_observed_points() {
    QVERIFY(
        dorvane::intensity_file_read((dir_ + QStringLiteral("/obs.txt")).toStdString(), table_).ok);
    form_->light_curve_draw();
    QVERIFY(shows_red_points(*form_));
}

// The chooser opens on the working directory, which init set to dir_, so both lists are expected
// there and the path box starts empty.
void Form2Test::opensFreshCentredAndModeless() {
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    QCOMPARE(chooser->windowTitle(), QStringLiteral("intensity data file"));
    // A fixed size: the next check requires minimum and maximum to match, so the window cannot be
    // resized.
    QCOMPARE(chooser->size(), QSize(312, 201));
    QCOMPARE(chooser->minimumSize(), chooser->maximumSize());
    const Qt::WindowFlags flags = chooser->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(chooser->windowModality(), Qt::NonModal);
    QVERIFY(!chooser->windowIcon().isNull());
    // Centred on the available area of its own screen, measured with the frame included.
    QCOMPARE(chooser->frameGeometry().center(), chooser->screen()->availableGeometry().center());

    QVERIFY(path_box(chooser)->text().isEmpty());
    QCOMPARE(chooser->focusWidget(), path_box(chooser));
    QCOMPARE(chooser->dir1_path(), dir_);
    QCOMPARE(chooser->file1_path(), dir_);
    // Neither button is auto-default; Return in the path box is handled as okReadsAndArmsOneRedraw
    // expects.
    QVERIFY(!control<QPushButton>(chooser, "Command1")->autoDefault());
    QVERIFY(!control<QPushButton>(chooser, "Command2")->autoDefault());

    const QList<QWidget*> tab_order = {
        path_box(chooser),
        control<QPushButton>(chooser, "Command1"),
        control<QPushButton>(chooser, "Command2"),
        control<QComboBox>(chooser, "Drive1"),
        control<QListView>(chooser, "File1"),
        control<QTreeView>(chooser, "Dir1"),
    };
    // Walks the whole focus chain once, from the path box back round to it, keeping only the six
    // listed widgets, so other focusable children do not disturb the order check.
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
    // The typed text and the moved position are what the replacement must not inherit.
    chooser->move(chooser->pos() + QPoint(40, 30));
    // Recorded so that opening a second chooser is shown to cause no redraw and to leave Timer1
    // stopped.
    const int redraws = form_->redraw_count();
    // QPointer becomes null once the first chooser is deleted, which QTRY_VERIFY waits for.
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

    // Every file, hidden ones included, with no name pattern; no directories.
    QCOMPARE(file_names(chooser), (QStringList{".hidden", "noext", "obs.txt"}));
    // The directory list shows the way down to dir_, then its one subfolder a level deeper. The
    // root row is at depth 0, so the subfolder's depth equals the number of rows on the way down.
    // For example, "/tmp/x" gives 3 rows, so "sub" gets 6 blanks.
    QCOMPARE(dir_entries(chooser), way_down(dir_)
                                       << QString(2 * way_down(dir_).size(), ' ') + "sub");

    select_file(chooser, QStringLiteral("obs.txt"));
    // Selecting a file puts the folder, its separator and the file name into the path box.
    QCOMPARE(path_box(chooser)->text(), native_dir(dir_) + QStringLiteral("obs.txt"));

    // Opening a folder moves both lists and the working directory, and the path box keeps only the
    // folder.
    open_dir(chooser, QStringLiteral("sub"));
    const QString sub = dir_ + QStringLiteral("/sub");
    QCOMPARE(chooser->dir1_path(), sub);
    QCOMPARE(chooser->file1_path(), sub);
    QCOMPARE(path_box(chooser)->text(), native_dir(sub));
    QCOMPARE(QDir::currentPath(), sub);

    select_file(chooser, QStringLiteral("inner.txt"));
    QCOMPARE(path_box(chooser)->text(), native_dir(sub) + QStringLiteral("inner.txt"));

    open_dir(chooser, QFileInfo(dir_).fileName()); // one level up the way down
    QCOMPARE(chooser->file1_path(), dir_);
    QCOMPARE(path_box(chooser)->text(), native_dir(dir_));
    QCOMPARE(QDir::currentPath(), dir_);
}

// Four volumes are given: the filesystem root, dir_, its sub folder and a folder that does not
// exist.
void Form2Test::drivesSwitchVolumesAndStayOnAnUnreadableOne() {
    const QString a = dir_;
    const QString b = dir_ + QStringLiteral("/sub");
    const QString gone = dir_ + QStringLiteral("/gone");
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    chooser->set_drives({QDir::rootPath(), a, b, gone});
    auto* drive1 = control<QComboBox>(chooser, "Drive1");
    QCOMPARE(drive1->currentIndex(), 1); // the innermost volume holding the directory shown

    // Moving down one volume moves both lists, the path box and the working directory to b.
    QTest::keyClick(drive1, Qt::Key_Down);
    QCOMPARE(drive1->currentIndex(), 2);
    QCOMPARE(chooser->dir1_path(), b);
    QCOMPARE(chooser->file1_path(), b);
    QCOMPARE(path_box(chooser)->text(), native_dir(b));
    QCOMPARE(QDir::currentPath(), b);

    // Moving down onto the missing volume is refused, and the combo box and both lists stay on b.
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
    QCOMPARE(dir_entries(chooser).first(), QStringLiteral("/*")); // nothing above the root
}

// Runs okReadsAndArmsOneRedraw twice, once for each way of confirming the typed path.
void Form2Test::okReadsAndArmsOneRedraw_data() {
    QTest::addColumn<bool>("enter");
    QTest::newRow("OK button") << false;
    QTest::newRow("Enter in the path box") << true;
}

void Form2Test::okReadsAndArmsOneRedraw() {
    QFETCH(bool, enter);
    // No red points are shown before the read, so the last check proves the read made them.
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
    // The read happens at once. Both records are stored, and the second has 90.0 in its first
    // column, the x that observed_points expects to be drawn.
    QCOMPARE(table_.data_count, 2);
    QCOMPARE(table_.intensity_data[1][0], 90.0);
    QVERIFY(form_->Timer1->isActive());
    QCOMPARE(form_->redraw_count(), redraws); // the redraw waits for the tick
    // A successful read closes the chooser.
    QTRY_VERIFY(form_->chooser() == nullptr);

    // One tick gives exactly one redraw, and then Timer1 is stopped again.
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

    // The refused read leaves the chooser, its typed path, the table and Timer1 as they were.
    QCOMPARE(form_->chooser(), chooser);
    QVERIFY(chooser->isVisible());
    QCOMPARE(path_box(chooser)->text(), bad);
    QCOMPARE(table_.data_count, before.data_count);
    QCOMPARE(table_.intensity_data, before.intensity_data);
    QVERIFY(!form_->Timer1->isActive());

    // After the message is dismissed, the chooser stays open, no redraw has happened and the plot
    // matches the earlier image pixel for pixel.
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
    // Escape is sent both to the path box and to the window itself; neither one closes the chooser
    // or clears the text.
    QTest::keyClick(path_box(chooser), Qt::Key_Escape);
    QTest::keyClick(chooser, Qt::Key_Escape);
    // Lets any queued close or deletion run before the checks.
    QCoreApplication::processEvents();
    QCOMPARE(form_->chooser(), chooser);
    QVERIFY(chooser->isVisible());
    QCOMPARE(path_box(chooser)->text(), QStringLiteral("obs.txt"));
    // Nothing was read, so the table is still as empty as init left it.
    QCOMPARE(table_.data_count, 0);
    QVERIFY(!form_->Timer1->isActive());
}

// Cancel empties the table at once but arms no redraw. The red points drawn earlier therefore stay
// until something redraws.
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

    // A direct redraw then draws from the empty table, and the red points vanish.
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
    // close() returns true when the window accepted the close; the name typed in the box is not
    // read.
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
    // The chooser may be deleted or only hidden; either passes.
    QTRY_VERIFY(open.isNull() || !open->isVisible());
}

void Form2Test::nextChooserOpensWhereTheLastWasLeft() {
    Form2* first = open_chooser();
    QVERIFY(first);
    // The folder reached in the first chooser becomes the working directory, and the next chooser
    // opens there.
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
    // The bare name is resolved in sub, so inner.txt's two records are read.
    QCOMPARE(table_.data_count, 2);
    QTRY_VERIFY(shows_red_points(*form_));
}

void Form2Test::fileListHoldsOnlyFilesAfterAnyMove() {
    // Adds big/deep beside sub, plus a file inside big, so a move can go down two levels.
    QVERIFY(QDir(dir_).mkpath(QStringLiteral("big/deep")));
    write(QStringLiteral("big/b.txt"), observed_file);
    const QStringList top{".hidden", "noext", "obs.txt"};
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    const QString up = QFileInfo(dir_).fileName();

    // Down and up again, twice, and once two levels deep: the folders left behind never show.
    open_dir(chooser, QStringLiteral("sub"));
    QCOMPARE(file_names(chooser), QStringList{"inner.txt"});
    open_dir(chooser, up);
    QCOMPARE(file_names(chooser), top);
    open_dir(chooser, QStringLiteral("big"));
    open_dir(chooser, QStringLiteral("deep"));
    // deep holds no files, so the list is empty.
    QCOMPARE(file_names(chooser), QStringList{});
    open_dir(chooser, up);
    QCOMPARE(file_names(chooser), top);
    // Below the way down to dir_, only big and sub follow, at the same depth; no row from inside
    // either folder remains.
    QCOMPARE(dir_entries(chooser).mid(way_down(dir_).size()),
             (QStringList{QString(2 * way_down(dir_).size(), ' ') + "big",
                          QString(2 * way_down(dir_).size(), ' ') + "sub"}));

    // The root: files only, whatever the way there went through.
    open_dir(chooser, QStringLiteral("/"));
    QCOMPARE(chooser->file1_path(), QStringLiteral("/"));
    // Every name listed at the root must be a regular file there; any other entry fails, and its
    // name is shown.
    for (const QString& name : file_names(chooser)) {
        QVERIFY2(QFileInfo(QLatin1Char('/') + name).isFile(), qPrintable(name));
    }
}

void Form2Test::messageGivesTheFullPathAndFitsTheScreen() {
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    // A bare name is looked for in the file list's folder, and the message says so.
    QTest::keyClicks(path_box(chooser), QStringLiteral("good.txt"));
    QTest::keyClick(path_box(chooser), Qt::Key_Return);
    auto* box = chooser->findChild<QMessageBox*>();
    QVERIFY(box);
    QCOMPARE(box->text(),
             QStringLiteral("Cannot read \"%1/good.txt\": there is no such file.").arg(dir_));
    // The path box keeps what was typed, not the expanded path.
    QCOMPARE(path_box(chooser)->text(), QStringLiteral("good.txt"));
    box->close();
    QTRY_VERIFY(chooser->findChild<QMessageBox*>() == nullptr);

    // A path of a thousand characters is shortened in the middle; the file name stays whole.
    QString long_path = dir_;
    // Each step adds 61 characters, so the loop stops at the first length of 1000 or more. The
    // file name is added after that.
    while (long_path.size() < 1000) {
        long_path += QLatin1Char('/') + QString(60, QLatin1Char('d'));
    }
    long_path += QStringLiteral("/wanted-file.txt");
    path_box(chooser)->setText(long_path);
    QTest::keyClick(path_box(chooser), Qt::Key_Return);
    box = chooser->findChild<QMessageBox*>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QVERIFY2(box->text().endsWith(QStringLiteral("/wanted-file.txt\": there is no such file.")),
             qPrintable(box->text()));
    // U+2026, the ellipsis, marks where the middle of the path was cut.
    QVERIFY(box->text().contains(QChar(0x2026)));
    const QRect screen = box->screen()->availableGeometry();
    // The frame may be at most half the screen's available width plus 200 pixels.
    QVERIFY2(box->frameGeometry().width() <= screen.width() / 2 + 200,
             qPrintable(QString::number(box->frameGeometry().width())));
}

void Form2Test::namesThatAreNotUtf8AreListedAndRead() {
    // The bytes of dir_ in the local file-name encoding, so that raw name bytes can be appended to
    // it.
    const QByteArray dir = QFile::encodeName(dir_);
    const auto write_bytes = [](const QByteArray& path, const QByteArray& content) {
        // The path is used byte for byte through std::ofstream, with no conversion to QString.
        std::ofstream(path.toStdString(), std::ios::binary) << content.toStdString();
    };
    write_bytes(dir + "/bad\xff.txt", observed_file);
    // ::mkdir gets the raw bytes and returns 0 when the folder was created.
    QCOMPARE(::mkdir((dir + "/sub\xfe").constData(), 0700), 0);
    write_bytes(dir + "/sub\xfe/in\xfd.txt", observed_file);
    // The lists show each byte that is not UTF-8 as U+FFFD, the replacement character.
    const QString bad = QStringLiteral("bad\uFFFD.txt");

    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    QCOMPARE(file_names(chooser), (QStringList{".hidden", bad, "noext", "obs.txt"}));
    QVERIFY(dir_entries(chooser).contains(QString(2 * way_down(dir_).size(), ' ') +
                                          QStringLiteral("sub\uFFFD")));
    select_file(chooser, bad);
    QCOMPARE(path_box(chooser)->text(), native_dir(dir_) + bad);
    // The read still succeeds, even though the displayed name differs from the bytes on disk.
    QTest::keyClick(path_box(chooser), Qt::Key_Return);
    QCOMPARE(table_.data_count, 2);
    QTRY_VERIFY(form_->chooser() == nullptr);

    // Into the folder by its real bytes; the current directory follows it.
    table_.data_count = 0;
    chooser = open_chooser();
    QVERIFY(chooser);
    open_dir(chooser, QStringLiteral("sub\uFFFD"));
    QCOMPARE(file_names(chooser), QStringList{"in\uFFFD.txt"});
    // getcwd returns raw bytes, so the working directory can be compared with the original byte
    // rather than the displayed U+FFFD.
    char here[4096];
    QVERIFY(::getcwd(here, sizeof here) != nullptr);
    QCOMPARE(QByteArray(here), dir + "/sub\xfe");
    select_file(chooser, QStringLiteral("in\uFFFD.txt"));
    QTest::mouseClick(control<QPushButton>(chooser, "Command1"), Qt::LeftButton);
    QCOMPARE(table_.data_count, 2);
}

void Form2Test::removedStartingFolderShowsTheNearestRealOne() {
    const QString gone = dir_ + QStringLiteral("/gone");
    QVERIFY(QDir(dir_).mkpath(QStringLiteral("gone/deeper")));
    // The working directory is left two levels below dir_, inside a folder that is then deleted.
    QVERIFY(QDir::setCurrent(gone + QStringLiteral("/deeper")));
    QVERIFY(QDir(gone).removeRecursively());

    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    // The chooser falls back to dir_, the nearest folder above that still exists, and makes it
    // current.
    QCOMPARE(chooser->dir1_path(), dir_);
    QCOMPARE(chooser->file1_path(), dir_);
    QCOMPARE(QDir::currentPath(), dir_);
    QCOMPARE(dir_entries(chooser), way_down(dir_)
                                       << QString(2 * way_down(dir_).size(), ' ') + "sub");
    open_dir(chooser, QStringLiteral("/"));
    QCOMPARE(chooser->dir1_path(), QStringLiteral("/"));
    // At the root the path box shows "/" alone, with no doubled separator.
    QCOMPARE(path_box(chooser)->text(), QStringLiteral("/"));
}

void Form2Test::chooserAndMessagesUseTheMainWindowsFont() {
    Form2* chooser = open_chooser();
    QVERIFY(chooser);
    const QFont face = form_->font();
    // The main window's font is 11 pixels, and every child widget of the chooser must use an equal
    // font.
    QCOMPARE(face.pixelSize(), 11);
    for (QWidget* widget : chooser->findChildren<QWidget*>()) {
        QVERIFY2(widget->font() == face, qPrintable(widget->objectName()));
    }
    // Reading a missing file raises the message box, whose font must match the main window's, and
    // so must the fonts of all its children.
    QTest::keyClicks(path_box(chooser), QStringLiteral("missing.txt"));
    QTest::keyClick(path_box(chooser), Qt::Key_Return);
    auto* box = chooser->findChild<QMessageBox*>();
    QVERIFY(box);
    QCOMPARE(box->font(), face);
    for (QWidget* widget : box->findChildren<QWidget*>()) {
        QVERIFY2(widget->font() == face, qPrintable(widget->objectName()));
    }
}

// Builds the application and runs each private slot of Form2Test as a test. The moc include is
// needed because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(Form2Test)
#include "form2_test.moc"
