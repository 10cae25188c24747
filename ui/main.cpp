// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // edition::v2 selects edition_2's field rules; any other value selects edition_21's.
    dorvane::Form1 form(static_cast<dorvane::edition>(DORVANE_EDITION));
    form.show();
    return QApplication::exec();
}
