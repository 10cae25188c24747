// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/commands.h"

#include "lab/cli/curve_command.h"
#include "lab/cli/fit_command.h"
#include "lab/cli/fold_command.h"
#include "lab/cli/period_command.h"
#include "lab/cli/plot_command.h"
#include "lab/cli/survey_command.h"

namespace dorvane::lab {

void commands_add(CLI::App& app) {
    app.require_subcommand(1);
    period_command_add(app);
    fold_command_add(app);
    fit_command_add(app);
    curve_command_add(app);
    plot_command_add(app);
    survey_command_add(app);
}

} // namespace dorvane::lab
