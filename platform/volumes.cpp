// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/volumes.h"

#include <QDir>
#include <QStorageInfo>

namespace dorvane {

QStringList volume_roots() {
    // The system's root ("/", or the system drive on Windows) leads; the others follow sorted.
    const QString system_root = QDir::rootPath();
    QStringList others;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) {
            continue;
        }
        const QString root = volume.rootPath();
        if (root != system_root && !others.contains(root)) {
            others.append(root);
        }
    }
    others.sort(Qt::CaseInsensitive);
    return QStringList{system_root} + others;
}

} // namespace dorvane
