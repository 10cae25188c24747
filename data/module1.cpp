// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/module1.h"

namespace dorvane {

observed_table Module1;

} // namespace dorvane
