// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/control_table.h"

#include "platform/plot_surface.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace dorvane {

namespace {

// A tree that is always wholly open, so it draws no marks for opening and closing branches.
class open_tree : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    // Drawing nothing here removes the branch marks.
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

// Every control is created with form as its parent, so the form's destruction deletes it. The
// caption becomes the initial text of labels, text fields and buttons; the other kinds ignore it.
QWidget* create_control(QWidget* form, const control_row& row) {
    const QString caption = QString::fromUtf8(row.caption);
    switch (row.kind) {
    case control_kind::label: {
        auto* label = new QLabel(caption, form);
        // Word wrap lets a caption longer than its width, such as Label7's, run onto a second line
        // within the row's height.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        return label;
    }
    case control_kind::text:
        return new QLineEdit(caption, form);
    case control_kind::button:
        return new QPushButton(caption, form);
    case control_kind::picture:
        return new PlotSurface(form);
    case control_kind::line: {
        auto* line = new QFrame(form);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setLineWidth(1);
        return line;
    }
    case control_kind::drive_list:
        return new QComboBox(form);
    case control_kind::dir_list: {
        // The way down from the root to the current folder, then its subfolders, each level
        // indented below the one before.
        auto* tree = new open_tree(form);
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(false);
        tree->setItemsExpandable(false);
        tree->setIndentation(10);
        return tree;
    }
    case control_kind::file_list:
        return new QListView(form);
    }
    return nullptr;
}

} // namespace

// Takes the font by value and returns the changed copy: 11 pixels, semi-condensed, family
// unchanged.
QFont layout_font(QFont font) {
    font.setPixelSize(11);
    font.setStretch(QFont::SemiCondensed);
    return font;
}

void centre_on_screen(QWidget* window) {
    // Falls back to the primary screen while the window has none, and leaves the window where it
    // is if there is no screen at all.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // The available geometry leaves out task bars and docks. Moving the frame's centre there and
    // then the window to the frame's top-left corner places the whole window, frame included.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void build_controls(QWidget* form, std::span<const control_row> rows) {
    std::vector<std::pair<int, QWidget*>> focus_chain;
    for (const control_row& row : rows) {
        QWidget* widget = create_control(form, row);
        widget->setObjectName(QString::fromUtf8(row.name));
        // A line row has height 0, so it is given one pixel's worth of units. Line1 thus lands at
        // (8, 112), 272 pixels wide and 1 high.
        const int height = row.kind == control_kind::line ? units_per_pixel : row.height;
        // Integer division drops any remainder: 855 units give 57 pixels, 270 give 18.
        widget->setGeometry(row.left / units_per_pixel, row.top / units_per_pixel,
                            row.width / units_per_pixel, height / units_per_pixel);
        if (row.tab_index >= 0) {
            focus_chain.emplace_back(row.tab_index, widget);
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
    }
    // Rows are listed in layout order, so the focus chain is sorted by tab index before the
    // consecutive widgets are linked pairwise.
    std::sort(focus_chain.begin(), focus_chain.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < focus_chain.size(); ++i) {
        QWidget::setTabOrder(focus_chain[i - 1].second, focus_chain[i].second);
    }
}

} // namespace dorvane
