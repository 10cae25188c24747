#pragma once

#include "data/module1.h"

#include <QWidget>

class QTimer;

namespace dorvane {

// The data-file chooser. "OK" reads the file into the table and arms timer1 (Form1's Timer1).
class Form2 : public QWidget {
    Q_OBJECT

public:
    Form2(QTimer& timer1, observed_table& table, QWidget* parent = nullptr);

private:
    QTimer& timer1_;
    observed_table& table_;
};

} // namespace dorvane
