#include "platform/volumes.h"

namespace dorvane {

QStringList volume_roots() {
    return {QStringLiteral("/")};
} // TODO

} // namespace dorvane
