#include "ui/form2.h"

#include "data/intensity_file.h"
#include "platform/volumes.h"
#include "ui/control_table.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStringListModel>
#include <QTimer>

namespace dorvane {

namespace {

using enum control_kind;

constexpr control_row form2_controls[] = {
    {"Text1", text, "", 120, 120, 4455, 270, 0},
    {"Command1", button, "OK", 2520, 600, 975, 375, 1},
    {"Command2", button, "cancel", 3600, 600, 975, 375, 2},
    {"Drive1", drive_list, "", 2520, 1080, 2055, 300, 3},
    {"File1", file_list, "", 120, 480, 2295, 2250, 4},
    {"Dir1", dir_list, "", 2520, 1560, 2055, 1350, 5},
};

constexpr int client_width = 4680 / units_per_pixel;
constexpr int client_height = 3015 / units_per_pixel;

const QString up_entry = QStringLiteral("..");

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity path_case = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity path_case = Qt::CaseSensitive;
#endif

// Whether the directory can be listed and entered.
bool can_list(const QString& path) {
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    return info.isDir() && info.isReadable();
#else
    return info.isDir() && info.isReadable() && info.isExecutable();
#endif
}

bool is_on_volume(const QString& path, const QString& root) {
    if (root.endsWith(QLatin1Char('/'))) {
        return path.startsWith(root, path_case) || path.compare(root.chopped(1), path_case) == 0;
    }
    return path.compare(root, path_case) == 0 ||
           path.startsWith(root + QLatin1Char('/'), path_case);
}

} // namespace

Form2::Form2(QTimer& timer1, observed_table& table, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      timer1_(timer1), table_(table) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("intensity data file"));
    setWindowIcon(QIcon(QStringLiteral(":/dorvane.png")));
    setFixedSize(client_width, client_height);
    build_controls(this, form2_controls);
    Text1 = findChild<QLineEdit*>(QStringLiteral("Text1"));
    Command1 = findChild<QPushButton*>(QStringLiteral("Command1"));
    Command2 = findChild<QPushButton*>(QStringLiteral("Command2"));
    Drive1 = findChild<QComboBox*>(QStringLiteral("Drive1"));
    File1 = findChild<QListView*>(QStringLiteral("File1"));
    Dir1 = findChild<QListView*>(QStringLiteral("Dir1"));

    // Enter reaches "OK" only through the path box's key handler.
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);

    files_ = new QFileSystemModel(this);
    files_->setFilter(QDir::Files | QDir::Hidden);
    File1->setModel(files_);
    File1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dirs_ = new QStringListModel(this);
    Dir1->setModel(dirs_);
    Dir1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // All three lists start at the current directory; the path box stays empty.
    dir1_path_ = QDir::cleanPath(QDir::currentPath());
    fill_dir1();
    set_file1_path(dir1_path_);
    set_drives(volume_roots());

    Text1->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(Drive1, &QComboBox::activated, this, &Form2::Drive1_Change);
    connect(Dir1, &QListView::activated, this, &Form2::Dir1_Open);
    connect(File1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!selected.isEmpty()) {
                    File1_Click();
                }
            });
    Text1->setFocus();
}

void Form2::set_drives(const QStringList& roots) {
    Drive1->clear();
    for (const QString& root : roots) {
        Drive1->addItem(QDir::toNativeSeparators(root), root);
    }
    select_drive_of(dir1_path_);
}

void Form2::select_drive_of(const QString& path) {
    // The innermost volume that holds path.
    int best = -1;
    for (int i = 0; i < Drive1->count(); ++i) {
        const QString root = Drive1->itemData(i).toString();
        if (is_on_volume(path, root) &&
            (best < 0 || root.size() > Drive1->itemData(best).toString().size())) {
            best = i;
        }
    }
    Drive1->setCurrentIndex(best);
    drive_index_ = best;
}

void Form2::fill_dir1() {
    QStringList entries = QDir(dir1_path_)
                              .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                         QDir::Name | QDir::IgnoreCase);
    if (!QDir(dir1_path_).isRoot()) {
        entries.prepend(up_entry);
    }
    dirs_->setStringList(entries);
}

void Form2::set_dir1_path(const QString& path) {
    if (path == dir1_path_) {
        return;
    }
    dir1_path_ = path;
    fill_dir1();
    // Opening a directory can cross onto another mounted volume.
    select_drive_of(path);
    Dir1_Change();
}

void Form2::set_file1_path(const QString& path) {
    file1_path_ = path;
    File1->selectionModel()->clear();
    File1->setRootIndex(files_->setRootPath(path));
}

QString Form2::file1_selected_name() const {
    const QModelIndexList selected = File1->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || selected.first().parent() != File1->rootIndex()) {
        return {};
    }
    return files_->fileName(selected.first());
}

void Form2::Dir1_Open(const QModelIndex& index) {
    const QString name = index.data().toString();
    const QString target = QDir::cleanPath(dir1_path_ + QLatin1Char('/') + name);
    if (can_list(target)) {
        set_dir1_path(target);
    }
}

void Form2::Command1_Click() {
    const read_result result = intensity_file_read(Text1->text().toStdString(), table_);
    if (!result.ok) {
        // The chooser stays open with the path as typed; nothing waits on the message.
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    QString::fromStdString(result.message), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("read_refused"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    timer1_.start();
    close();
}

void Form2::Command2_Click() {
    table_.data_count = 0;
    close();
}

void Form2::Text1_KeyPress(int key_ascii) {
    if (key_ascii == 13) {
        Command1_Click();
    }
}

void Form2::File1_Click() {
    file_name_set();
}

void Form2::Dir1_Change() {
    set_file1_path(dir1_path_);
    file_name_set();
}

void Form2::Drive1_Change() {
    const int index = Drive1->currentIndex();
    if (index == drive_index_ || index < 0) {
        return;
    }
    const QString root = Drive1->itemData(index).toString();
    if (!can_list(root)) {
        // A volume without a medium or without access: stay where we were.
        Drive1->setCurrentIndex(drive_index_);
        return;
    }
    drive_index_ = index;
    set_dir1_path(root);
    set_file1_path(dir1_path_);
    file_name_set();
}

void Form2::file_name_set() {
    const QString native = QDir::toNativeSeparators(file1_path_);
    // A volume's root already ends in the separator.
    const QString sep = native.endsWith(QDir::separator()) ? QString() : QString(QDir::separator());
    // On Windows a path with a drive makes that drive current too.
    QDir::setCurrent(file1_path_);
    Text1->setText(native + sep + file1_selected_name());
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Text1_KeyPress(13);
            return true;
        }
        if (!key->text().isEmpty()) {
            Text1_KeyPress(key->text().front().unicode());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form2::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) { // not when restored from the task bar
        centre_on_screen(this);
    }
    QWidget::showEvent(event);
}

void Form2::closeEvent(QCloseEvent* event) {
    Form_Unload();
    QWidget::closeEvent(event);
}

void Form2::Form_Unload() {
    // Nothing to keep: the table, the plot and the current directory stay as they are.
}

} // namespace dorvane
