// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/edition.h"

#include <string>

namespace dorvane {

// What the rules need of the window: the eight field texts (1..8) and the redraw.
// set_field_text must run the written field's rule at once, nested, and only when the text
// changes: the luminosity cascades end on that.
class panel_port {
public:
    virtual ~panel_port() = default;
    virtual std::string field_text(int field) const = 0;
    virtual void set_field_text(int field, const std::string& text) = 0;
    virtual void redraw() = 0;
};

// The change rule of field Text1..Text8 (field 1..8).
void field_changed(edition ed, int field, panel_port& port);

// The click of stepper button Command2..Command17 (command 2..17).
void stepper_clicked(edition ed, int command, panel_port& port);

} // namespace dorvane
