// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dorvane {

// The two editions built from these sources; fixed per program at build time.
enum class edition { v2 = 20, v21 = 21 };

} // namespace dorvane
