// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fit batch's files (those of fit_bench's BM_Fit_Batch1000) and their list, for
// fit_python_pool.sh: fit_batch_files DIR [COUNT=1000] writes DIR/curveK.txt and DIR/list.txt.
#include "bench/fit_batch_files.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: fit_batch_files DIR [COUNT=1000]\n";
        return 2;
    }
    const int count = argc == 3 ? std::atoi(argv[2]) : 1000;
    if (count < 1) {
        std::cerr << "fit_batch_files: COUNT must be a whole number above 0\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::vector<std::string> files =
        dorvane::lab::bench::fit_batch_files_write(folder, count);
    std::ofstream list(folder / "list.txt");
    for (const std::string& file : files) {
        list << file << '\n';
    }
    list.close();
    if (!list) {
        std::cerr << "fit_batch_files: cannot write " << (folder / "list.txt").string() << '\n';
        return 1;
    }
    return 0;
}
