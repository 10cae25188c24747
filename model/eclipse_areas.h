#pragma once

namespace dorvane {

// The chord angles one sweep carries from one position to the next (radians).
struct chord_angles {
    double angle_large = 0.0;
    double angle_small = 0.0;
};

struct disk_areas {
    double area_large;
    double area_small;
};

// Visible areas of two uniform disks of radii r_large >= r_small > 0 whose centres lie d apart
// on the sky; only the farther disk loses area. Stores new chord angles into `angles` where the
// angle test passes and reuses the stored ones where it fails.
disk_areas eclipse_areas(double r_large, double r_small, double d, bool large_in_front,
                         double pi_value, chord_angles& angles);

} // namespace dorvane
