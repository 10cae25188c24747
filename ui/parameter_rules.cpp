#include "ui/parameter_rules.h"

namespace dorvane {

void field_changed(edition, int, panel_port&) {} // TODO
void stepper_clicked(edition, int, panel_port& port) {
    port.redraw();
} // TODO

} // namespace dorvane
