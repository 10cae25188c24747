// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/eclipse_areas.h"

namespace dorvane {

template disk_areas eclipse_areas<double>(double, double, double, bool, double, chord_angles&);

} // namespace dorvane
