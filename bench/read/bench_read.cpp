// Opens a workbook through the thin automation layer, as the workbench does,
// and reads every cell of the first sheet's used range as text, one address at
// a time. Prints seconds to open, seconds to read, cells, and peak memory.
#include "excel/ExcelApplication.h"
#include "excel/ExcelWorkbook.h"
#include "excel/engine/EngineServer.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

using namespace vostrel;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string columnLetters(long column) {
    std::string letters;
    for (; column > 0; column = (column - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    }
    return letters;
}

long number(const automation::Variant& value) {
    const double* d = std::get_if<double>(&value);
    return d ? static_cast<long>(*d) : 0;
}

long count(const automation::ObjectPtr& range, const char* member) {
    return number(std::get<automation::ObjectPtr>(range->get(member))->get("Count"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_read WORKBOOK\n");
        return 2;
    }
    const std::string path = argv[1];
    automation::ServerRegistry registry;
    engine::registerEngine(registry);
    excel::ExcelApplication application(registry);
    if (!application.startExcel()) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    const long baseline = peakKilobytes();
    excel::ExcelWorkbook workbook;
    workbook.attachWorkbook(application);

    const auto openStart = std::chrono::steady_clock::now();
    const double openCpuStart = cpuSeconds();
    const excel::OperationResult opened = workbook.openWorkbook(path);
    const double openSeconds = seconds(openStart);
    const double openCpu = cpuSeconds() - openCpuStart;
    if (!opened.ok) {
        std::fprintf(stderr, "%s\n", opened.reason.c_str());
        return 1;
    }
    const long openPeak = peakKilobytes();

    workbook.setCurrentSheet(1);
    const automation::ObjectPtr used =
        std::get<automation::ObjectPtr>(workbook.worksheetObject()->get("UsedRange"));
    const long firstRow = number(used->get("Row"));
    const long firstColumn = number(used->get("Column"));
    const long lastRow = firstRow + count(used, "Rows") - 1;
    const long lastColumn = firstColumn + count(used, "Columns") - 1;

    const auto readStart = std::chrono::steady_clock::now();
    long cells = 0;
    std::size_t textBytes = 0;
    for (long column = firstColumn; column <= lastColumn; ++column) {
        const std::string letters = columnLetters(column);
        for (long row = firstRow; row <= lastRow; ++row) {
            const std::string address = letters + std::to_string(row);
            workbook.setRangeStart(address);
            workbook.setRangeEnd(address);
            textBytes += workbook.rangeValue().size();
            ++cells;
        }
    }
    const double readSeconds = seconds(readStart);

    std::printf(
        "%s: open %.2f s (CPU %.2f s); read %ld cells as text %.2f s (%.2f M cells/s, %zu bytes "
        "of text); peak RSS after open %.0f MB (%.1f bytes a cell over the start), "
        "at the end %.0f MB\n",
        path.c_str(), openSeconds, openCpu, cells, readSeconds, cells / readSeconds / 1e6,
        textBytes, openPeak / 1024.0,
        cells ? (openPeak - baseline) * 1024.0 / static_cast<double>(cells) : 0.0,
        peakKilobytes() / 1024.0);
    std::printf("open_seconds=%.3f open_cpu=%.3f\n", openSeconds, openCpu);
    return 0;
}
