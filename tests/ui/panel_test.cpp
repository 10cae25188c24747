#include <QTest>

class PanelTest : public QObject {
    Q_OBJECT
};

QTEST_MAIN(PanelTest)
#include "panel_test.moc"
