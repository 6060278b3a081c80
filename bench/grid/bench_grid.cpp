// Fills the merge-table grid the way column insertions do (per source row: read
// the counts, append a row when needed, set the row's height and the column's
// width, set the cell), shown on screen, then reads every cell back. Prints
// seconds, resident memory and bytes per cell.
//
//   bench_grid [plain|bulk] [ROWS] [COLUMNS] [HEIGHT]
//
// plain: the calls one by one; bulk: each insertion inside a MergeGrid::BulkUpdate.
// Pending events are processed every 50 ms, as a long command does.

#include "grid/MergeGrid.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace {

using vostrel::grid::MergeGrid;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// One insertion of `rows` values into grid column `column`, starting at grid row 0.
double insertColumn(MergeGrid& grid, int column, int rows, int height, bool bulk) {
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    std::optional<MergeGrid::BulkUpdate> batch;
    if (bulk)
        batch.emplace(grid);
    char text[32];
    for (int i = 1; i <= rows; ++i) {
        if (grid.RowCount() < i)
            grid.appendRow();
        grid.setRowHeight(i - 1, height);
        if (grid.ColCount() < column + 1)
            grid.appendColumn();
        grid.setColumnWidth(column, 60);
        std::snprintf(text, sizeof text, "R%dC%d", i, column);
        grid.setCellText(i - 1, column, text);
        if ((i & 255) == 0 && sinceEvents.elapsed() >= 50) {
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
    }
    batch.reset();
    QCoreApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const bool bulk = argc > 1 && std::strcmp(argv[1], "bulk") == 0;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
    const int columns = argc > 3 ? std::atoi(argv[3]) : 26;
    const int height = argc > 4 ? std::atoi(argv[4]) : MergeGrid::kDefaultRowHeight;
    if (rows < 1 || columns < 1 || height < 0) {
        std::fprintf(stderr, "usage: bench_grid [plain|bulk] [ROWS] [COLUMNS] [HEIGHT]\n");
        return 2;
    }

    MergeGrid grid;
    grid.resize(800, 600);
    grid.show();
    // As the workbench leaves it after start-up: one cell, 1 pixel square.
    grid.setRowCount(1);
    grid.setColCount(1);
    grid.setColumnWidth(0, 1);
    grid.setRowHeight(0, 1);
    QCoreApplication::processEvents();
    const long baseKiB = residentKiB();

    const char* mode = bulk ? "bulk" : "plain";
    const double first = insertColumn(grid, 0, rows, height, bulk);
    std::printf("grid %s: append %d rows one by one (row height %d, one cell each): %.3f s\n", mode,
                rows, height, first);
    double others = 0;
    for (int c = 1; c < columns; ++c)
        others += insertColumn(grid, c, rows, height, bulk);
    if (columns > 1)
        std::printf("grid %s: fill %d more columns into the existing rows: %.3f s (%.3f s each)\n",
                    mode, columns - 1, others, others / (columns - 1));

    QElapsedTimer clock;
    clock.start();
    std::size_t bytes = 0;
    for (int c = 0; c < grid.ColCount(); ++c)
        for (int r = 0; r < grid.RowCount(); ++r)
            bytes += grid.cellText(r, c).size();
    const double read = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cells = static_cast<double>(grid.RowCount()) * grid.ColCount();
    std::printf("grid %s: read every cell back (%.0f cells, %zu text bytes): %.3f s\n", mode, cells,
                bytes, read);
    const long nowKiB = residentKiB();
    std::printf("grid %s: resident memory %.1f MiB (grown by %.1f MiB while filling), "
                "%.1f bytes per cell (text bytes included), peak %.1f MiB\n",
                mode, nowKiB / 1024.0, (nowKiB - baseKiB) / 1024.0,
                (nowKiB - baseKiB) * 1024.0 / cells, peakKiB() / 1024.0);
    return 0;
}
