#include "model/plot_points.h"

namespace dorvane {

std::size_t computed_points(const curve_params&, const light_curve_table&, double,
                            computed_points_buffer&) {
    return 0; // TODO
}

} // namespace dorvane
