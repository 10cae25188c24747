// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/limb_darkening.h"

namespace dorvane::lab {

std::optional<limb_law> ld_law_find(std::string_view name) {
    for (const limb_law law :
         {limb_law::uniform, limb_law::linear, limb_law::quadratic, limb_law::power2}) {
        if (ld_law_name(law) == name) {
            return law;
        }
    }
    return std::nullopt;
}

std::string_view ld_law_name(limb_law law) {
    switch (law) {
    case limb_law::uniform:
        return "uniform";
    case limb_law::linear:
        return "linear";
    case limb_law::quadratic:
        return "quadratic";
    case limb_law::power2:
        return "power-2";
    }
    return "uniform";
}

ld_coefficients ld_defaults(limb_law law) {
    switch (law) {
    case limb_law::uniform:
        return {0.0, 0.0};
    case limb_law::linear:
        return {0.60, 0.0};
    case limb_law::quadratic:
        return {0.40, 0.26};
    case limb_law::power2:
        return {0.7461, 0.6723};
    }
    return {0.0, 0.0};
}

} // namespace dorvane::lab
