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

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
