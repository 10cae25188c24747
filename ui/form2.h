#pragma once

#include "data/module1.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QStringListModel;
class QTimer;

namespace dorvane {

// The data-file chooser. "OK" reads the file into the table and arms timer1 (Form1's Timer1).
// Its lists start at the program's current directory, and the current directory follows the
// file list, so the next chooser opens where this one was left.
class Form2 : public QWidget {
    Q_OBJECT

public:
    Form2(QTimer& timer1, observed_table& table, QWidget* parent = nullptr);

    // The directories the directory list and the file list show, with "/" separators.
    QString dir1_path() const { return dir1_path_; }
    QString file1_path() const { return file1_path_; }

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
    void set_dir1_path(const QString& path);
    void set_file1_path(const QString& path);
    void select_drive_of(const QString& path);
    QString file1_selected_name() const;

    QTimer& timer1_;
    observed_table& table_;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QComboBox* Drive1 = nullptr;
    QListView* File1 = nullptr;
    QListView* Dir1 = nullptr;
    QFileSystemModel* files_ = nullptr;
    QStringListModel* dirs_ = nullptr;
    QString dir1_path_;
    QString file1_path_;
    int drive_index_ = -1; // the volume chosen last, to return to when another cannot be read
};

} // namespace dorvane
