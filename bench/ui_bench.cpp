// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

void set_quietly(QLineEdit* edit, const QString& text) {
    const QSignalBlocker blocker(edit);
    edit->setText(text);
}

// The heaviest single action: "-" on a luminosity of 0.1 writes '0.', and the coupled rules
// rewrite both fields, redrawing four times in all.
void luminosity_minus_cascade(benchmark::State& state) {
    dorvane::Form1 form(dorvane::edition::v21);
    form.show();
    QApplication::processEvents();
    QPushButton* minus = form.command(10);
    for (auto _ : state) {
        state.PauseTiming();
        set_quietly(form.text(5), QStringLiteral("0.1"));
        set_quietly(form.text(6), QStringLiteral("0.9"));
        const int before = form.redraw_count();
        state.ResumeTiming();
        minus->click();
        // The repaint that the redraws asked for.
        QApplication::processEvents();
        state.PauseTiming();
        if (form.redraw_count() - before != 4) {
            state.SkipWithError("the click did not redraw four times");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(luminosity_minus_cascade)->Unit(benchmark::kMillisecond);

// One whole redraw at its largest: 1001 observed points and 360 computed ones.
void light_curve_draw_full(benchmark::State& state) {
    dorvane::observed_table table;
    for (int r = 0; r < dorvane::intensity_rows; ++r) {
        table.intensity_data[r] = {static_cast<double>(r % 361), 10.0 + (r % 100)};
    }
    dorvane::Form1 form(dorvane::edition::v21, table);
    table.data_count = dorvane::intensity_rows;
    set_quietly(form.text(8), QStringLiteral("360"));
    for (auto _ : state) {
        form.light_curve_draw();
    }
}
BENCHMARK(light_curve_draw_full)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
