// SPDX-License-Identifier: GPL-3.0-or-later
// Resident memory over many chooser openings and file reads: prints the resident set every
// 100 rounds, so growth that is kept per opening shows as a slope. Not a timing benchmark.
// Usage: chooser_memory [rounds [refused]]; "refused" adds a refused read and its message to
// every round. Run it under a real X server (xvfb-run) as well as offscreen.
#include "ui/form1.h"
#include "ui/form2.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 1000;
    const bool refused = argc > 2 && std::string(argv[2]) == "refused";
    QTemporaryDir temp;
    const QString dir = temp.path();
    QDir(dir).mkpath(QStringLiteral("sub"));
    for (int i = 0; i < 20; ++i) {
        QFile file(dir + QStringLiteral("/obs%1.txt").arg(i));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("0,1\n0.25,0.5\n0.5,0.9\n");
        }
    }
    QDir::setCurrent(dir);

    dorvane::Form1 form(dorvane::edition::v21);
    form.show();
    settle();
    long first = 0;
    for (int round = 0; round <= rounds; ++round) {
        form.command(18)->click();
        dorvane::Form2* chooser = form.chooser();
        settle();
        auto* path = chooser->findChild<QLineEdit*>(QStringLiteral("Text1"));
        if (refused) {
            // A refused read first: its message opens and is closed.
            path->setText(QStringLiteral("missing.txt"));
            chooser->Command1_Click();
            settle();
            if (auto* box = chooser->findChild<QMessageBox*>()) {
                box->close();
            }
            settle();
        }
        path->setText(QStringLiteral("obs%1.txt").arg(round % 20));
        chooser->Command1_Click(); // reads, arms the redraw and closes
        settle();
        QEventLoop tick; // the redraw's timer tick
        QTimer::singleShot(60, &tick, &QEventLoop::quit);
        tick.exec();
        settle();
        if (round == 10) {
            first = resident_kb(); // after the caches that fill once have filled
        }
        if (round % 100 == 0) {
            std::printf("round %4d  resident %6ld KB\n", round, resident_kb());
            std::fflush(stdout);
        }
    }
    std::printf("growth from round 10 to %d: %ld KB\n", rounds, resident_kb() - first);
    return 0;
}
