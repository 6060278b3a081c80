// bench_write MODE ROWS COLUMNS PATH
//   engine: fills a new workbook through the thin automation layer as the save
//           command does (blocks of whole rows of about 64K cells: the range,
//           number format "@", then the block's texts in one call) and saves it
//           with SaveAs; the format follows PATH.
//   cells:  the same, one cell at a time (range, "@", value: three calls a cell).
//   lxw:    libxlsxwriter alone writes the same texts in constant-memory mode.
// Prints fill and save seconds (wall clock and this process's CPU time), peak
// resident memory and the texts' bytes.

#include "excel/ExcelApplication.h"
#include "excel/ExcelWorkbook.h"
#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineServer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds() {
    timespec now{};
    // CPU time of the whole process, all threads, in nanoseconds.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double seconds(std::chrono::steady_clock::time_point since) {
    // Steady-clock wall time since the given point.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long peakKilobytes() {
    rusage usage{};
    // ru_maxrss is the resident-memory high-water mark (kilobytes on Linux); it never falls, so
    // differences against the baseline are growth.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The text of a cell: distinct for every cell, about ten bytes.
std::string cellText(unsigned row, unsigned column) {
    // Builds "r<row>c<column>", so row 12, column 3 gives "r12c3", five bytes.
    std::string text(1, 'r');
    text += std::to_string(row);
    text += 'c';
    text += std::to_string(column);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_write engine|cells|lxw ROWS COLUMNS PATH\n");
        return 2;
    }
    const std::string mode = argv[1];
    // strtoul reads non-numeric text as 0.
    const unsigned rows = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const unsigned columns = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    const std::string path = argv[4];
    // Taken before any work, so the per-cell figures cover everything this run adds.
    const long baseline = peakKilobytes();
    unsigned long long textBytes = 0;
    // Each text is built once outside the timing just to total its bytes, which are later
    // subtracted from the memory growth.
    for (unsigned c = 1; c <= columns; ++c)
        for (unsigned r = 1; r <= rows; r += 1)
            textBytes += cellText(r, c).size();

    if (mode == "lxw") {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        lxw_workbook_options options{};
        // In constant-memory mode libxlsxwriter writes rows out as it goes and needs them in row
        // order, hence the row-major loop here.
        options.constant_memory = LXW_TRUE;
        std::string folder = path.substr(0, path.rfind('/') + 1);
        // Temporary files go next to PATH; a path without a slash gives an empty folder (rfind's
        // npos plus one is 0), and null leaves libxlsxwriter's default.
        options.tmpdir = folder.empty() ? nullptr : folder.data();
        lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        lxw_format* text = workbook_add_format(book);
        // Built-in number format 49 is the "@" text format, the same one the engine modes set.
        format_set_num_format_index(text, 49);
        for (unsigned r = 1; r <= rows; ++r)
            for (unsigned c = 1; c <= columns; ++c)
                worksheet_write_string(sheet, r - 1, static_cast<lxw_col_t>(c - 1),
                                       cellText(r, c).c_str(), text);
        // Closing writes out the file, so the timed span covers both filling and saving.
        if (workbook_close(book) != LXW_NO_ERROR)
            return 1;
        // This mode reports one combined time, since libxlsxwriter writes while cells are added.
        std::printf("save_seconds=%.2f\nsave_cpu_seconds=%.2f\npeak_rss_mb=%.1f\n", seconds(start),
                    cpuSeconds() - cpuStart, peakKilobytes() / 1024.0);
        return 0;
    }

    vostrel::automation::ServerRegistry registry;
    vostrel::engine::registerEngine(registry);
    vostrel::excel::ExcelApplication application(registry);
    if (!application.startExcel())
        return 1;
    vostrel::excel::ExcelWorkbook workbook;
    // Attaching adds a new workbook whose first sheet is current; the fill below writes there.
    if (!workbook.attachWorkbook(application))
        return 1;
    workbook.setCurrentSheet(1);

    const auto fillStart = std::chrono::steady_clock::now();
    const double fillCpuStart = cpuSeconds();
    if (mode == "cells") {
        for (unsigned c = 1; c <= columns; ++c) {
            const std::string letters = vostrel::engine::columnName(c);
            for (unsigned r = 1; r <= rows; ++r) {
                const std::string address = letters + std::to_string(r);
                // Three calls a cell as the header counts them, with setRangeEnd resolving a fresh
                // Range each time.
                workbook.setRangeStart(address);
                workbook.setRangeEnd(address);
                workbook.setRangeNumberFormat("@");
                workbook.setRangeValue(cellText(r, c));
            }
        }
    } else {
        // About 64K cells a block, at least one row: 10 columns give 6553 rows (65530 cells), and
        // more than 65536 columns give 1.
        const unsigned blockRows = std::max(1u, 65536u / columns);
        const std::string lastLetters = vostrel::engine::columnName(columns);
        for (unsigned first = 1; first <= rows; first += blockRows) {
            // The last block is cut at rows: 10000 rows in blocks of 6553 go as 1–6553 and
            // 6554–10000.
            const unsigned last = std::min(rows, first + blockRows - 1);
            std::vector<std::string> texts;
            texts.reserve(std::size_t{last - first + 1} * columns);
            // Row by row, the order setRangeTexts copies them into the range's array.
            for (unsigned r = first; r <= last; ++r)
                for (unsigned c = 1; c <= columns; ++c)
                    texts.push_back(cellText(r, c));
            // The block spans column A through the last column, from its first row to its last.
            std::string start = "A";
            start += std::to_string(first);
            std::string end = lastLetters;
            end += std::to_string(last);
            workbook.setRangeStart(std::move(start));
            workbook.setRangeEnd(std::move(end));
            workbook.setRangeNumberFormat("@");
            // setRangeTexts refuses a block whose text count isn't rows times columns, or one the
            // engine rejects.
            if (!workbook.setRangeTexts(last - first + 1, columns, std::move(texts))) {
                std::fprintf(stderr, "block write refused\n");
                return 1;
            }
        }
    }
    const double fill = seconds(fillStart);
    const double fillCpu = cpuSeconds() - fillCpuStart;
    // Peak after filling, before the save can raise it.
    const long afterFill = peakKilobytes();

    const auto saveStart = std::chrono::steady_clock::now();
    const double saveCpuStart = cpuSeconds();
    // The saved format follows PATH's extension.
    const vostrel::excel::OperationResult result = workbook.saveWorkbookAs(path);
    const double save = seconds(saveStart);
    const double saveCpu = cpuSeconds() - saveCpuStart;
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.reason.c_str());
        return 1;
    }
    const long peak = peakKilobytes();
    // Computed in double so rows times columns can't overflow unsigned arithmetic.
    const double cells = double(rows) * columns;
    std::printf("fill_seconds=%.2f\nsave_seconds=%.2f\n", fill, save);
    std::printf("fill_cpu_seconds=%.2f\nsave_cpu_seconds=%.2f\n", fillCpu, saveCpu);
    std::printf("command_seconds=%.2f\ncommand_cpu_seconds=%.2f\n", fill + save, fillCpu + saveCpu);
    std::printf("peak_rss_mb=%.1f\n", peak / 1024.0);
    std::printf("text_mb=%.1f\n", textBytes / 1048576.0);
    std::printf("bytes_per_cell_beyond_texts_after_fill=%.1f\n",
                ((afterFill - baseline) * 1024.0 - double(textBytes)) / cells);
    std::printf("bytes_per_cell_beyond_texts_at_peak=%.1f\n",
                ((peak - baseline) * 1024.0 - double(textBytes)) / cells);
    // Handles are released before Quit; the application's connection itself stays until it is
    // destroyed.
    workbook.releaseWorkbook();
    application.quitExcel();
    return 0;
}
