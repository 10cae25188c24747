// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

class QFont;
class QWidget;

namespace dorvane {

enum class control_kind { label, text, button, picture, line, drive_list, dir_list, file_list };

// One control of a window, as laid out in layout units (1/1440 inch, 15 to a pixel).
// A line runs from (left, top) to (left + width, top); tab_index < 0 takes no focus.
struct control_row {
    const char* name;
    control_kind kind;
    const char* caption;
    int left;
    int top;
    int width;
    int height;
    int tab_index;
};

inline constexpr int units_per_pixel = 15;

// The layouts were drawn for an 8-point face (11 pixels at 96 dpi); larger default faces would
// clip the labels. Keeps the desktop's family.
QFont layout_font(QFont font);

// Centres the window on its screen: the frame where the window system already reports one,
// else the client area.
void centre_on_screen(QWidget* window);

// Creates every control of rows on form, named after its row, and chains the focus order by
// tab index. Find a control afterwards with form->findChild<T*>(name).
void build_controls(QWidget* form, std::span<const control_row> rows);

} // namespace dorvane
