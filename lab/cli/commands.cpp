#include "lab/cli/commands.h"

namespace dorvane::lab {

void commands_add(CLI::App& app) {
    app.require_subcommand(1);
}

} // namespace dorvane::lab
