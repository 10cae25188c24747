// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include "platform/number_text.h"
#include "platform/plot_surface.h"
#include "ui/control_table.h"
#include "ui/form2.h"
#include "ui/shared_icons.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

namespace dorvane {

namespace {

using enum control_kind;

// Each row's last number is its place in the focus chain, so Text1 to Text4 come first at 0 to 3.
// Line1's -1 keeps it out of the chain. Text1 to Text8 and Command2 to Command18 are looked up by
// these names.
constexpr control_row form1_controls[] = {
    {"Label1", label, "star1", 1320, 120, 495, 255, 4},
    {"Label2", label, "star2", 2760, 120, 495, 255, 5},
    {"Label3", label, "Masses", 480, 360, 615, 255, 6},
    {"Text1", text, "0.5", 1200, 360, 855, 270, 0},
    {"Command2", button, "-", 2040, 360, 255, 255, 16},
    {"Command3", button, "+", 2280, 360, 255, 255, 17},
    {"Text2", text, "0.5", 2760, 360, 855, 270, 1},
    {"Command4", button, "-", 3600, 360, 255, 255, 18},
    {"Command5", button, "+", 3840, 360, 255, 255, 19},
    {"Label4", label, "Radii", 720, 840, 375, 255, 7},
    {"Text3", text, "0.2", 1200, 840, 855, 270, 2},
    {"Command6", button, "-", 2040, 840, 255, 255, 20},
    {"Command7", button, "+", 2280, 840, 255, 255, 21},
    {"Text4", text, "0.5", 2760, 840, 855, 270, 3},
    {"Command8", button, "-", 3600, 840, 255, 255, 22},
    {"Command9", button, "+", 3840, 840, 255, 255, 23},
    {"Label5", label, "Luminosities", 120, 1320, 1095, 255, 10},
    {"Text5", text, "0.7", 1200, 1320, 855, 270, 8},
    {"Command10", button, "-", 2040, 1320, 255, 255, 24},
    {"Command11", button, "+", 2280, 1320, 255, 255, 25},
    {"Text6", text, "0.3", 2760, 1320, 855, 270, 9},
    {"Command12", button, "-", 3600, 1320, 255, 255, 26},
    {"Command13", button, "+", 3840, 1320, 255, 255, 27},
    {"Line1", line, "", 120, 1680, 4080, 0, -1},
    {"Label6", label, "Inclination", 1800, 1800, 855, 255, 11},
    {"Text7", text, "80", 2760, 1800, 855, 270, 12},
    {"Command14", button, "-", 3600, 1800, 255, 255, 28},
    {"Command15", button, "+", 3840, 1800, 255, 255, 29},
    {"Label7", label, "Number of points to compute for one orbit", 960, 2160, 1815, 375, 14},
    {"Text8", text, "100", 2760, 2280, 855, 270, 13},
    {"Command16", button, "-", 3600, 2280, 255, 255, 30},
    {"Command17", button, "+", 3840, 2280, 255, 255, 31},
    {"Command18", button, "Read intensity data", 120, 2640, 1815, 375, 32},
    {"Picture1", picture, "", 4320, 120, 4335, 2895, 15},
};

// The fixed client area in pixels: 8745 / 15 = 583 wide and 3105 / 15 = 207 high.
constexpr int client_width = 8745 / units_per_pixel;
constexpr int client_height = 3105 / units_per_pixel;

} // namespace

// The flags give a title bar, a system menu and minimize and close buttons, without a maximize
// button. table is held by reference and shared with the chooser window.
Form1::Form1(edition ed, observed_table& table, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      edition_(ed), table_(table) {
    setWindowTitle(ed == edition::v21 ? QStringLiteral("Dorvane ver2.1")
                                      : QStringLiteral("Dorvane ver2"));
    setWindowIcon(program_icon());
    setFixedSize(client_width, client_height);
    // The layout font is set before the controls are built, so they take the narrow 11-pixel face.
    setFont(layout_font(font()));
    build_controls(this, form1_controls);
    // Caches the eight text fields in field order; text(field) and connect_rules depend on these
    // pointers.
    for (int field = 1; field <= 8; ++field) {
        texts_[field - 1] = findChild<QLineEdit*>(QStringLiteral("Text%1").arg(field));
    }
    Picture1 = findChild<PlotSurface*>(QStringLiteral("Picture1"));
    // Timer1 is handed to each chooser window. On timeout it redraws once and stops itself.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    // The initial texts are in place before the rules are connected, so creating the window
    // runs no rule.
    connect_rules();
    text(1)->setFocus();
    // Form_Load draws the picture once from the initial texts, so a new window has a redraw count
    // of 1.
    Form_Load();
}

Form1::~Form1() = default;

// Looks the button up by name on each call; a number with no button in the table gives nullptr.
QPushButton* Form1::command(int number) const {
    return findChild<QPushButton*>(QStringLiteral("Command%1").arg(number));
}

// Both tables are indexed from their first number: changes[field - 1] for Text1 to Text8 and
// clicks[number - 2] for Command2 to Command18. Their order must match those numbers.
void Form1::connect_rules() {
    using change_handler = void (Form1::*)();
    static constexpr change_handler changes[] = {
        &Form1::Text1_Change, &Form1::Text2_Change, &Form1::Text3_Change, &Form1::Text4_Change,
        &Form1::Text5_Change, &Form1::Text6_Change, &Form1::Text7_Change, &Form1::Text8_Change,
    };
    for (int field = 1; field <= 8; ++field) {
        connect(text(field), &QLineEdit::textChanged, this, changes[field - 1]);
    }
    static constexpr change_handler clicks[] = {
        &Form1::Command2_Click,  &Form1::Command3_Click,  &Form1::Command4_Click,
        &Form1::Command5_Click,  &Form1::Command6_Click,  &Form1::Command7_Click,
        &Form1::Command8_Click,  &Form1::Command9_Click,  &Form1::Command10_Click,
        &Form1::Command11_Click, &Form1::Command12_Click, &Form1::Command13_Click,
        &Form1::Command14_Click, &Form1::Command15_Click, &Form1::Command16_Click,
        &Form1::Command17_Click, &Form1::Command18_Click,
    };
    for (int number = 2; number <= 18; ++number) {
        connect(command(number), &QPushButton::clicked, this, clicks[number - 2]);
    }
}

// Empties the observed table before the first drawing, so only points read later are plotted.
void Form1::Form_Load() {
    table_.data_count = 0;
    pi_value = 3.14159265;
    light_curve_draw();
}

// Clears the picture and parses all eight fields leniently, so an empty or partial text still
// yields a value. It then computes the curve and plots the observed points in red before the
// computed points, so the curve lies over them. Finally it schedules a repaint, counts the redraw
// and emits redrawn.
void Form1::light_curve_draw() {
    Picture1->clear();
    const curve_params p{
        lenient_parse(field_text(1)), lenient_parse(field_text(2)), lenient_parse(field_text(3)),
        lenient_parse(field_text(4)), lenient_parse(field_text(5)), lenient_parse(field_text(6)),
        lenient_parse(field_text(7)), lenient_parse(field_text(8)),
    };
    const double max_flux = light_curve_compute(p, pi_value, light_curve);

    // A count below 0 or above intensity_rows is clamped, so the copy and the span never run past
    // the arrays.
    const int rows = std::clamp<int>(table_.data_count, 0, intensity_rows);
    for (int r = 0; r < rows; ++r) {
        observed_points_[r] = {static_cast<float>(table_.intensity_data[r][0]),
                               static_cast<float>(table_.intensity_data[r][1])};
    }
    Picture1->plot_points(std::span(observed_points_).first(rows), QColor(255, 0, 0));
    const std::size_t n = computed_points(p, light_curve, max_flux, computed_points_);
    // The scheme's text colour: black on the default white, and still seen on a dark scheme.
    Picture1->plot_points(std::span(computed_points_).first(n),
                          Picture1->palette().color(QPalette::Active, QPalette::Text));
    Picture1->update();
    // The count rises once per call; the tests measure each rule by how often it draws.
    ++redraw_count_;
    emit redrawn();
}

std::string Form1::field_text(int field) const {
    return text(field)->text().toStdString();
}

void Form1::set_field_text(int field, const std::string& text_value) {
    // setText emits textChanged, and so runs the field's rule, only when the text changes.
    text(field)->setText(QString::fromStdString(text_value));
}

// Each field's handler passes its own number to field_changed. A rule that writes another field
// through set_field_text runs that field's handler nested inside its own.
void Form1::Text1_Change() {
    field_changed(edition_, 1, *this);
}
void Form1::Text2_Change() {
    field_changed(edition_, 2, *this);
}
void Form1::Text3_Change() {
    field_changed(edition_, 3, *this);
}
void Form1::Text4_Change() {
    field_changed(edition_, 4, *this);
}
void Form1::Text5_Change() {
    field_changed(edition_, 5, *this);
}
void Form1::Text6_Change() {
    field_changed(edition_, 6, *this);
}
void Form1::Text7_Change() {
    field_changed(edition_, 7, *this);
}
void Form1::Text8_Change() {
    field_changed(edition_, 8, *this);
}

// Each stepper's handler passes its own command number to stepper_clicked, which reads and writes
// the fields through this window.
void Form1::Command2_Click() {
    stepper_clicked(edition_, 2, *this);
}
void Form1::Command3_Click() {
    stepper_clicked(edition_, 3, *this);
}
void Form1::Command4_Click() {
    stepper_clicked(edition_, 4, *this);
}
void Form1::Command5_Click() {
    stepper_clicked(edition_, 5, *this);
}
void Form1::Command6_Click() {
    stepper_clicked(edition_, 6, *this);
}
void Form1::Command7_Click() {
    stepper_clicked(edition_, 7, *this);
}
void Form1::Command8_Click() {
    stepper_clicked(edition_, 8, *this);
}
void Form1::Command9_Click() {
    stepper_clicked(edition_, 9, *this);
}
void Form1::Command10_Click() {
    stepper_clicked(edition_, 10, *this);
}
void Form1::Command11_Click() {
    stepper_clicked(edition_, 11, *this);
}
void Form1::Command12_Click() {
    stepper_clicked(edition_, 12, *this);
}
void Form1::Command13_Click() {
    stepper_clicked(edition_, 13, *this);
}
void Form1::Command14_Click() {
    stepper_clicked(edition_, 14, *this);
}
void Form1::Command15_Click() {
    stepper_clicked(edition_, 15, *this);
}
void Form1::Command16_Click() {
    stepper_clicked(edition_, 16, *this);
}
void Form1::Command17_Click() {
    stepper_clicked(edition_, 17, *this);
}

// Only one chooser is open at a time: an open one is closed before a new Form2 is created, with
// this window as its parent.
void Form1::Command18_Click() {
    if (chooser_) {
        chooser_->close();
    }
    chooser_ = new Form2(*Timer1, table_, this);
    chooser_->show();
}

// Stopping after the first timeout makes each start of Timer1 yield exactly one redraw, 50 ms
// later.
void Form1::Timer1_Timer() {
    light_curve_draw();
    Timer1->stop();
}

// The base handler runs before the pixel ratio is compared, and a changed ratio redraws the
// picture at once.
void Form1::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) { // not when restored from the task bar
        centre_on_screen(this);
    }
    QWidget::showEvent(event);
    follow_pixel_ratio();
}

// The base class handles the event first and its result is returned unchanged. A screen change is
// then followed by a check of the pixel ratio.
bool Form1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ScreenChangeInternal) {
        follow_pixel_ratio();
    }
    return handled;
}

void Form1::follow_pixel_ratio() {
    // The kept image is in the screen's device pixels; on a screen of another scale it is
    // drawn anew at that scale.
    if (Picture1->pixel_ratio() != Picture1->devicePixelRatioF()) {
        // The new ratio is set before drawing, so light_curve_draw fills an image sized for the
        // new screen.
        Picture1->set_pixel_ratio(Picture1->devicePixelRatioF());
        light_curve_draw();
    }
}

// The chooser is closed before this window's own close handling.
void Form1::closeEvent(QCloseEvent* event) {
    // The chooser is a window of its own; the program ends with this one.
    if (chooser_) {
        chooser_->close();
    }
    QWidget::closeEvent(event);
}

} // namespace dorvane
