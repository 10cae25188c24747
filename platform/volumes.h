// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace dorvane {

// The root paths of the mounted volumes, the root "/" first: what the drive list offers.
QStringList volume_roots();

} // namespace dorvane
