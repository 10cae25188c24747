// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/module1.h"
#include "model/light_curve.h"
#include "model/plot_points.h"
#include "ui/edition.h"
#include "ui/form2.h"
#include "ui/parameter_rules.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QLineEdit;
class QPushButton;
class QTimer;

namespace dorvane {

class PlotSurface;

// The main window: the parameter panel on the left, the plot on the right.
class Form1 : public QWidget, private panel_port {
    Q_OBJECT

public:
    // Creates the window with its controls and initial texts, then runs Form_Load.
    explicit Form1(edition ed, observed_table& table = Module1, QWidget* parent = nullptr);
    ~Form1() override;

    // Clears the plot, recomputes one orbit from the eight fields and draws it.
    void light_curve_draw();

    // Field numbers run from 1 to 8, matching Text1 to Text8; at() throws std::out_of_range for
    // any other number.
    QLineEdit* text(int field) const { return texts_.at(field - 1); }
    QPushButton* command(int number) const;
    PlotSurface* Picture1 = nullptr;
    // Form2 gets a reference to this timer and starts it only after its "OK" has read a data file
    // without refusal.
    QTimer* Timer1 = nullptr;
    // The chooser deletes itself on close, so the QPointer then reads as null.
    Form2* chooser() const { return chooser_; }
    int redraw_count() const { return redraw_count_; }

signals:
    void redrawn();

public slots:
    void Text1_Change();
    void Text2_Change();
    void Text3_Change();
    void Text4_Change();
    void Text5_Change();
    void Text6_Change();
    void Text7_Change();
    void Text8_Change();
    // stepper_clicked maps a command number to field command/2, stepping down for even and up for
    // odd numbers, so 7 steps Text3 up.
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    void Command8_Click();
    void Command9_Click();
    void Command10_Click();
    void Command11_Click();
    void Command12_Click();
    void Command13_Click();
    void Command14_Click();
    void Command15_Click();
    void Command16_Click();
    void Command17_Click();
    void Command18_Click();
    void Timer1_Timer();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void follow_pixel_ratio();
    void connect_rules();

    // panel_port
    std::string field_text(int field) const override;
    // The parameter rules read and write fields through this port by the same 1-based numbers; a
    // write may set off nested rules, so those rules re-read the field before each step.
    void set_field_text(int field, const std::string& text) override;
    void redraw() override { light_curve_draw(); }

    edition edition_;
    // Form2 reads data files into this same table and zeroes its data_count on cancel; the table
    // must outlive the window.
    observed_table& table_;
    double pi_value = 0.0;
    light_curve_table light_curve{};
    // Indexed by field - 1, so texts_[0] is Text1.
    std::array<QLineEdit*, 8> texts_{};
    std::array<plot_point, intensity_rows> observed_points_{};
    computed_points_buffer computed_points_{};
    QPointer<Form2> chooser_;
    int redraw_count_ = 0;
};

} // namespace dorvane
