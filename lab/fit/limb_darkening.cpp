// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/limb_darkening.h"

#include "lab/eclipse/limb_darkening.h"
#include "lab/eclipse/occultation.h"

namespace dorvane::lab {

namespace {

limb_darkening geometry_law(ld_law law, double a, double b) {
    switch (law) {
    case ld_law::uniform:
        return {limb_law::uniform, a, b};
    case ld_law::linear:
        return {limb_law::linear, a, b};
    case ld_law::quadratic:
        return {limb_law::quadratic, a, b};
    case ld_law::power2:
        return {limb_law::power2, a, b};
    }
    return {};
}

} // namespace

std::optional<ld_law> ld_law_find(std::string_view name) {
    for (const ld_law law : {ld_law::uniform, ld_law::linear, ld_law::quadratic, ld_law::power2}) {
        if (ld_law_name(law) == name) {
            return law;
        }
    }
    return std::nullopt;
}

std::string_view ld_law_name(ld_law law) {
    switch (law) {
    case ld_law::uniform:
        return "uniform";
    case ld_law::linear:
        return "linear";
    case ld_law::quadratic:
        return "quadratic";
    case ld_law::power2:
        return "power-2";
    }
    return "uniform";
}

ld_coefficients ld_defaults(ld_law law) {
    switch (law) {
    case ld_law::uniform:
        return {0.0, 0.0};
    case ld_law::linear:
        return {0.60, 0.0};
    case ld_law::quadratic:
        return {0.40, 0.26};
    case ld_law::power2:
        return {0.65, 0.60};
    }
    return {0.0, 0.0};
}

std::string ld_check(ld_law law, double a, double b) {
    return limb_darkening_problem(geometry_law(law, a, b));
}

double ld_intensity(ld_law law, double a, double b, double mu) {
    return limb_intensity(geometry_law(law, a, b), mu);
}

double ld_disk_light(ld_law law, double a, double b) {
    return mean_intensity(geometry_law(law, a, b)).value;
}

double ld_hidden_share(ld_law law, double a, double b, double r_back, double r_front, double d) {
    return occulted_light(d, r_back, r_front, geometry_law(law, a, b)).lost;
}

} // namespace dorvane::lab
