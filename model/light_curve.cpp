#include "model/light_curve.h"

namespace dorvane {

int position_count(const curve_params&) {
    return 0;
} // TODO

double light_curve_compute(const curve_params&, double, light_curve_table&) {
    return 0.0;
} // TODO

} // namespace dorvane
