#include "merge/KeyAlignment.h"

#include "merge/AlignmentReport.h"
#include "merge/ColumnLetters.h"

#include "excel/ExcelWorkbook.h"
#include "grid/MergeGrid.h"
#include "merge/Workbench.h"

#include <algorithm>
#include <utility>

namespace vostrel::merge {

namespace {

constexpr int kNewColumnWidth = 60;

} // namespace

bool appendInsertedColumn(Workbench& workbench) {
    grid::MergeGrid& grid = *workbench.controls.高级表格1;
    if (grid.ColCount() >= workbench.state.nextColumn)
        return false;
    grid.appendColumn();
    grid.setColumnWidth(workbench.state.nextColumn - 1, kNewColumnWidth);
    return true;
}

KeySearch findKeySourceColumn(Workbench& workbench, const KeyIndex& keys, long long lastUsedRow,
                              const ProgressPhase& phase) {
    excel::ExcelWorkbook& book = *workbench.controls.Excel工作簿1;
    // Rows after the used range hold no value, and an empty cell never
    // identifies the key column, so only the stored cells up to the last used
    // row need looking at: in row-then-column order they meet the first match
    // exactly where the cell-by-cell scan would.
    const long long rows = std::min<long long>(workbench.state.sourceRowCount, lastUsedRow);
    const long long columns = std::max(workbench.state.sourceColumnCount, 0);
    KeySearch result;
    long long rowsDone = 0;
    book.forEachStoredCell(1, rows, 1, columns,
                           [&](long long row, long long column, const std::string& text) {
                               if (row - 1 > rowsDone) {
                                   rowsDone = row - 1;
                                   if (!phase.step(static_cast<std::uint64_t>(rowsDone))) {
                                       result.cancelled = true;
                                       return false;
                                   }
                               }
                               if (text.empty() || !keys.contains(text))
                                   return true;
                               result.column = static_cast<int>(column);
                               result.row = row;
                               return false;
                           });
    return result;
}

namespace {

/// The key and value texts of the source rows, read a block of rows at a time
/// with one walk per column over the cells the sheet stores, instead of one
/// call per cell. Texts are those readSourceCell gives: a cell never written,
/// and a row outside 1 … lastUsedRow, reads as the empty text. Each key's
/// KeyIndex hash is computed as its block is read.
class SourceBlocks {
public:
    struct Row {
        std::string key;
        std::string value;
        std::uint64_t keyHash = 0;
    };

    SourceBlocks(excel::ExcelWorkbook& book, int keyColumn, int valueColumn, long long lastUsedRow)
        : book_(book), keyColumn_(keyColumn), valueColumn_(valueColumn), lastUsedRow_(lastUsedRow) {
        empty_.keyHash = KeyIndex::hashOf({});
    }

    const Row& at(long long row) {
        if (row < 1 || row > lastUsedRow_)
            return empty_;
        if (!holds(row))
            load(row);
        return rows_[static_cast<std::size_t>(row - first_)];
    }
    /// Asks `keys` for the slot of the key of `row` when it is read already.
    void prefetch(const KeyIndex& keys, long long row) const {
        if (holds(row) && row <= lastUsedRow_)
            keys.prefetch(rows_[static_cast<std::size_t>(row - first_)].keyHash);
    }

private:
    static constexpr long long kRows = 4096;

    bool holds(long long row) const { return row >= first_ && row < first_ + kRows; }

    void load(long long first) {
        first_ = first;
        const long long last = std::min(first + kRows - 1, lastUsedRow_);
        rows_.resize(static_cast<std::size_t>(kRows));
        for (Row& row : rows_) {
            row.key.clear();
            row.value.clear();
        }
        const auto walk = [&](int column, std::string Row::*text) {
            book_.forEachStoredCell(first, last, column, column,
                                    [&](long long row, long long, const std::string& cell) {
                                        rows_[static_cast<std::size_t>(row - first)].*text = cell;
                                        return true;
                                    });
        };
        walk(keyColumn_, &Row::key);
        walk(valueColumn_, &Row::value);
        for (Row& row : rows_)
            row.keyHash = KeyIndex::hashOf(row.key);
    }

    excel::ExcelWorkbook& book_;
    int keyColumn_;
    int valueColumn_;
    long long lastUsedRow_;
    long long first_ = -kRows; // rows_[i] holds row first_ + i: no row before the first load
    std::vector<Row> rows_;
    Row empty_;
};

} // namespace

Alignment alignOnKey(Workbench& workbench, const KeyIndex& keys, const SourceRows& rows,
                     int valueColumn, const ProgressPhase& phase, AlignmentReporter* reporter) {
    return alignOnKey(workbench, keys, rows, valueColumn, phase, reporter, nullptr);
}

Alignment alignOnKey(Workbench& workbench, const KeyIndex& keys, const SourceRows& rows,
                     int valueColumn, const ProgressPhase& phase, AlignmentReporter* reporter,
                     LooseAlignment* loose) {
    const Controls& c = workbench.controls;
    grid::MergeGrid& grid = *c.高级表格1;
    SourceBlocks source(*c.Excel工作簿1, workbench.state.keySourceColumn, valueColumn,
                        rows.lastUsedRow);
    const int column = workbench.state.nextColumn - 1;

    Alignment result;
    grid::MergeGrid::BulkUpdate bulk(grid);
    // Places source row `row`, standing for `times` rows with the same key and value.
    const auto place = [&](long long row, long long times) {
        const SourceBlocks::Row& texts = source.at(row);
        KeyIndex::Match match = keys.find(texts.key, texts.keyHash);
        if (match.row < 0 && loose != nullptr) {
            const LooseMatch found = loose->index->match(texts.key);
            if (found.row >= 0) {
                // The table row's own key finds it exactly: its mark is the
                // one the report keeps for that row.
                const std::string_view gridKey = grid.cellTextView(found.row, loose->keyColumn);
                match = keys.find(gridKey, KeyIndex::hashOf(gridKey));
                if (match.row >= 0 && found.how >= 0)
                    loose->matched[static_cast<std::size_t>(found.how)] += times;
            }
        }
        if (match.row < 0) {
            if (reporter)
                reporter->dropped(row, texts.key, times);
            return;
        }
        if (appendInsertedColumn(workbench))
            result.columnAdded = true;
        grid.setCellText(match.row, column, texts.value);
        if (reporter)
            reporter->placed(match.row, keys.mark(match), texts.value.empty(), times);
    };
    // Keys this many rows ahead are looked up early, so that lookups overlap.
    constexpr long long kAhead = 16;
    for (long long i = 1; i <= rows.count; ++i) {
        const long long row = rows.row(i);
        source.prefetch(keys, row + kAhead);
        // From i = 2 on the rows ascend. A run of rows outside the used range
        // reads as empty keys and values: every row of it does what its first
        // did, so one stands for all.
        long long next = i;
        if (i >= 2 && row < 1)
            next = std::min(rows.count, 2 - rows.rangeStartRow); // then the row 1
        else if (i >= 2 && row > rows.lastUsedRow)
            next = rows.count;
        place(row, next - i + 1);
        i = next;
        if (!phase.step(static_cast<std::uint64_t>(i))) {
            result.cancelled = true;
            return result;
        }
    }
    return result;
}

IndexedKeyMatcher::IndexedKeyMatcher(bool report, KeyReadings readings)
    : reporting_(report), readings_(readings) {}

IndexedKeyMatcher::~IndexedKeyMatcher() = default;

bool IndexedKeyMatcher::prepare(const grid::MergeGrid& grid, int keyColumn,
                                const ProgressPhase& phase) {
    keyColumn_ = keyColumn;
    marksUsed_ = false;
    loose_.reset();
    if (!readings_.empty()) {
        // The loose index reads the same column; its build is counted with
        // the exact one's.
        const int rows = std::max(grid.RowCount(), 0);
        loose_ = std::make_unique<LooseKeyIndex>(readings_, static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row)
            loose_->addTableKey(keyColumn < grid.ColCount() ? grid.cellTextView(row, keyColumn)
                                                            : std::string_view());
    }
    reporter_.reset(); // it tells of the keys about to be replaced
    signatures_.reset();
    if (reporting_)
        signatures_ = std::make_unique<KeySignatures>();
    if (!signatures_)
        return keys_.build(grid, keyColumn, phase);
    KeySignatures& signatures = *signatures_;
    return keys_.build(grid, keyColumn, phase,
                       [&signatures](std::string_view text) { signatures.add(text); });
}

KeySearch IndexedKeyMatcher::findKeySourceColumn(Workbench& workbench, long long lastUsedRow,
                                                 const ProgressPhase& phase) {
    search_ = merge::findKeySourceColumn(workbench, keys_, lastUsedRow, phase);
    return search_;
}

Alignment IndexedKeyMatcher::alignOnKey(Workbench& workbench, const SourceRows& rows,
                                        int valueColumn, const ProgressPhase& phase) {
    reporter_.reset();
    report_.reset();
    if (reporting_) {
        const grid::MergeGrid& grid = *workbench.controls.高级表格1;
        report_ = std::make_shared<AlignmentReport>();
        report_->keyTitle = grid.cellText(0, keyColumn_);
        report_->sourceLetters = columnToLetter(search_.column);
        report_->keyFoundRow = search_.row;
        if (marksUsed_)
            keys_.clearMarks();
        marksUsed_ = true;
        reporter_ = std::make_unique<AlignmentReporter>(*report_, keys_, grid.RowCount(),
                                                        signatures_.get());
    }
    looseAlignment_ = LooseAlignment{loose_.get(), keyColumn_, {}};
    const Alignment alignment =
        merge::alignOnKey(workbench, keys_, rows, valueColumn, phase, reporter_.get(),
                          loose_ ? &looseAlignment_ : nullptr);
    if (report_ && loose_) {
        report_->readings = readings_;
        report_->matched = looseAlignment_.matched;
        report_->gridCollisions = loose_->gridCollisions();
    }
    return alignment;
}

std::shared_ptr<const AlignmentReport> IndexedKeyMatcher::finishReport(bool columnExists,
                                                                       bool titleWritten) {
    if (!reporter_)
        return nullptr;
    reporter_->finish(columnExists, titleWritten);
    reporter_.reset();
    return std::move(report_);
}

} // namespace vostrel::merge
