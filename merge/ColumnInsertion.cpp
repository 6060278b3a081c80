#include "merge/ColumnInsertion.h"

#include "merge/AlignmentReport.h"
#include "merge/ColumnLetters.h"
#include "merge/KeyAlignment.h"
#include "merge/RowRange.h"
#include "merge/SourceColumn.h"
#include "merge/TableHistory.h"

#include "excel/ExcelWorkbook.h"
#include "excel/engine/Workbook.h"
#include "grid/MergeGrid.h"
#include "merge/Workbench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <optional>

namespace vostrel::merge {

namespace {

constexpr int kRowHeight = 24;
constexpr int kColumnWidth = 60;
/// A plain insertion adds one grid row per source row; a table taller than the
/// largest sheet could never be saved, so longer row ranges are refused.
constexpr long long kMaxInsertedRows = engine::kMaxRows;

const QString kTip = QStringLiteral("提示");

/// Copies the source rows top to bottom into column nextColumn − 1, one grid
/// row per source row. False when cancelled (the grid is then half written).
bool insertPlain(Workbench& workbench, const SourceRows& rows, const std::string& letters,
                 const std::optional<std::string>& title, Progress& progress) {
    const Controls& c = workbench.controls;
    excel::ExcelWorkbook& book = *c.Excel工作簿1;
    grid::MergeGrid& grid = *c.高级表格1;
    const int column = workbench.state.nextColumn - 1;
    grid::MergeGrid::BulkUpdate bulk(grid);
    // The rows the steps would add one at a time, added at once: adding them
    // resets every row height, but every row up to the last step gets its
    // height set below anyway, so the table ends the same.
    if (grid.RowCount() < rows.count)
        grid.setRowCount(static_cast<int>(rows.count));
    // Likewise the column the first step would add, its width, which every
    // step sets the same, and the room for its texts, all at once.
    if (rows.count >= 1) {
        if (grid.ColCount() < workbench.state.nextColumn)
            grid.appendColumn();
        grid.setColumnWidth(column, kColumnWidth);
        grid.reserveColumnCells(column, static_cast<int>(rows.count));
    }
    const auto total = static_cast<std::uint64_t>(rows.count);
    SourceColumn source(book, letters, rows);
    for (long long i = 1; i <= rows.count; ++i) {
        const int row = static_cast<int>(i - 1);
        grid.setRowHeight(row, kRowHeight);
        if (title && i == 1)
            grid.setCellText(row, column, *title);
        else
            grid.setCellText(row, column, source.text(rows.row(i)));
        if (!progress.step(static_cast<std::uint64_t>(i), total))
            return false;
    }
    workbench.state.nextColumn += 1;
    return true;
}

enum class KeyOutcome { Done, NoKeyColumn, Cancelled };

/// Finds the source column of the keys and places the source rows on the grid
/// rows whose keys match; the typed title goes to row 0 last. When cancelled
/// the grid may be half written.
KeyOutcome insertOnKey(Workbench& workbench, const SourceRows& rows,
                       const std::optional<std::string>& title, KeyMatcher& matcher,
                       std::shared_ptr<const AlignmentReport>& report, Progress& progress) {
    const Controls& c = workbench.controls;
    grid::MergeGrid& grid = *c.高级表格1;
    const auto gridRows = static_cast<std::uint64_t>(std::max(grid.RowCount(), 0));
    const auto searchRows = static_cast<std::uint64_t>(std::max(workbench.state.sourceRowCount, 0));
    const auto alignRows = static_cast<std::uint64_t>(std::max(rows.count, 0LL));
    const std::uint64_t total = gridRows + searchRows + alignRows;

    if (!matcher.prepare(grid, c.关联列组合框->currentIndex(), {&progress, 0, total}))
        return KeyOutcome::Cancelled;
    const KeySearch search =
        matcher.findKeySourceColumn(workbench, rows.lastUsedRow, {&progress, gridRows, total});
    if (search.cancelled)
        return KeyOutcome::Cancelled;
    if (search.column == 0)
        return KeyOutcome::NoKeyColumn;
    workbench.state.keySourceColumn = search.column;

    const ProgressPhase phase{&progress, gridRows + searchRows, total};
    const Alignment alignment = matcher.alignOnKey(workbench, rows, phase);
    if (alignment.cancelled)
        return KeyOutcome::Cancelled;
    const int column = workbench.state.nextColumn - 1;
    if (title)
        grid.setCellText(0, column, *title);
    report = matcher.finishReport(column < grid.ColCount(), title && !title->empty());
    if (alignment.columnAdded)
        workbench.state.nextColumn += 1;
    return KeyOutcome::Done;
}

} // namespace

void insertColumn(Workbench& workbench) {
    IndexedKeyMatcher matcher;
    insertColumn(workbench, matcher);
}

void insertColumn(Workbench& workbench, KeyMatcher& matcher) {
    const Controls& c = workbench.controls;
    WorkbenchState& state = workbench.state;
    UserDialogs& dialogs = *c.dialogs;

    if (c.表组合框->count() == 0) {
        dialogs.notice(kTip, QStringLiteral("请选择合并的EXCEL文件"));
        return;
    }
    const std::string letters = c.插入列编辑框->text().toStdString();
    if (letters.empty()) {
        dialogs.notice(kTip, QStringLiteral("请选择合并EXCEL文件的插入列"));
        return;
    }
    if (letterToColumn(letters) == 0) {
        dialogs.notice(kTip, QStringLiteral("请正确选择合并EXCEL文件的插入列（A-Z）"));
        return;
    }

    const WorkbenchState before = state;
    c.Excel工作簿1->setCurrentSheet(c.表组合框->currentIndex() + 1);
    const std::optional<excel::SheetExtent> extent = c.Excel工作簿1->measureUsedRange();
    if (!extent) {
        dialogs.notice(kTip, QStringLiteral("无法读取所选工作表的数据区域（例如图表工作表），"
                                            "请选择一个普通工作表"));
        return;
    }
    state.sourceRowCount = static_cast<int>(extent->lastRow);
    state.sourceColumnCount = static_cast<int>(extent->lastColumn);
    if (!validateRowRange(workbench))
        return;

    QString details; // the alignment report of a key-aligned insertion

    // What the insertion will change: kept for undo, or put back on Cancel.
    std::unique_ptr<TableChange> change = beforeColumnFill(workbench);
    change->before.nextColumn = before.nextColumn;
    change->before.sourceRowCount = before.sourceRowCount;
    change->before.sourceColumnCount = before.sourceColumnCount;
    change->before.rangeStartRow = before.rangeStartRow;
    change->before.keySourceColumn = before.keySourceColumn;

    const bool rangeOn = c.行选择框->isChecked();
    SourceRows rows;
    rows.rangeOn = rangeOn;
    rows.count = rangeOn ? static_cast<long long>(state.sourceRowCount) + 1 : state.sourceRowCount;
    rows.rangeStartRow = state.rangeStartRow;
    rows.lastUsedRow = extent->lastRow;
    std::optional<std::string> title;
    if (!c.列标题编辑框->text().isEmpty())
        title = c.列标题编辑框->text().toStdString();

    if (!c.关联列选择框->isChecked()) {
        if (rows.count > kMaxInsertedRows) {
            dialogs.notice(kTip, QStringLiteral("要插入%1行，超过了表格最多能保存的%2行，"
                                                "请缩小开始行和结束行的范围")
                                     .arg(rows.count)
                                     .arg(kMaxInsertedRows));
            return;
        }
        std::unique_ptr<Progress> progress = dialogs.startProgress(QStringLiteral("正在插入列……"));
        // The grid is brought up to date once, after the fill or after its cancel.
        grid::MergeGrid::BulkUpdate bulk(*c.高级表格1);
        if (!insertPlain(workbench, rows, letters, title, *progress)) {
            cancelTableCommand(std::move(change), workbench);
            state = before;
            return;
        }
    } else if (c.关联列组合框->count() > 0) {
        std::unique_ptr<Progress> progress =
            dialogs.startProgress(QStringLiteral("正在按关联列插入……"));
        std::shared_ptr<const AlignmentReport> report;
        const KeyOutcome outcome = insertOnKey(workbench, rows, title, matcher, report, *progress);
        progress.reset();
        if (outcome == KeyOutcome::Cancelled) {
            cancelTableCommand(std::move(change), workbench);
            state = before;
            return;
        }
        if (outcome == KeyOutcome::NoKeyColumn) {
            state = before;
            dialogs.notice(kTip, QStringLiteral("在EXCEL表中找不到与关联列相同的数据，"
                                                "请检查所选的关联列和工作表"));
            return;
        }
        if (report) {
            details = alignmentReportText(*report);
            workbench.lastAlignment = std::move(report);
        }
    }

    refreshKeyColumnList(workbench);
    // Only an insertion that filled a column changed the table.
    if (state.nextColumn > before.nextColumn)
        workbench.history.record(std::move(change), workbench);
    dialogs.detailedNotice(kTip, QStringLiteral("插入列完成"), details);
}

} // namespace vostrel::merge
