#include "platform/number_text.h"

namespace dorvane {

double lenient_parse(std::string_view) {
    return 0.0;
} // TODO
std::optional<double> whole_number(std::string_view) {
    return std::nullopt;
} // TODO
std::string one_decimal_text(double) {
    return "0.";
} // TODO
std::string signed_number_text(double) {
    return " 0";
} // TODO
std::string plain_number_text(double) {
    return "0";
} // TODO

} // namespace dorvane
