// bench_merge plain WORKBOOK
//     opens WORKBOOK in the window and inserts column A of sheet 数据 (plain);
//     prints the wall-clock seconds of each and their CPU seconds together.
// bench_merge key WORKBOOK [reference]
//     inserts column A of sheet 表 (the key column), then column B of sheet 源
//     aligned on it. With "reference" the same is done again in a second window
//     one comparison at a time, and the two tables are compared; without it,
//     the aligned insertion is made with and without the alignment report in
//     turns (each undone before the next), to measure what the report costs:
//     wall-clock and CPU seconds of the insertion alone, after the open, the
//     fastest and the median of five rounds each.
// bench_merge search WORKBOOK
//     key searches that find nothing over sheet 宽稀疏 (2,001 rows, used range
//     16,384 columns wide through one stray value) and sheet 密 (ten texts a
//     row and one stray value far right); prints the seconds per million
//     cells the sheet stores.
// bench_merge undo WORKBOOK
//     inserts column A of sheet 数据 twice (plain), then undoes the second
//     insertion with Ctrl+Z and redoes it with Ctrl+Y: the memory the undo step
//     keeps is the inserted column's cells, not a copy of the table.
// bench_merge insert WORKBOOK
//     inserts column A of sheet 数据 (plain) five times, each undone before the
//     next; prints the insertion's own seconds (wall-clock and CPU of the
//     thread that runs it), fastest and median.
// bench_merge columns WORKBOOK one|all
//     inserts column A of the first sheet alone, or every column of its used
//     range in one command (the viewer's 插入所选列); prints the command's
//     seconds (wall-clock and CPU) and the resident memory it added.
// bench_merge journal WORKBOOK FOLDER [ROUNDS]
//     inserts column A of sheet 数据 (plain) with the table journaled into
//     FOLDER and without, in turns, ROUNDS rounds (five unless given), each
//     undone before the next; prints the insertion's seconds both ways
//     (wall-clock and CPU, median and fastest), what the journal adds to each,
//     and the bytes the insertion's record takes against the column's text.
// bench_merge save ROWS COLUMNS PATH
//     fills the table with the texts rROWcCOLUMN (as bench_write does) and saves
//     it through the save command.
// Everything runs through the real window (offscreen platform) and its own
// progress window. Prints seconds, the resident memory before the command and
// the peak resident memory of the process.

#include "app/MainWindow.h"
#include "app/QtUserDialogs.h"
#include "excel/ExcelWorkbook.h"
#include "excel/StandardRegistry.h"
#include "grid/MergeGrid.h"
#include "merge/AlignmentReport.h"
#include "merge/ColumnInsertion.h"
#include "merge/InsertionRequest.h"
#include "merge/KeyAlignment.h"
#include "merge/TableHistory.h"
#include "merge/TableJournal.h"
#include "merge/Workbench.h"
#include "tests/support/ReferenceKeyMatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <sys/resource.h>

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

/// Page faults of the process so far that found the page in memory (first
/// touches of new memory among them).
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

/// File dialogs answered from a queue, questions with OK, notices printed;
/// progress shown by the window's own progress dialog.
class BenchDialogs : public merge::UserDialogs {
public:
    std::deque<QString> files;
    QStringList notices;
    void notice(const QString&, const QString& text) override { notices << text; }
    bool question(const QString&, const QString&) override { return true; }
    std::optional<QString> chooseFile(merge::FileDialogSpec& dialog) override {
        if (files.empty())
            return std::nullopt;
        dialog.fileName = files.front();
        files.pop_front();
        return dialog.fileName;
    }
    std::unique_ptr<merge::Progress> startProgress(const QString& label) override {
        return qt_.startProgress(label);
    }

private:
    app::QtUserDialogs qt_;
};

struct Bench {
    BenchDialogs dialogs;
    app::MainWindow window{excel::standardRegistry(), &dialogs};

    Bench() {
        window.show();
        QCoreApplication::processEvents();
    }
    const merge::Controls& c() { return window.workbench().controls; }
    bool open(const QString& path) {
        dialogs.files.push_back(path);
        c().选择文件按钮->click();
        return c().表组合框->count() > 0;
    }
    void form(const QString& sheet, const QString& letter, bool key) {
        c().表组合框->setCurrentIndex(c().表组合框->findText(sheet));
        c().插入列编辑框->setText(letter);
        if (c().关联列选择框->isChecked() != key)
            c().关联列选择框->click();
    }
    double insert() {
        const auto start = std::chrono::steady_clock::now();
        c().插入列按钮->click();
        return seconds(start);
    }
};

/// 0 when the command ended with `expected`, else 1 after printing its notices.
int finish(const BenchDialogs& dialogs, const QString& expected) {
    if (!dialogs.notices.isEmpty() && dialogs.notices.back() == expected)
        return 0;
    std::fprintf(stderr, "unexpected notices: %s\n", qPrintable(dialogs.notices.join(" | ")));
    return 1;
}

bool sameTables(const grid::MergeGrid& a, const grid::MergeGrid& b) {
    if (a.RowCount() != b.RowCount() || a.ColCount() != b.ColCount())
        return false;
    for (int col = 0; col < a.ColCount(); ++col) {
        if (a.columnWidth(col) != b.columnWidth(col))
            return false;
        for (int row = 0; row < a.RowCount(); ++row) {
            if (a.cellText(row, col) != b.cellText(row, col))
                return false;
        }
    }
    for (int row = 0; row < a.RowCount(); ++row) {
        if (a.rowHeight(row) != b.rowHeight(row))
            return false;
    }
    return true;
}

int plain(const QString& path) {
    Bench bench;
    const auto openStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    if (!bench.open(path))
        return 1;
    std::printf("open_seconds=%.3f\nopen_cpu=%.3f\n", seconds(openStart), cpuSeconds() - cpuStart);
    bench.form(QStringLiteral("数据"), QStringLiteral("A"), false);
    const double before = residentMegabytes();
    const long faultsBefore = minorFaults();
    const double insertCpuStart = cpuSeconds();
    const double insert = bench.insert();
    const double end = cpuSeconds();
    std::printf("insert_page_faults=%ld\n", minorFaults() - faultsBefore);
    const grid::MergeGrid& grid = *bench.c().高级表格1;
    std::printf("insert_seconds=%.3f\ninsert_cpu=%.3f\nopen_insert_cpu=%.3f\nrows=%d\n"
                "rss_before_mb=%.1f\npeak_rss_mb=%.1f\n",
                insert, end - insertCpuStart, end - cpuStart, grid.RowCount(), before,
                peakMegabytes());
    return finish(bench.dialogs, QStringLiteral("插入列完成"));
}

/// Wall-clock and CPU seconds of the calling thread (every command runs on it).
struct Took {
    double wall = 0;
    double cpu = 0;
};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Run>
Took timed(Run&& run) {
    const double cpuStart = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    run();
    return {seconds(start), threadCpuSeconds() - cpuStart};
}

double percentMore(double with, double without) {
    return 100.0 * (with - without) / without;
}

int key(const QString& path, bool reference) {
    Bench fast;
    const auto openStart = std::chrono::steady_clock::now();
    if (!fast.open(path))
        return 1;
    std::printf("open_seconds=%.2f (not part of the insertion figures)\n", seconds(openStart));
    fast.form(QStringLiteral("表"), QStringLiteral("A"), false);
    std::printf("key_column_insert_seconds=%.2f\n", fast.insert());
    fast.form(QStringLiteral("源"), QStringLiteral("B"), true);
    merge::Workbench& workbench = fast.window.workbench();
    const grid::MergeGrid& grid = *fast.c().高级表格1;
    const double before = residentMegabytes();
    if (reference) {
        const double indexed = fast.insert();
        std::printf("aligned_insert_seconds=%.3f\n", indexed);
        if (finish(fast.dialogs, QStringLiteral("插入列完成")) != 0)
            return 1;
        Bench literal;
        if (!literal.open(path))
            return 1;
        literal.form(QStringLiteral("表"), QStringLiteral("A"), false);
        literal.insert();
        literal.form(QStringLiteral("源"), QStringLiteral("B"), true);
        const auto start = std::chrono::steady_clock::now();
        testing::ReferenceKeyMatcher oneByOne;
        merge::insertColumn(literal.window.workbench(), oneByOne);
        std::printf("one_by_one_insert_seconds=%.2f\n", seconds(start));
        const bool same = sameTables(grid, *literal.c().高级表格1) &&
                          workbench.state.nextColumn == literal.window.workbench().state.nextColumn;
        std::printf("identical_tables=%s\n", same ? "yes" : "no");
        return same ? 0 : 1;
    }

    // The insertion with the alignment report (as the button makes it) and
    // without it (the same command with a matcher that keeps no report), in
    // turns on the same open workbook, each undone before the next, the first
    // of each pair alternating; the fastest and the median of each are told.
    constexpr int kRounds = 5;
    std::vector<Took> with;
    std::vector<Took> without;
    grid::TextColumn withColumn;
    bool same = true;
    const auto run = [&](bool report) {
        const Took took = timed([&] {
            merge::IndexedKeyMatcher matcher(report);
            merge::insertColumn(workbench, matcher);
        });
        (report ? with : without).push_back(took);
        return took;
    };
    for (int round = 0; round < kRounds; ++round) {
        Took taken[2];
        for (int turn = 0; turn < 2; ++turn) {
            const bool report = (round + turn) % 2 == 0;
            if (round + turn > 0 && !merge::undoTableCommand(workbench))
                return 1;
            taken[report ? 0 : 1] = run(report);
            if (finish(fast.dialogs, QStringLiteral("插入列完成")) != 0)
                return 1;
            if (round + turn == 0)
                withColumn = grid.columnTexts(1);
            for (int row = 0; row < grid.RowCount(); ++row)
                same =
                    same && withColumn.text(static_cast<std::size_t>(row)) == grid.cellText(row, 1);
        }
        std::printf("round %d: with report %.3f s (CPU %.3f s), without %.3f s (CPU %.3f s)\n",
                    round + 1, taken[0].wall, taken[0].cpu, taken[1].wall, taken[1].cpu);
    }
    // The fastest and the median of each figure over the rounds.
    const auto pick = [](const std::vector<Took>& runs, double Took::*figure, bool median) {
        std::vector<double> values;
        for (const Took& took : runs)
            values.push_back(took.*figure);
        std::sort(values.begin(), values.end());
        return median ? values[values.size() / 2] : values.front();
    };
    const Took best{pick(with, &Took::wall, false), pick(with, &Took::cpu, false)};
    const Took bestWithout{pick(without, &Took::wall, false), pick(without, &Took::cpu, false)};
    const Took median{pick(with, &Took::wall, true), pick(with, &Took::cpu, true)};
    const Took medianWithout{pick(without, &Took::wall, true), pick(without, &Took::cpu, true)};
    int filled = 0;
    for (int row = 1; row < grid.RowCount(); ++row)
        filled += grid.cellText(row, 1).empty() ? 0 : 1;
    std::printf(
        "aligned_insert_seconds=%.3f (CPU %.3f; fastest of %d; target under 2, after open)\n"
        "aligned_insert_seconds_without_report=%.3f (CPU %.3f)\n"
        "aligned_insert_median_seconds=%.3f (CPU %.3f)\n"
        "aligned_insert_median_seconds_without_report=%.3f (CPU %.3f)\n"
        "report_cost=%.1f%% (CPU %.1f%%; fastest against fastest; target at most 10%%)\n"
        "report_cost_median=%.1f%% (CPU %.1f%%; median against median)\n"
        "table_rows=%d\nrows_filled=%d\nrss_before_mb=%.1f\npeak_rss_mb=%.1f\n",
        best.wall, best.cpu, kRounds, bestWithout.wall, bestWithout.cpu, median.wall, median.cpu,
        medianWithout.wall, medianWithout.cpu, percentMore(best.wall, bestWithout.wall),
        percentMore(best.cpu, bestWithout.cpu), percentMore(median.wall, medianWithout.wall),
        percentMore(median.cpu, medianWithout.cpu), grid.RowCount(), filled, before,
        peakMegabytes());
    if (const auto& report = workbench.lastAlignment) {
        std::printf("report: rows=%lld placed=%lld dropped=%lld overwritten=%lld "
                    "gridrepeats=%lld gridempty=%lld lookalikes=%lld/%lld/%lld/%lld\n",
                    report->rows, report->placed, report->dropped, report->overwritten,
                    report->gridRepeats, report->gridEmpty, report->lookAlikes[0],
                    report->lookAlikes[1], report->lookAlikes[2], report->lookAlikes[3]);
    }
    std::printf("identical_tables=%s\n", same ? "yes" : "no");
    return same ? 0 : 1;
}

/// The key-aligned insertion of 1,000,000 source rows onto 1,000,000 table
/// rows, then its realign under every reading (exact first, then loose for the
/// keys no table key equals), in turns: each round undoes both.
int realign(const QString& path) {
    Bench bench;
    if (!bench.open(path))
        return 1;
    bench.form(QStringLiteral("表"), QStringLiteral("A"), false);
    bench.insert();
    bench.form(QStringLiteral("源"), QStringLiteral("B"), true);
    merge::Workbench& workbench = bench.window.workbench();
    constexpr int kRounds = 3;
    double exactBest = 1e9, exactCpu = 1e9, looseBest = 1e9, looseCpu = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const Took exact = timed([&] {
            merge::IndexedKeyMatcher matcher(true);
            merge::insertColumn(workbench, matcher);
        });
        if (finish(bench.dialogs, QStringLiteral("插入列完成")) != 0)
            return 1;
        const Took loose = timed([&] {
            if (!merge::realignLast(workbench, merge::KeyReadings::all()))
                std::fprintf(stderr, "no realign\n");
        });
        if (finish(bench.dialogs, QStringLiteral("插入列完成")) != 0)
            return 1;
        std::printf("round %d: exact %.3f s (CPU %.3f s), realign %.3f s (CPU %.3f s)\n", round + 1,
                    exact.wall, exact.cpu, loose.wall, loose.cpu);
        exactBest = std::min(exactBest, exact.wall);
        exactCpu = std::min(exactCpu, exact.cpu);
        looseBest = std::min(looseBest, loose.wall);
        looseCpu = std::min(looseCpu, loose.cpu);
        if (round + 1 < kRounds &&
            !(merge::undoTableCommand(workbench) && merge::undoTableCommand(workbench)))
            return 1;
    }
    std::printf("exact_insert_seconds=%.3f (CPU %.3f)\nrealign_seconds=%.3f (CPU %.3f)\n"
                "realign_ratio=%.2f (CPU %.2f; fastest against fastest; target at most 1.5)\n"
                "peak_rss_mb=%.1f\n",
                exactBest, exactCpu, looseBest, looseCpu, looseBest / exactBest,
                looseCpu / exactCpu, peakMegabytes());
    if (const auto& report = workbench.lastAlignment)
        std::printf("report: rows=%lld placed=%lld dropped=%lld matched=%lld/%lld/%lld/%lld "
                    "gridcollisions=%lld\n",
                    report->rows, report->placed, report->dropped, report->matched[0],
                    report->matched[1], report->matched[2], report->matched[3],
                    report->gridCollisions);
    return 0;
}

int search(const QString& path) {
    Bench bench;
    if (!bench.open(path))
        return 1;
    bench.form(QStringLiteral("表"), QStringLiteral("A"), false);
    bench.insert();
    excel::ExcelWorkbook& book = *bench.c().Excel工作簿1;
    for (const QString& sheet : {QStringLiteral("宽稀疏"), QStringLiteral("密")}) {
        bench.form(sheet, QStringLiteral("A"), true);
        const Took took = timed([&] { bench.c().插入列按钮->click(); });
        if (finish(bench.dialogs, QStringLiteral("在EXCEL表中找不到与关联列相同的数据，"
                                                 "请检查所选的关联列和工作表")) != 0)
            return 1;
        // The sheet the search walked, measured apart from the timing (a
        // search that finds nothing leaves the workbench as it was).
        book.setCurrentSheet(bench.c().表组合框->currentIndex() + 1);
        const std::optional<excel::SheetExtent> extent = book.measureUsedRange();
        if (!extent)
            return 1;
        long long stored = 0;
        book.forEachStoredCell(1, extent->lastRow, 1, extent->lastColumn,
                               [&](long long, long long, const std::string&) {
                                   ++stored;
                                   return true;
                               });
        std::printf("sheet %s: used_range=%lldx%lld stored_cells=%lld search_seconds=%.3f "
                    "(CPU %.3f)\n  seconds_per_million_stored_cells=%.3f (CPU %.3f; target "
                    "under 1)\n",
                    qPrintable(sheet), extent->lastRow, extent->lastColumn, stored, took.wall,
                    took.cpu, took.wall / static_cast<double>(stored) * 1e6,
                    took.cpu / static_cast<double>(stored) * 1e6);
    }
    return 0;
}

int undo(const QString& path) {
    Bench bench;
    if (!bench.open(path))
        return 1;
    bench.form(QStringLiteral("数据"), QStringLiteral("A"), false);
    bench.insert();
    const double oneColumn = residentMegabytes();
    bench.insert();
    QCoreApplication::processEvents();
    const double twoColumns = residentMegabytes();
    const double peakBefore = peakMegabytes();
    const grid::MergeGrid& grid = *bench.c().高级表格1;
    // The keys go to the main window, not to the viewer the opening showed.
    bench.window.activateWindow();
    if (!QTest::qWaitForWindowActive(&bench.window))
        return 1;
    const int rows = grid.RowCount();

    auto start = std::chrono::steady_clock::now();
    QTest::keyClick(&bench.window, Qt::Key_Z, Qt::ControlModifier);
    const double undoSeconds = seconds(start);
    const int columnsAfterUndo = grid.ColCount();
    const double afterUndo = residentMegabytes();
    start = std::chrono::steady_clock::now();
    QTest::keyClick(&bench.window, Qt::Key_Y, Qt::ControlModifier);
    const double redoSeconds = seconds(start);
    QCoreApplication::processEvents();
    const double afterRedo = residentMegabytes();
    std::printf("rows=%d\nrss_one_column_mb=%.1f\nrss_two_columns_mb=%.1f\n"
                "second_column_mb=%.1f\nundo_seconds=%.3f\ncolumns_after_undo=%d\n"
                "rss_after_undo_mb=%.1f\nredo_seconds=%.3f\nrss_after_redo_mb=%.1f\n"
                "peak_rss_before_undo_mb=%.1f\npeak_rss_after_redo_mb=%.1f\n"
                "peak_growth_by_undo_redo_mb=%.1f\n",
                rows, oneColumn, twoColumns, twoColumns - oneColumn, undoSeconds, columnsAfterUndo,
                afterUndo, redoSeconds, afterRedo, peakBefore, peakMegabytes(),
                peakMegabytes() - peakBefore);
    return columnsAfterUndo == 1 && grid.ColCount() == 2 ? 0 : 1;
}

/// Column A of sheet 数据 inserted (plain) into the table five times, each
/// undone before the next: the insertion's own wall-clock and CPU seconds, apart
/// from the open, fastest and median.
int insertOnly(const QString& path) {
    Bench bench;
    if (!bench.open(path))
        return 1;
    bench.form(QStringLiteral("数据"), QStringLiteral("A"), false);
    merge::Workbench& workbench = bench.window.workbench();
    constexpr int kRounds = 5;
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0 && !merge::undoTableCommand(workbench))
            return 1;
        const Took took = timed([&] { merge::insertColumn(workbench); });
        if (finish(bench.dialogs, QStringLiteral("插入列完成")) != 0)
            return 1;
        wall.push_back(took.wall);
        cpu.push_back(took.cpu);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("rows=%d\ninsert_seconds_fastest=%.3f\ninsert_seconds_median=%.3f\n"
                "insert_cpu_fastest=%.3f\ninsert_cpu_median=%.3f\n",
                bench.c().高级表格1->RowCount(), wall.front(), wall[kRounds / 2], cpu.front(),
                cpu[kRounds / 2]);
    return 0;
}

/// Column A of the workbook's first sheet inserted alone (`all` false), or
/// every column of its used range inserted in one command, as the viewer's
/// 插入所选列 does: the command's wall-clock and CPU seconds (apart from the
/// open) and the resident memory it added.
int columns(const QString& path, bool all) {
    Bench bench;
    if (!bench.open(path))
        return 1;
    merge::Workbench& workbench = bench.window.workbench();
    excel::ExcelWorkbook& book = *bench.c().Excel工作簿1;
    book.setCurrentSheet(1);
    const std::optional<excel::SheetExtent> extent = book.measureUsedRange();
    if (!extent)
        return 1;
    const int count = all ? static_cast<int>(extent->lastColumn) : 1;
    std::vector<merge::InsertionRequest> requests;
    for (int column = 1; column <= count; ++column) {
        merge::InsertionRequest request;
        request.sheet = 1;
        request.column = column;
        requests.push_back(request);
    }
    QCoreApplication::processEvents();
    const double before = residentMegabytes();
    const Took took = timed([&] { merge::insertColumns(workbench, requests); });
    QCoreApplication::processEvents();
    const double after = residentMegabytes();
    std::printf("columns=%d\nrows=%d\ninsert_seconds=%.3f\ninsert_cpu=%.3f\nrss_growth_mb=%.1f\n",
                bench.c().高级表格1->ColCount(), bench.c().高级表格1->RowCount(), took.wall,
                took.cpu, after - before);
    return finish(bench.dialogs, QStringLiteral("插入列完成"));
}

/// A plain 1,000,000-row insertion with and without the journal, in turns.
int journal(const QString& path, const QString& folder, int rounds) {
    Bench bench;
    if (!bench.open(path))
        return 1;
    bench.form(QStringLiteral("数据"), QStringLiteral("A"), false);
    merge::Workbench& workbench = bench.window.workbench();
    QString error;
    std::unique_ptr<merge::TableJournal> journal =
        merge::TableJournal::start(folder, nullptr, error);
    if (!journal) {
        std::fprintf(stderr, "journal: %s\n", qPrintable(error));
        return 1;
    }
    // Wall-clock seconds, CPU seconds of the thread running the command, and
    // CPU seconds of the whole process (the journal's writing jobs included).
    struct Run {
        double wall = 0;
        double cpu = 0;
        double processCpu = 0;
    };
    std::vector<Run> with;
    std::vector<Run> without;
    std::uint64_t recordBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool journaled = (round + turn) % 2 == 0;
            // The undo is journaled too, so the journal keeps up with the table;
            // it also waits for the last record's flush to disk.
            workbench.journal = journal.get();
            if (round + turn > 0 && !merge::undoTableCommand(workbench))
                return 1;
            QCoreApplication::processEvents();
            workbench.journal = journaled ? journal.get() : nullptr;
            const std::uint64_t before = journal->size();
            const double processStart = cpuSeconds();
            const Took took = timed([&] { merge::insertColumn(workbench); });
            const double processCpu = cpuSeconds() - processStart;
            if (finish(bench.dialogs, QStringLiteral("插入列完成")) != 0)
                return 1;
            (journaled ? with : without).push_back({took.wall, took.cpu, processCpu});
            if (journaled)
                recordBytes = journal->size() - before;
        }
    }
    workbench.journal = journal.get();
    const grid::MergeGrid& grid = *bench.c().高级表格1;
    std::uint64_t textBytes = 0;
    for (int row = 0; row < grid.RowCount(); ++row)
        textBytes += grid.cellTextView(row, 0).size();
    const auto pick = [](const std::vector<Run>& runs, double Run::*figure, bool median) {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(run.*figure);
        std::sort(values.begin(), values.end());
        return median ? values[values.size() / 2] : values.front();
    };
    const auto line = [&](const char* name, const std::vector<Run>& runs) {
        std::printf("%s=%.3f (fastest %.3f; CPU median %.3f, fastest %.3f; process CPU median "
                    "%.3f)\n",
                    name, pick(runs, &Run::wall, true), pick(runs, &Run::wall, false),
                    pick(runs, &Run::cpu, true), pick(runs, &Run::cpu, false),
                    pick(runs, &Run::processCpu, true));
    };
    const auto more = [&](double Run::*figure, bool median) {
        return percentMore(pick(with, figure, median), pick(without, figure, median));
    };
    std::printf("rows=%d\nrounds=%d each way, in turns\n", grid.RowCount(), rounds);
    line("insert_seconds_without_journal", without);
    line("insert_seconds_with_journal", with);
    std::printf("journal_cost_wall=%.1f%% (median against median; fastest against fastest "
                "%.1f%%; target at most 20%%)\n"
                "journal_cost_cpu=%.1f%% (CPU of the command's thread, median against median; "
                "fastest %.1f%%; whole process %.1f%%)\n"
                "journal_to_text=%.3f (the insertion's record %llu bytes, the column's text "
                "%llu bytes; target at most 1.5)\n",
                more(&Run::wall, true), more(&Run::wall, false), more(&Run::cpu, true),
                more(&Run::cpu, false), more(&Run::processCpu, true),
                static_cast<double>(recordBytes) / static_cast<double>(textBytes),
                static_cast<unsigned long long>(recordBytes),
                static_cast<unsigned long long>(textBytes));
    journal->finish(workbench);
    return 0;
}

int save(int rows, int columns, const QString& path) {
    Bench bench;
    grid::MergeGrid& grid = *bench.c().高级表格1;
    {
        grid::MergeGrid::BulkUpdate bulk(grid);
        grid.setRowCount(rows);
        grid.setColCount(columns);
        char text[32];
        for (int col = 0; col < columns; ++col) {
            for (int row = 0; row < rows; ++row) {
                const int length = std::snprintf(text, sizeof text, "r%dc%d", row + 1, col + 1);
                grid.setCellText(row, col,
                                 std::string_view(text, static_cast<std::size_t>(length)));
            }
        }
    }
    QCoreApplication::processEvents();
    bench.dialogs.files.push_back(path);
    const double before = residentMegabytes();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    bench.c().保存合并按钮->click();
    const double took = seconds(start);
    std::printf("save_seconds=%.2f\nsave_cpu_seconds=%.2f\nrss_before_mb=%.1f\npeak_rss_mb=%.1f\n",
                took, cpuSeconds() - cpuStart, before, peakMegabytes());
    return finish(bench.dialogs, QStringLiteral("保存文件成功"));
}

/// Keeps the offscreen platform's warnings about window hints out of the figures.
void dropWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtWarningMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(dropWarnings);
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args[1] == "plain")
        return plain(args[2]);
    if (args.size() >= 3 && args[1] == "key")
        return key(args[2], args.size() >= 4 && args[3] == "reference");
    if (args.size() >= 3 && args[1] == "search")
        return search(args[2]);
    if (args.size() >= 3 && args[1] == "realign")
        return realign(args[2]);
    if (args.size() >= 3 && args[1] == "undo")
        return undo(args[2]);
    if (args.size() >= 3 && args[1] == "insert")
        return insertOnly(args[2]);
    if (args.size() == 4 && args[1] == "columns" && (args[3] == "one" || args[3] == "all"))
        return columns(args[2], args[3] == "all");
    if ((args.size() == 4 || args.size() == 5) && args[1] == "journal")
        return journal(args[2], args[3], args.size() == 5 ? std::max(args[4].toInt(), 1) : 5);
    if (args.size() == 5 && args[1] == "save")
        return save(args[2].toInt(), args[3].toInt(), args[4]);
    std::fprintf(stderr, "usage: bench_merge plain WORKBOOK | key WORKBOOK [reference] | "
                         "search WORKBOOK | undo WORKBOOK | insert WORKBOOK | realign WORKBOOK | "
                         "columns WORKBOOK one|all | journal WORKBOOK FOLDER [ROUNDS] | "
                         "save ROWS COLUMNS PATH\n");
    return 2;
}
