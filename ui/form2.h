// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/module1.h"

#include <QByteArray>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTimer;
class QTreeView;

namespace dorvane {

// The data-file chooser. "OK" reads the file into the table and arms timer1 (Form1's Timer1).
// Its lists start at the program's current directory, and the current directory follows the
// file list, so the next chooser opens where this one was left.
class Form2 : public QWidget {
    Q_OBJECT

public:
    Form2(QTimer& timer1, observed_table& table, QWidget* parent = nullptr);

    // The directories the directory list and the file list show, with "/" separators; names
    // that are not valid UTF-8 show a replacement character.
    QString dir1_path() const;
    QString file1_path() const;

    // Replaces the volumes the drive list offers (volume_roots() at creation) and selects the
    // one that holds the directory shown.
    void set_drives(const QStringList& roots);

public slots:
    void Command1_Click();
    void Command2_Click();
    void Text1_KeyPress(int key_ascii);
    void File1_Click();
    void Dir1_Change();
    void Drive1_Change();
    void file_name_set();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Unload();
    void Dir1_Open(const QModelIndex& index);
    void fill_dir1();
    void set_dir1_path(const QByteArray& path);
    void set_file1_path(const QByteArray& path);
    void select_drive_of(const QString& path);
    QByteArray file1_selected_name() const;
    // The file that "OK" reads: the path box's text, or the real bytes the lists wrote into it,
    // with a relative path joined to the file list's folder.
    QByteArray path_to_read() const;
    void show_refusal(const QString& message, const QString& path);

    QTimer& timer1_;
    observed_table& table_;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QComboBox* Drive1 = nullptr;
    QListView* File1 = nullptr;
    QTreeView* Dir1 = nullptr;
    QStandardItemModel* files_ = nullptr;
    QStandardItemModel* dirs_ = nullptr;
    // Paths as the file system holds them, which need not be valid UTF-8.
    QByteArray dir1_path_;
    QByteArray file1_path_;
    // What file_name_set last wrote into the path box, as shown and as real bytes.
    QString written_text_;
    QByteArray written_path_;
    int drive_index_ = -1; // the volume chosen last, to return to when another cannot be read
};

} // namespace dorvane
