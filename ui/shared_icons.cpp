// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shared_icons.h"

#include <QApplication>
#include <QIcon>

#include <map>

namespace dorvane {

const QIcon& program_icon() {
    // Built once on first call and kept for the run, so every window shares one icon.
    static const QIcon icon(QStringLiteral(":/dorvane.png"));
    return icon;
}

const QIcon& standard_icon(QStyle::StandardPixmap which) {
    // Entries are never erased, and std::map nodes do not move, so the returned references stay
    // valid.
    static std::map<QStyle::StandardPixmap, QIcon> icons;
    auto found = icons.find(which);
    if (found == icons.end()) {
        // The style is asked only on the first request for each value.
        found = icons.emplace(which, QApplication::style()->standardIcon(which)).first;
    }
    return found->second;
}

} // namespace dorvane
