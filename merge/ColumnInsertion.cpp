#include "merge/ColumnInsertion.h"

#include "merge/AlignmentReport.h"
#include "merge/ColumnLetters.h"
#include "merge/KeyAlignment.h"
#include "merge/SourceColumn.h"
#include "merge/TableHistory.h"

#include "excel/ExcelWorkbook.h"
#include "excel/engine/Workbook.h"
#include "grid/MergeGrid.h"
#include "grid/TextColumn.h"
#include "merge/Workbench.h"

#include <QComboBox>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <optional>

namespace vostrel::merge {

namespace {

constexpr int kRowHeight = 24;
constexpr int kColumnWidth = 60;
/// A plain insertion adds one grid row per source row; a table taller than the
/// largest sheet could never be saved, so longer row ranges are refused.
constexpr long long kMaxInsertedRows = engine::kMaxRows;
/// Likewise a table wider than the widest sheet.
constexpr long long kMaxTableColumns = engine::kMaxColumns;

const QString kTip = QStringLiteral("提示");

int clampToInt(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

/// What one request makes of the workbench state and the rows it walks, given
/// its sheet's used range: the counts as the form's steps leave them.
struct Walk {
    SourceRows rows;
    int sourceRowCount = 0;
    int sourceColumnCount = 0;
    int rangeStartRow = 0; // kept as it was unless a row range starts elsewhere
};

Walk walkOf(const InsertionRequest& request, const excel::SheetExtent& extent, int rangeStartRow) {
    Walk walk;
    walk.sourceColumnCount = static_cast<int>(extent.lastColumn);
    walk.rows.lastUsedRow = extent.lastRow;
    walk.rangeStartRow = rangeStartRow;
    if (!request.rows) {
        walk.sourceRowCount = static_cast<int>(extent.lastRow);
        walk.rows.count = walk.sourceRowCount;
    } else if (request.rows->first == 1) {
        walk.sourceRowCount = clampToInt(request.rows->last);
        walk.rows.count = walk.sourceRowCount;
    } else {
        // The length is formed in double precision and truncated toward zero,
        // as the row range's check stores it.
        const double length = static_cast<double>(request.rows->last) -
                              static_cast<double>(request.rows->first) + 1.0;
        walk.sourceRowCount =
            length >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(length);
        walk.rangeStartRow = clampToInt(request.rows->first);
        walk.rows.rangeOn = true;
        walk.rows.rangeStartRow = walk.rangeStartRow;
        walk.rows.count = static_cast<long long>(walk.sourceRowCount) + 1;
    }
    return walk;
}

/// Runs one request, when it does something at all (a key-aligned request
/// with no key column does nothing).
bool doesWork(const InsertionRequest& request) {
    return !request.keyAligned || request.keyColumn >= 0;
}

/// The progress of one request among `count`: each counts as an equal part of
/// the whole command's progress.
class PartProgress final : public Progress {
public:
    PartProgress(Progress& whole, std::uint64_t part, std::uint64_t parts)
        : whole_(whole), part_(part), parts_(parts) {}
    bool step(std::uint64_t done, std::uint64_t total) override {
        const std::uint64_t within = total == 0 ? kScale : std::min(done, total) * kScale / total;
        return whole_.step(part_ * kScale + within, parts_ * kScale);
    }

private:
    static constexpr std::uint64_t kScale = std::uint64_t{1} << 20;
    Progress& whole_;
    std::uint64_t part_;
    std::uint64_t parts_;
};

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
KeyOutcome insertOnKey(Workbench& workbench, const InsertionRequest& request,
                       const SourceRows& rows, KeyMatcher& matcher,
                       std::shared_ptr<const AlignmentReport>& report, Progress& progress) {
    grid::MergeGrid& grid = *workbench.controls.高级表格1;
    const auto gridRows = static_cast<std::uint64_t>(std::max(grid.RowCount(), 0));
    const auto searchRows = static_cast<std::uint64_t>(std::max(workbench.state.sourceRowCount, 0));
    const auto alignRows = static_cast<std::uint64_t>(std::max(rows.count, 0LL));
    const std::uint64_t total = gridRows + searchRows + alignRows;

    if (!matcher.prepare(grid, request.keyColumn, {&progress, 0, total}))
        return KeyOutcome::Cancelled;
    const KeySearch search =
        matcher.findKeySourceColumn(workbench, rows.lastUsedRow, {&progress, gridRows, total});
    if (search.cancelled)
        return KeyOutcome::Cancelled;
    if (search.column == 0)
        return KeyOutcome::NoKeyColumn;
    workbench.state.keySourceColumn = search.column;

    const ProgressPhase phase{&progress, gridRows + searchRows, total};
    const Alignment alignment = matcher.alignOnKey(workbench, rows, request.column, phase);
    if (alignment.cancelled)
        return KeyOutcome::Cancelled;
    const int column = workbench.state.nextColumn - 1;
    if (request.title)
        grid.setCellText(0, column, *request.title);
    report =
        matcher.finishReport(column < grid.ColCount(), request.title && !request.title->empty());
    if (alignment.columnAdded)
        workbench.state.nextColumn += 1;
    return KeyOutcome::Done;
}

/// The completion notice's details for the reports of several columns: each
/// column's report under a line naming it.
QString reportsText(const std::vector<std::pair<int, QString>>& reports) {
    if (reports.size() == 1)
        return reports.front().second;
    QStringList parts;
    for (const auto& [column, text] : reports) {
        QString part =
            QStringLiteral("源表 %1 列：").arg(QString::fromStdString(columnToLetter(column)));
        part += u'\n';
        part += text.isEmpty() ? QStringLiteral("所有源表行都已放入表中。") : text;
        parts << part;
    }
    return parts.join(QStringLiteral("\n\n"));
}

/// insertColumns, with `before` the workbench state to put back on Cancel
/// (the form's checks store counts in it before the command runs).
/// With `redoing` the one request does that filled key-aligned insertion
/// again in its column (emptied first) as one table command.
void runInsertions(Workbench& workbench, const std::vector<InsertionRequest>& requests,
                   KeyMatcher& matcher, const WorkbenchState& before,
                   const Workbench::KeyInsertion* redoing = nullptr);

/// The reading as the realign dialog names it.
QString readingLabel(KeyReading reading) {
    switch (reading) {
    case KeyReading::Blanks:
        return QStringLiteral("首尾空白");
    case KeyReading::Width:
        return QStringLiteral("全角字符");
    case KeyReading::Case:
        return QStringLiteral("大小写");
    case KeyReading::Number:
        return QStringLiteral("数字写法");
    }
    return {};
}

bool hasLookAlikes(const AlignmentReport& report) {
    return std::any_of(report.lookAlikes.begin(), report.lookAlikes.end(),
                       [](long long n) { return n > 0; });
}

} // namespace

bool canRealign(const Workbench& workbench) {
    return workbench.lastKeyInsertion &&
           workbench.lastKeyInsertion->moves == workbench.history.moves();
}

bool realignLast(Workbench& workbench, KeyReadings readings) {
    if (!canRealign(workbench) || readings.empty())
        return false;
    const Workbench::KeyInsertion last = *workbench.lastKeyInsertion;
    InsertionRequest request = last.request;
    request.readings = readings;
    IndexedKeyMatcher matcher(true, readings);
    const WorkbenchState before = workbench.state;
    runInsertions(workbench, {request}, matcher, before, last.column >= 0 ? &last : nullptr);
    return true;
}

std::vector<UserDialogs::ReadingChoice> realignChoices(const AlignmentReport& report) {
    const QLocale numbers(QLocale::English);
    std::vector<UserDialogs::ReadingChoice> choices;
    for (std::size_t r = 0; r < kKeyReadingCount; ++r) {
        if (report.lookAlikes[r] == 0)
            continue;
        const auto reading = static_cast<KeyReading>(r);
        QString label = readingLabel(reading) + u' ' + numbers.toString(report.lookAlikes[r]);
        QStringList examples;
        for (const AlignmentReport::Example& e : report.examples) {
            if (e.reading == reading && examples.size() < 3)
                examples << QStringLiteral("“%1” → %2")
                                .arg(QString::fromStdString(e.sourceKey),
                                     QString::fromStdString(e.gridKey));
        }
        if (!examples.isEmpty())
            label += QStringLiteral("　例：") + examples.join(QStringLiteral("；"));
        choices.push_back({reading, label});
    }
    return choices;
}

void insertColumn(Workbench& workbench) {
    IndexedKeyMatcher matcher;
    insertColumn(workbench, matcher);
}

void insertColumn(Workbench& workbench, KeyMatcher& matcher) {
    const WorkbenchState before = workbench.state;
    if (const std::optional<InsertionRequest> request = requestFromForm(workbench))
        runInsertions(workbench, {*request}, matcher, before);
}

void insertSelectedColumns(Workbench& workbench, const ColumnSelection& selection) {
    UserDialogs& dialogs = *workbench.controls.dialogs;
    if (workbench.controls.表组合框->count() == 0) {
        dialogs.notice(kTip, QStringLiteral("请选择合并的EXCEL文件"));
        return;
    }
    if (selection.columns.empty()) {
        dialogs.notice(kTip, QStringLiteral("请在工作簿查看器中选择要插入的列"));
        return;
    }
    insertColumns(workbench, requestsFromSelection(workbench, selection));
}

void insertColumns(Workbench& workbench, const std::vector<InsertionRequest>& requests) {
    IndexedKeyMatcher matcher;
    insertColumns(workbench, requests, matcher);
}

void insertColumns(Workbench& workbench, const std::vector<InsertionRequest>& requests,
                   KeyMatcher& matcher) {
    const WorkbenchState before = workbench.state;
    runInsertions(workbench, requests, matcher, before);
}

namespace {

void runInsertions(Workbench& workbench, const std::vector<InsertionRequest>& requests,
                   KeyMatcher& matcher, const WorkbenchState& before,
                   const Workbench::KeyInsertion* redoing) {
    if (requests.empty())
        return;
    const Controls& c = workbench.controls;
    WorkbenchState& state = workbench.state;
    UserDialogs& dialogs = *c.dialogs;
    excel::ExcelWorkbook& book = *c.Excel工作簿1;

    // Every sheet is measured and every limit checked before anything changes.
    std::vector<excel::SheetExtent> extents;
    extents.reserve(requests.size());
    long long addedColumns = 0;
    const int sheets = book.sheetCount();
    for (const InsertionRequest& request : requests) {
        // A request made elsewhere than the form or the viewer may name
        // anything: a sheet or column that does not exist is refused.
        if (request.sheet < 1 || request.sheet > sheets || request.column < 1 ||
            request.column > kMaxTableColumns) {
            dialogs.notice(kTip, QStringLiteral("工作簿中没有第%1张工作表的第%2列")
                                     .arg(request.sheet)
                                     .arg(request.column));
            return;
        }
        book.setCurrentSheet(request.sheet);
        const std::optional<excel::SheetExtent> extent = book.measureUsedRange();
        if (!extent) {
            dialogs.notice(kTip, QStringLiteral("无法读取所选工作表的数据区域（例如图表工作表），"
                                                "请选择一个普通工作表"));
            return;
        }
        extents.push_back(*extent);
        if (!doesWork(request))
            continue;
        ++addedColumns;
        const Walk walk = walkOf(request, *extent, state.rangeStartRow);
        if (!request.keyAligned && walk.rows.count > kMaxInsertedRows) {
            dialogs.notice(kTip, QStringLiteral("要插入%1行，超过了表格最多能保存的%2行，"
                                                "请缩小开始行和结束行的范围")
                                     .arg(walk.rows.count)
                                     .arg(kMaxInsertedRows));
            return;
        }
    }
    // A fresh table's first insertion fills its one empty column.
    const long long columnsAfter = state.nextColumn - 1 + addedColumns;
    if (columnsAfter > kMaxTableColumns) {
        dialogs.notice(kTip, QStringLiteral("插入%1列后表格将有%2列，超过了表格最多能保存的%3列，"
                                            "请少选一些列")
                                 .arg(addedColumns)
                                 .arg(columnsAfter)
                                 .arg(kMaxTableColumns));
        return;
    }

    // A realign fills the exact insertion's column again: it is kept as it
    // is now, then emptied.
    if (redoing)
        state.nextColumn = redoing->column + 1;
    // What the insertions will change: kept for undo, or put back on Cancel.
    std::unique_ptr<TableChange> change =
        beforeColumnsFill(workbench, static_cast<int>(requests.size()));
    change->before.nextColumn = before.nextColumn;
    change->before.sourceRowCount = before.sourceRowCount;
    change->before.sourceColumnCount = before.sourceColumnCount;
    change->before.rangeStartRow = before.rangeStartRow;
    change->before.keySourceColumn = before.keySourceColumn;
    const auto giveUp = [&](bool changedTable) {
        if (changedTable)
            cancelTableCommand(std::move(change), workbench);
        state = before;
    };
    if (redoing) {
        grid::TextColumn emptied;
        c.高级表格1->swapColumnTexts(redoing->column, emptied);
    }

    std::vector<std::pair<int, QString>> reports; // per key-aligned column
    // One progress for the whole command, when it has anything to do.
    std::unique_ptr<Progress> progress;
    if (std::any_of(requests.begin(), requests.end(), doesWork))
        progress =
            dialogs.startProgress(requests.front().keyAligned ? QStringLiteral("正在按关联列插入……")
                                                              : QStringLiteral("正在插入列……"));
    // The grid is brought up to date once, after the fill or after its cancel.
    std::optional<grid::MergeGrid::BulkUpdate> bulk;
    if (!requests.front().keyAligned)
        bulk.emplace(*c.高级表格1);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const InsertionRequest& request = requests[i];
        book.setCurrentSheet(request.sheet);
        const Walk walk = walkOf(request, extents[i], state.rangeStartRow);
        state.sourceRowCount = walk.sourceRowCount;
        state.sourceColumnCount = walk.sourceColumnCount;
        state.rangeStartRow = walk.rangeStartRow;
        if (!doesWork(request))
            continue;
        PartProgress part(*progress, i, requests.size());
        if (!request.keyAligned) {
            if (!insertPlain(workbench, walk.rows, columnToLetter(request.column), request.title,
                             part)) {
                giveUp(true);
                return;
            }
            continue;
        }
        std::shared_ptr<const AlignmentReport> report;
        const KeyOutcome outcome =
            insertOnKey(workbench, request, walk.rows, matcher, report, part);
        if (outcome == KeyOutcome::Cancelled) {
            progress.reset();
            giveUp(true);
            return;
        }
        if (outcome == KeyOutcome::NoKeyColumn) {
            progress.reset();
            giveUp(i > 0 || redoing != nullptr);
            dialogs.notice(kTip, QStringLiteral("在EXCEL表中找不到与关联列相同的数据，"
                                                "请检查所选的关联列和工作表"));
            return;
        }
        if (report) {
            reports.emplace_back(request.column, alignmentReportText(*report));
            workbench.lastAlignment = std::move(report);
        }
    }
    bulk.reset();
    progress.reset();

    if (redoing)
        state.nextColumn = before.nextColumn;
    refreshKeyColumnList(workbench);
    // Only an insertion that filled a column changed the table.
    const bool filled = state.nextColumn > before.nextColumn;
    if (filled || redoing)
        workbench.history.record(std::move(change), workbench);
    const QString details = reports.empty() ? QString() : reportsText(reports);
    // A key-aligned insertion of one column can be done again loosely.
    workbench.lastKeyInsertion.reset();
    if (!redoing && requests.size() == 1 && requests.front().keyAligned &&
        doesWork(requests.front()) && requests.front().readings.empty()) {
        workbench.lastKeyInsertion = Workbench::KeyInsertion{
            requests.front(), filled ? state.nextColumn - 2 : -1, workbench.history.moves()};
        const std::shared_ptr<const AlignmentReport> report = workbench.lastAlignment;
        if (report && hasLookAlikes(*report)) {
            if (dialogs.noticeWithAction(kTip, QStringLiteral("插入列完成"), details,
                                         QStringLiteral("按相似键重新对齐…"))) {
                const std::optional<KeyReadings> readings = dialogs.chooseReadings(
                    QStringLiteral("按相似键重新对齐"), realignChoices(*report));
                if (readings && !readings->empty())
                    realignLast(workbench, *readings);
            }
            return;
        }
    }
    dialogs.detailedNotice(kTip, QStringLiteral("插入列完成"), details);
}

} // namespace

} // namespace vostrel::merge
