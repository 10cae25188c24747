#include "data/intensity_file.h"

namespace dorvane {

read_result intensity_file_read(const std::string&, observed_table&) {
    return {false, "TODO"};
}

double phase_to_x(double) {
    return 0.0;
} // TODO

} // namespace dorvane
