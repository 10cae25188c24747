// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyle>

class QIcon;

namespace dorvane {

// Icons made once for the whole run. Qt keeps every pixmap it renders from an icon in the
// application's pixmap cache under that icon's own key, so an icon made anew for each window
// leaves one more copy there every time a window opens.

// The window icon of both windows.
const QIcon& program_icon();

// The application style's icon, as it was when first asked for.
const QIcon& standard_icon(QStyle::StandardPixmap which);

} // namespace dorvane
