#include <QTest>

class Form2Test : public QObject {
    Q_OBJECT
};

QTEST_MAIN(Form2Test)
#include "form2_test.moc"
