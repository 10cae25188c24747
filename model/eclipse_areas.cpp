#include "model/eclipse_areas.h"

namespace dorvane {

disk_areas eclipse_areas(double r_large, double r_small, double, bool, double pi_value,
                         chord_angles&) {
    return {pi_value * (r_large * r_large), pi_value * (r_small * r_small)}; // TODO
}

} // namespace dorvane
