#include "model/eclipse_areas.h"

namespace dorvane {

// The windows' version: out of line, as the sweep has always called it.
disk_areas eclipse_areas(double r_large, double r_small, double d, bool large_in_front,
                         double pi_value, chord_angles& angles) {
    return eclipse_areas<double>(r_large, r_small, d, large_in_front, pi_value, angles);
}

} // namespace dorvane
