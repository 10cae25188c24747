#include "ui/form2.h"

namespace dorvane {

Form2::Form2(QTimer& timer1, observed_table& table, QWidget* parent)
    : QWidget(parent, Qt::Window), timer1_(timer1), table_(table) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("intensity data file"));
}

} // namespace dorvane
