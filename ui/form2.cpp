// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form2.h"

#include "data/intensity_file.h"
#include "platform/folders.h"
#include "platform/volumes.h"
#include "ui/control_table.h"
#include "ui/shared_icons.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <string>
#include <vector>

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

// Each list entry keeps its real bytes: a file's name, a folder's whole path.
constexpr int bytes_role = Qt::UserRole;

std::string to_std(const QByteArray& bytes) {
    return bytes.toStdString();
}

QByteArray to_bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

// Bytes that are not UTF-8 show as a replacement character.
QString shown(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

// Names in the order a reader expects: by their text, case aside, then by their bytes.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = QString::compare(QString::fromStdString(a), QString::fromStdString(b),
                                           Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

QStandardItem* list_item(const QIcon& icon, const QString& text, const QByteArray& bytes) {
    auto* item = new QStandardItem(icon, text);
    item->setData(bytes, bytes_role);
    item->setEditable(false);
    return item;
}

bool is_on_volume(const QString& path, const QString& root) {
    if (root.endsWith(QLatin1Char('/'))) {
        return path.startsWith(root) || path == root.chopped(1);
    }
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

Form2::Form2(QTimer& timer1, observed_table& table, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      timer1_(timer1), table_(table) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("intensity data file"));
    setWindowIcon(program_icon());
    setFixedSize(client_width, client_height);
    // The main window's face, for the controls and the messages alike.
    setFont(layout_font(font()));
    build_controls(this, form2_controls);
    Text1 = findChild<QLineEdit*>(QStringLiteral("Text1"));
    Command1 = findChild<QPushButton*>(QStringLiteral("Command1"));
    Command2 = findChild<QPushButton*>(QStringLiteral("Command2"));
    Drive1 = findChild<QComboBox*>(QStringLiteral("Drive1"));
    File1 = findChild<QListView*>(QStringLiteral("File1"));
    Dir1 = findChild<QTreeView*>(QStringLiteral("Dir1"));

    // Enter reaches "OK" only through the path box's key handler.
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);

    files_ = new QStandardItemModel(this);
    File1->setModel(files_);
    File1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dirs_ = new QStandardItemModel(this);
    Dir1->setModel(dirs_);
    Dir1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // All three lists start at the current directory, or, if it has been removed, at the
    // nearest folder above it, which becomes current. The path box stays empty.
    dir1_path_ = to_bytes(current_folder());
    change_folder(to_std(dir1_path_));
    fill_dir1();
    set_file1_path(dir1_path_);
    set_drives(volume_roots());

    Text1->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(Drive1, &QComboBox::activated, this, &Form2::Drive1_Change);
    connect(Dir1, &QTreeView::activated, this, &Form2::Dir1_Open);
    connect(File1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!selected.isEmpty()) {
                    File1_Click();
                }
            });
    Text1->setFocus();
}

QString Form2::dir1_path() const {
    return shown(dir1_path_);
}

QString Form2::file1_path() const {
    return shown(file1_path_);
}

void Form2::set_drives(const QStringList& roots) {
    Drive1->clear();
    for (const QString& root : roots) {
        Drive1->addItem(QDir::toNativeSeparators(root), root);
    }
    select_drive_of(dir1_path());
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
    dirs_->clear();
    const QIcon& open = standard_icon(QStyle::SP_DirOpenIcon);
    const QIcon& closed = standard_icon(QStyle::SP_DirClosedIcon);

    // The root, then each folder on the way down as the child of the one before, the current
    // folder last; its subfolders below it.
    QStandardItem* current = list_item(open, QStringLiteral("/"), QByteArrayLiteral("/"));
    dirs_->appendRow(current);
    std::string walked = "/";
    for (const QByteArray& name : dir1_path_.split('/')) {
        if (!name.isEmpty()) {
            walked = join_path(walked, to_std(name));
            auto* item = list_item(open, shown(name), to_bytes(walked));
            current->appendRow(item);
            current = item;
        }
    }
    const std::string path = to_std(dir1_path_);
    for (const std::string& name : sorted(list_folder(path).folders)) {
        current->appendRow(
            list_item(closed, shown(to_bytes(name)), to_bytes(join_path(path, name))));
    }
    Dir1->expandAll();
    Dir1->setCurrentIndex(current->index());
    Dir1->scrollTo(current->index());
}

void Form2::set_dir1_path(const QByteArray& path) {
    if (path == dir1_path_) {
        return;
    }
    dir1_path_ = path;
    fill_dir1();
    // Opening a directory can cross onto another mounted volume.
    select_drive_of(dir1_path());
    Dir1_Change();
}

void Form2::set_file1_path(const QByteArray& path) {
    file1_path_ = path;
    File1->selectionModel()->clear();
    files_->clear();
    for (const std::string& name : sorted(list_folder(to_std(path)).files)) {
        files_->appendRow(list_item(QIcon(), shown(to_bytes(name)), to_bytes(name)));
    }
}

QByteArray Form2::file1_selected_name() const {
    const QModelIndexList selected = File1->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        return {};
    }
    return selected.first().data(bytes_role).toByteArray();
}

void Form2::Dir1_Open(const QModelIndex& index) {
    const QByteArray target = index.data(bytes_role).toByteArray();
    if (can_enter(to_std(target))) {
        set_dir1_path(target);
    }
}

QByteArray Form2::path_to_read() const {
    const QString text = Text1->text();
    if (text == written_text_) {
        return written_path_;
    }
    QByteArray typed = QFile::encodeName(text);
    if (typed.isEmpty() || typed.startsWith('/')) {
        return typed;
    }
    // The same file as relative to the current directory, which is the file list's folder;
    // joined here so that a message says where it looked.
    return to_bytes(join_path(to_std(file1_path_), to_std(typed)));
}

void Form2::show_refusal(const QString& message, const QString& path) {
    // The chooser stays open with the path as typed; nothing waits on the message.
    auto* box = new QMessageBox(QMessageBox::NoIcon, windowTitle(), {}, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("read_refused"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setFont(font());
    const int icon_size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    box->setIconPixmap(standard_icon(QStyle::SP_MessageBoxWarning)
                           .pixmap(QSize(icon_size, icon_size), devicePixelRatioF()));
    // The style gives the OK button an icon of its own; swapped before it is ever drawn.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok); ok && !ok->icon().isNull()) {
        ok->setIcon(standard_icon(QStyle::SP_DialogOkButton));
    }
    // A path has nowhere to break a line: shorten it in the middle, keeping the file name, so
    // that the box stays well inside the screen.
    const QScreen* where = screen();
    const int room = std::min(420, (where ? where->availableGeometry().width() : 840) / 2);
    const QString elided = QFontMetrics(box->font()).elidedText(path, Qt::ElideMiddle, room);
    QString text = message;
    box->setText(text.replace(path, elided));
    box->open();
}

void Form2::Command1_Click() {
    const QByteArray path = path_to_read();
    const read_result result = intensity_file_read(to_std(path), table_);
    if (!result.ok) {
        show_refusal(QString::fromStdString(result.message), shown(path));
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
    const QByteArray root = QFile::encodeName(Drive1->itemData(index).toString());
    if (!can_enter(to_std(root))) {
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
    // A volume's root already ends in the separator.
    const bool at_root = file1_path_.endsWith('/');
    const QByteArray name = file1_selected_name();
    change_folder(to_std(file1_path_));
    written_path_ = at_root ? file1_path_ + name : file1_path_ + '/' + name;
    written_text_ = QDir::toNativeSeparators(shown(file1_path_)) +
                    (at_root ? QString() : QString(QDir::separator())) + shown(name);
    Text1->setText(written_text_);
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
