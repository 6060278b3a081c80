// bench_read WORKBOOK
//     opens a workbook through the thin automation layer, as the workbench does,
//     and reads every cell of the first sheet's used range as text, one address
//     at a time. Prints seconds to open, seconds to read, cells, and peak memory.
// bench_read --engine WORKBOOK
//     opens it with the engine alone; prints seconds (wall-clock and CPU),
//     cells, the cell storage's bytes a cell (texts apart), and the peak memory
//     over the start a cell, both whole and beyond the texts' pool.
// bench_read --scan WORKBOOK
//     inflates the first worksheet part and runs the sheet scanner over it with
//     no model behind it: the floor under the .xlsx open. Prints wall-clock and
//     CPU seconds.
#include "excel/ExcelApplication.h"
#include "excel/ExcelWorkbook.h"
#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineServer.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/xlsx/SheetScanner.h"
#include "excel/engine/xlsx/XlsxPackage.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vostrel;

namespace {

// Steady-clock wall time since the given point; the steady clock is unaffected by adjustments to
// the system clock.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double cpuSeconds() {
    rusage usage{};
    // User plus system time of this process; whole seconds and microseconds are summed apart, so 1
    // s 600000 µs plus 0 s 500000 µs gives 1 + 1.1 = 2.1.
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process's high-water mark of resident memory (kilobytes on Linux); it never
    // falls, so a difference against an earlier reading is growth above every earlier peak.
    return usage.ru_maxrss;
}

long number(const automation::Variant& value) {
    const double* d = std::get_if<double>(&value);
    // Automation numbers arrive as doubles, truncated toward zero; a value of any other kind reads
    // as 0.
    return d ? static_cast<long>(*d) : 0;
}

long count(const automation::ObjectPtr& range, const char* member) {
    // Reads the object held in member (such as Rows) and then its Count; std::get throws
    // bad_variant_access if member yields no object.
    return number(std::get<automation::ObjectPtr>(range->get(member))->get("Count"));
}

/// Counts what the scanner finds.
class CountingSink final : public engine::xlsx::ScanSink {
public:
    // Counts elements whose name is exactly "c", the cell element of a worksheet part; "col" or
    // "cols" fails the second-character test.
    void start(const char* name, const char**) override { cells += name[0] == 'c' && !name[1]; }
    void end(const char*) override {}
    // Asking for text makes the scanner deliver each text run, so the timing includes that work.
    bool wantsText() const override { return true; }
    void text(const char*, std::size_t length) override { textBytes += length; }

    long cells = 0;
    std::size_t textBytes = 0;
};

// Reads the whole file into memory before the clocks start, so only building the package, finding
// the part and scanning are timed.
int scanOnly(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    engine::xlsx::Package package(content, path);
    CountingSink sink;
    // The part name is fixed rather than found through the workbook, so only packages with this
    // part are measured.
    const std::string part = "xl/worksheets/sheet1.xml";
    engine::xlsx::scanSheetPart(package, package.find(part), part, sink);
    const double took = seconds(start);
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("%s: inflate + scanner alone %.2f s (CPU %.2f s; %ld cells, %zu bytes of text)\n",
                path.c_str(), took, cpu, sink.cells, sink.textBytes);
    // The same figures again as key=value pairs for scripts to parse.
    std::printf("scan_seconds=%.3f scan_cpu=%.3f\n", took, cpu);
    return 0;
}

int engineOnly(const std::string& path) {
    // Taken before the open, so the peak differences below are growth caused by the open alone.
    const long baseline = peakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const auto book = engine::openWorkbookFile(path);
    const double took = seconds(start);
    const double cpu = cpuSeconds() - cpuStart;
    std::size_t cells = 0;
    std::size_t cellBytes = 0;
    // Unlike the default mode, this sums every sheet, not just the first.
    for (std::size_t i = 0; i < book->sheetCount(); ++i) {
        cells += book->sheet(i).cellCount();
        cellBytes += book->sheet(i).memoryUsed();
    }
    // What the book uses beyond its sheets' cell storage is taken as the text pool: a book at 120
    // MB whose cells use 80 MB has a 40 MB pool.
    const std::size_t pool = book->memoryUsed() - cellBytes;
    // A zero-cell workbook reports 0 rather than dividing by zero; 80 MB over 10 million cells is
    // about 8.4 bytes a cell.
    const double perCell = cells ? static_cast<double>(cellBytes) / static_cast<double>(cells) : 0;
    // The kilobyte difference is turned into bytes for the per-cell figures.
    const double peakOver = (peakKilobytes() - baseline) * 1024.0;
    const double peakPerCell = cells ? peakOver / static_cast<double>(cells) : 0;
    // The peak beyond the texts: what the cells cost however long their texts are.
    const double beyondTexts =
        cells ? (peakOver - static_cast<double>(pool)) / static_cast<double>(cells) : 0;
    std::printf("%s: engine open %.2f s (CPU %.2f s), %zu cells; cell storage %.1f bytes a cell "
                "(texts apart, %.1f MB of text pool); peak %.0f MB, %.1f bytes a cell over the "
                "start, %.1f beyond the texts\n",
                path.c_str(), took, cpu, cells, perCell, static_cast<double>(pool) / 1048576.0,
                peakKilobytes() / 1024.0, peakPerCell, beyondTexts);
    // Machine-readable line with the figures scripts compare.
    std::printf("engine_open_seconds=%.3f engine_open_cpu=%.3f cells=%zu peak_bytes_a_cell=%.1f "
                "beyond_texts_bytes_a_cell=%.1f\n",
                took, cpu, cells, peakPerCell, beyondTexts);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Exactly three arguments with a recognised flag pick a mode; any other argument list falls
    // through to the default mode or the usage message.
    if (argc == 3 && std::string(argv[1]) == "--scan") {
        return scanOnly(argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "--engine") {
        return engineOnly(argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_read [--engine|--scan] WORKBOOK\n");
        return 2;
    }
    const std::string path = argv[1];
    // The engine is registered in this registry, which startExcel creates Excel.Application from.
    automation::ServerRegistry registry;
    engine::registerEngine(registry);
    excel::ExcelApplication application(registry);
    if (!application.startExcel()) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    // The baseline is taken after the engine starts, so the per-cell figure counts the workbook,
    // not the process start-up.
    const long baseline = peakKilobytes();
    excel::ExcelWorkbook workbook;
    // Attaching adds a blank workbook and makes its first sheet current; openWorkbook below needs
    // the Workbooks handle this sets.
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
    // Peak right after the open, before the read loop can raise it.
    const long openPeak = peakKilobytes();

    // Re-points the current sheet at the opened workbook: openWorkbook replaced only the Sheets
    // handle, so without this the blank workbook's sheet would be read.
    workbook.setCurrentSheet(1);
    const automation::ObjectPtr used =
        std::get<automation::ObjectPtr>(workbook.worksheetObject()->get("UsedRange"));
    const long firstRow = number(used->get("Row"));
    const long firstColumn = number(used->get("Column"));
    // Last row is first plus count minus one: Row 3 with Rows.Count 10 reads rows 3 through 12.
    const long lastRow = firstRow + count(used, "Rows") - 1;
    const long lastColumn = firstColumn + count(used, "Columns") - 1;

    const auto readStart = std::chrono::steady_clock::now();
    long cells = 0;
    std::size_t textBytes = 0;
    // Column by column, so each column's letters are built once and reused for all its rows.
    for (long column = firstColumn; column <= lastColumn; ++column) {
        const std::string letters = vostrel::engine::columnName(static_cast<std::uint32_t>(column));
        for (long row = firstRow; row <= lastRow; ++row) {
            const std::string address = letters + std::to_string(row);
            // Each cell goes the workbench's way: the start address, setRangeEnd resolving a
            // Range, then rangeValue resolving another Range and reading its Value.
            workbook.setRangeStart(address);
            workbook.setRangeEnd(address);
            textBytes += workbook.rangeValue().size();
            ++cells;
        }
    }
    // Only the read loop is timed here; the open was timed on its own above.
    const double readSeconds = seconds(readStart);

    // Throughput is cells over read seconds in millions; the per-cell figure is the open's growth
    // over the baseline, in bytes, divided by the cells read.
    std::printf(
        "%s: open %.2f s (CPU %.2f s); read %ld cells as text %.2f s (%.2f M cells/s, %zu bytes "
        "of text); peak RSS after open %.0f MB (%.1f bytes a cell over the start), "
        "at the end %.0f MB\n",
        path.c_str(), openSeconds, openCpu, cells, readSeconds, cells / readSeconds / 1e6,
        textBytes, openPeak / 1024.0,
        cells ? (openPeak - baseline) * 1024.0 / static_cast<double>(cells) : 0.0,
        peakKilobytes() / 1024.0);
    // Machine-readable line with the open times.
    std::printf("open_seconds=%.3f open_cpu=%.3f\n", openSeconds, openCpu);
    return 0;
}
