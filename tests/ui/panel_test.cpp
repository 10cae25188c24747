// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>

#include <initializer_list>
#include <utility>

using dorvane::edition;
using dorvane::Form1;

namespace {

const QStringList initial{"0.5", "0.5", "0.2", "0.5", "0.7", "0.3", "80", "100"};

// Returns a copy of base with each listed field replaced, the field numbers counting from 1 as the
// window's do; for example with(initial, {{5, "0.6"}}) writes index 4. A field listed twice keeps
// its last text.
QStringList with(QStringList base, std::initializer_list<std::pair<int, QString>> changes) {
    for (const auto& [field, text] : changes) {
        base[field - 1] = text;
    }
    return base;
}

// Reads Text1 to Text8 in field order, so the result compares directly with a list built by
// with().
QStringList field_texts(const Form1& form) {
    QStringList texts;
    for (int field = 1; field <= 8; ++field) {
        texts << form.text(field)->text();
    }
    return texts;
}

// Sets the texts as the window's own initial texts are set: without running any rule.
void set_start(Form1& form, const QStringList& texts) {
    // Each blocker lives for one pass of the loop, so a field's textChanged is muted only while
    // its own text is set. No rule runs and no redraw is counted.
    for (int field = 1; field <= 8; ++field) {
        const QSignalBlocker blocker(form.text(field));
        form.text(field)->setText(texts[field - 1]);
    }
}

// Replaces the whole text in one change, as the user pasting over a full selection.
void paste_over(QLineEdit* edit, const QString& text) {
    // The clipboard is the application's global one. Ctrl+A selects the whole text so that Ctrl+V
    // replaces it in a single edit; paste_runs_one_change checks that this gives one textChanged.
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// The first typed key replaces the selection and each later key is inserted on its own. The rule
// therefore runs once per character, on the partial text: typing "-2" first runs it on "-", then
// on whatever text the rule left with "2" added.
void type_over(QLineEdit* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

// Chosen per row of user_action_data to pick paste_over, type_over or a mouse click.
enum class action { paste, type, click };

} // namespace

// Registers both enums with the meta-type system so that QTest::addColumn and QFETCH can carry
// them in test rows.
Q_DECLARE_METATYPE(edition)
Q_DECLARE_METATYPE(action)

class PanelTest : public QObject {
    Q_OBJECT

private slots:
    void startup_redraws_once_data();
    void startup_redraws_once();
    void user_action_data();
    void user_action();
    void caret_goes_to_end_of_rewritten_field();
    void paste_runs_one_change();
};

// One row per edition, since each edition has its own rules.
void PanelTest::startup_redraws_once_data() {
    QTest::addColumn<edition>("ed");
    QTest::newRow("edition 2.1") << edition::v21;
    QTest::newRow("edition 2") << edition::v2;
}

// Construction already draws once, through Form_Load. Showing the window and waiting for it to be
// exposed must add no second redraw, and the fields must still hold their initial texts.
void PanelTest::startup_redraws_once() {
    QFETCH(edition, ed);
    Form1 form(ed);
    QCOMPARE(form.redraw_count(), 1);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.redraw_count(), 1);
    QCOMPARE(field_texts(form), initial);
}

// Each row gives the start texts, one user action, the texts expected afterwards and the number of
// redraws that action alone causes.
void PanelTest::user_action_data() {
    QTest::addColumn<edition>("ed");
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<action>("act");
    QTest::addColumn<int>("target"); // field, or command for a click
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("end");
    QTest::addColumn<int>("redraws");

    const auto v21 = edition::v21;
    const auto v2 = edition::v2;
    const auto paste = action::paste;
    const auto type = action::type;
    const auto click = action::click;
    const QStringList& init = initial;

    // Pasted over the whole text.
    QTest::newRow("2.1 Text5 pasted 0.6")
        << v21 << init << paste << 5 << "0.6" << with(init, {{5, "0.6"}, {6, "0.4"}}) << 2;
    // In edition 2.1 a luminosity above 1 is rewritten to 1 and its partner to 0. Each write
    // redraws, so 1.5, then 1, then the partner's 0 give three redraws.
    QTest::newRow("2.1 Text5 pasted 1.5")
        << v21 << init << paste << 5 << "1.5" << with(init, {{5, "1"}, {6, "0"}}) << 3;
    QTest::newRow("2.1 Text5 emptied")
        << v21 << init << paste << 5 << "" << with(init, {{5, "0"}, {6, "1"}}) << 3;
    QTest::newRow("2.1 Text6 pasted -2")
        << v21 << init << paste << 6 << "-2" << with(init, {{5, "1"}, {6, "0"}}) << 3;
    QTest::newRow("2.1 Text3 pasted 1.2")
        << v21 << init << paste << 3 << "1.2" << with(init, {{3, "1"}}) << 2;
    QTest::newRow("2.1 Text3 pasted 1")
        << v21 << init << paste << 3 << "1" << with(init, {{3, "1"}}) << 1;
    // These rows mark where the inclination and point rules draw. Inclination 90 and 0 draw
    // nothing while 89.5 draws once, and 360 points draw while 361 do not.
    QTest::newRow("2.1 Text7 pasted 90")
        << v21 << init << paste << 7 << "90" << with(init, {{7, "90"}}) << 0;
    QTest::newRow("2.1 Text7 pasted 0")
        << v21 << init << paste << 7 << "0" << with(init, {{7, "0"}}) << 0;
    QTest::newRow("2.1 Text7 pasted 89.5")
        << v21 << init << paste << 7 << "89.5" << with(init, {{7, "89.5"}}) << 1;
    QTest::newRow("2.1 Text8 pasted 360")
        << v21 << init << paste << 8 << "360" << with(init, {{8, "360"}}) << 1;
    QTest::newRow("2.1 Text8 pasted 361")
        << v21 << init << paste << 8 << "361" << with(init, {{8, "361"}}) << 0;
    // Edition 2 neither couples nor clamps. Only the pasted field changes, and an empty or
    // negative luminosity is left undrawn.
    QTest::newRow("2 Text5 pasted 0.6")
        << v2 << init << paste << 5 << "0.6" << with(init, {{5, "0.6"}}) << 1;
    QTest::newRow("2 Text5 pasted 1.5")
        << v2 << init << paste << 5 << "1.5" << with(init, {{5, "1.5"}}) << 1;
    QTest::newRow("2 Text5 emptied")
        << v2 << init << paste << 5 << "" << with(init, {{5, ""}}) << 0;
    QTest::newRow("2 Text6 pasted -2")
        << v2 << init << paste << 6 << "-2" << with(init, {{6, "-2"}}) << 0;
    QTest::newRow("2 Text3 pasted 1.2")
        << v2 << init << paste << 3 << "1.2" << with(init, {{3, "1.2"}}) << 1;

    // Typed key by key: the rule runs on the text so far.
    QTest::newRow("2.1 Text6 typed -2")
        << v21 << init << type << 6 << "-2" << with(init, {{5, "0"}, {6, "1"}}) << 6;
    // Typing "9" draws once; the next key makes "90", which draws nothing, so the total is one
    // redraw.
    QTest::newRow("2.1 Text7 typed 90, drawn at 9")
        << v21 << init << type << 7 << "90" << with(init, {{7, "90"}}) << 1;
    // The count covers all three keystrokes, each running the coupled rule on the text so far.
    QTest::newRow("2.1 Text5 typed 0.6")
        << v21 << init << type << 5 << "0.6" << with(init, {{5, "0.6"}, {6, "0.4"}}) << 5;
    // "1" passes the cap and draws once. "12" is then capped back to "1", which costs a redraw for
    // "12" and one for the rewrite, three in all. Typing appends because the caret moves to the
    // end of a rewritten field.
    QTest::newRow("2.1 Text3 typed 12")
        << v21 << init << type << 3 << "12" << with(init, {{3, "1"}}) << 3;
    QTest::newRow("2 Text6 typed -2")
        << v2 << init << type << 6 << "-2" << with(init, {{6, "-2"}}) << 0;
    QTest::newRow("2 Text5 typed 0.6")
        << v2 << init << type << 5 << "0.6" << with(init, {{5, "0.6"}}) << 1;

    // Stepper buttons clicked.
    const auto in = [&](int field, const char* text) { return with(init, {{field, text}}); };
    // The inclination and point steppers write their result with a leading blank, as in " 90". A
    // value the stepper refuses is still written back in that form: "95" on Command14 ends as "
    // 95".
    QTest::newRow("2.1 Command15 on 89")
        << v21 << in(7, "89") << click << 15 << "" << in(7, " 90") << 1;
    QTest::newRow("2.1 Command15 on blank 90")
        << v21 << in(7, " 90") << click << 15 << "" << in(7, " 90") << 1;
    QTest::newRow("2.1 Command17 on 355")
        << v21 << in(8, "355") << click << 17 << "" << in(8, " 355") << 2;
    QTest::newRow("2.1 Command16 on 10")
        << v21 << in(8, "10") << click << 16 << "" << in(8, " 10") << 2;
    QTest::newRow("2.1 Command14 on 95")
        << v21 << in(7, "95") << click << 14 << "" << in(7, " 95") << 1;
    // The mass stepper: 0.5 steps down to 0.4 with two redraws. At 0.1 the step is refused and the
    // unchanged text draws once. At 0.05 the text is rewritten to 0.1, which costs a second
    // redraw.
    QTest::newRow("2.1 Command2 on 0.5")
        << v21 << in(1, "0.5") << click << 2 << "" << in(1, "0.4") << 2;
    QTest::newRow("2.1 Command2 on 0.1")
        << v21 << in(1, "0.1") << click << 2 << "" << in(1, "0.1") << 1;
    QTest::newRow("2.1 Command2 on 0.05")
        << v21 << in(1, "0.05") << click << 2 << "" << in(1, "0.1") << 2;
    QTest::newRow("2.1 Command2 on empty")
        << v21 << in(1, "") << click << 2 << "" << in(1, "") << 1;
    // Stepping 0.9 up writes the sum as "1.", with a trailing point.
    QTest::newRow("2.1 Command3 on 0.9")
        << v21 << in(1, "0.9") << click << 3 << "" << in(1, "1.") << 2;
    QTest::newRow("2.1 Command11 on 0.9") << v21 << with(init, {{5, "0.9"}, {6, "0.1"}}) << click
                                          << 11 << "" << with(init, {{5, "1"}, {6, "0"}}) << 4;
    QTest::newRow("2.1 Command10 on 0.1") << v21 << with(init, {{5, "0.1"}, {6, "0.9"}}) << click
                                          << 10 << "" << with(init, {{5, "0"}, {6, "1"}}) << 4;
    // In edition 2 the luminosity steppers do not couple the partner field, and stepping 0.1 down
    // is refused.
    QTest::newRow("2 Command10 on 0.1") << v2 << with(init, {{5, "0.1"}, {6, "0.9"}}) << click << 10
                                        << "" << with(init, {{5, "0.1"}, {6, "0.9"}}) << 1;
    QTest::newRow("2 Command11 on 0.9") << v2 << with(init, {{5, "0.9"}, {6, "0.1"}}) << click << 11
                                        << "" << with(init, {{5, "1."}, {6, "0.1"}}) << 2;
    QTest::newRow("2 Command2 on empty") << v2 << in(1, "") << click << 2 << "" << in(1, "") << 1;
}

// Builds a fresh window per row, sets the start texts silently, performs the one action, then
// compares the field texts and the redraws counted since the start was set.
void PanelTest::user_action() {
    QFETCH(edition, ed);
    QFETCH(QStringList, start);
    QFETCH(action, act);
    QFETCH(int, target);
    QFETCH(QString, text);
    QFETCH(QStringList, end);
    QFETCH(int, redraws);

    Form1 form(ed);
    form.show();
    // The window must be shown before the count is taken. Its show handler may redraw to follow
    // the screen's pixel ratio, and that redraw must not be charged to the action.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    set_start(form, start);
    const int before = form.redraw_count();
    switch (act) {
    case action::paste:
        paste_over(form.text(target), text);
        break;
    case action::type:
        type_over(form.text(target), text);
        break;
    case action::click:
        // command() finds the button by its object name, "Command" followed by the number.
        QTest::mouseClick(form.command(target), Qt::LeftButton);
        break;
    }
    QCOMPARE(field_texts(form), end);
    QCOMPARE(form.redraw_count() - before, redraws);
}

// In edition 2.1 a rule that rewrites the field being typed in must leave the caret after the new
// text.
void PanelTest::caret_goes_to_end_of_rewritten_field() {
    Form1 form(edition::v21);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLineEdit* text3 = form.text(3);
    QLineEdit* text6 = form.text(6);

    // '-' makes Text6 read 0; the cascade rewrites it to '0'.
    text6->setFocus();
    // With Text6's text selected, "-" replaces it, and the rule's write of "0" moves the caret to
    // position 1, the end.
    type_over(text6, "-");
    QCOMPARE(text6->text(), QString("0"));
    QCOMPARE(text6->cursorPosition(), 1);

    // Typed at the front of '0.2', the cap rewrites '50.2' to '1'.
    text3->setFocus();
    // Home places the caret before "0.2". The typed "5" gives "50.2", which the radius cap
    // rewrites to "1".
    QTest::keyClick(text3, Qt::Key_Home);
    QTest::keyClicks(text3, "5");
    QCOMPARE(text3->text(), QString("1"));
    QCOMPARE(text3->cursorPosition(), 1);
    // Typing on appends to the new text.
    QTest::keyClicks(text3, ".");
    QCOMPARE(text3->text(), QString("1."));
}

// The paste helper stands for one change of the whole text; check that it is one.
void PanelTest::paste_runs_one_change() {
    // The window is neither shown nor exposed; only the text edit's own signal is counted. Edition
    // 2 keeps "0.25" as pasted, so no rule rewrite adds further changes.
    Form1 form(edition::v2);
    int changes = 0;
    // With this as the context object, the lambda is disconnected if the test object goes away;
    // changes is captured by reference and read after the paste.
    connect(form.text(1), &QLineEdit::textChanged, this, [&changes] { ++changes; });
    paste_over(form.text(1), "0.25");
    QCOMPARE(form.text(1)->text(), QString("0.25"));
    QCOMPARE(changes, 1);
}

QTEST_MAIN(PanelTest)
#include "panel_test.moc"
