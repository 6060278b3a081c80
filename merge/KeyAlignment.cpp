#include "merge/KeyAlignment.h"

#include "merge/AlignmentReport.h"
#include "merge/ColumnLetters.h"
#include "merge/GridUndo.h"

#include "excel/ExcelWorkbook.h"
#include "grid/MergeGrid.h"
#include "merge/Workbench.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>

namespace vostrel::merge {

namespace {

constexpr int kNewColumnWidth = 60;

std::uint64_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

} // namespace

std::string readSourceCell(excel::ExcelWorkbook& book, std::string_view letters, long long row) {
    std::string address = cellAddress(letters, row);
    book.setRangeStart(address);
    book.setRangeEnd(std::move(address));
    return book.rangeValue();
}

bool appendInsertedColumn(Workbench& workbench) {
    grid::MergeGrid& grid = *workbench.controls.高级表格1;
    if (grid.ColCount() >= workbench.state.nextColumn)
        return false;
    grid.appendColumn();
    grid.setColumnWidth(workbench.state.nextColumn - 1, kNewColumnWidth);
    return true;
}

bool ProgressPhase::step(std::uint64_t done) const {
    return progress == nullptr || progress->step(offset + done, total);
}

bool KeyIndex::build(const grid::MergeGrid& grid, int column, const ProgressPhase& phase) {
    texts_.clear();
    repeatedRows_ = 0;
    const int rows = std::max(grid.RowCount(), 0);
    // At most half full, so the probe runs stay short.
    slots_.assign(std::bit_ceil(static_cast<std::size_t>(rows) * 2 + 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (int row = 0; row < rows; ++row) {
        const std::string text = grid.cellText(row, column);
        const std::uint64_t hash = hashOf(text);
        std::size_t index = hash & mask;
        while (slots_[index].row >= 0 &&
               (slots_[index].hash != hash || textOf(slots_[index]) != text))
            index = (index + 1) & mask;
        Slot& slot = slots_[index];
        if (slot.row >= 0)
            ++repeatedRows_;
        if (slot.row < 0 && text.size() <= std::numeric_limits<std::uint32_t>::max()) {
            slot.hash = hash;
            slot.row = row;
            slot.length = static_cast<std::uint32_t>(text.size());
            if (text.size() <= kInline) {
                std::memcpy(slot.inlineText, text.data(), text.size());
            } else {
                slot.offset = texts_.size();
                texts_ += text;
            }
        }
        if (!phase.step(static_cast<std::uint64_t>(row) + 1))
            return false;
    }
    return true;
}

int KeyIndex::firstRow(std::string_view text) const {
    if (slots_.empty())
        return -1;
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t hash = hashOf(text);
    for (std::size_t index = hash & mask; slots_[index].row >= 0; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (slot.hash == hash && textOf(slot) == text)
            return slot.row;
    }
    return -1;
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

Alignment alignOnKey(Workbench& workbench, const KeyIndex& keys, const SourceRows& rows,
                     GridUndo& undo, const ProgressPhase& phase, AlignmentReporter* reporter) {
    const Controls& c = workbench.controls;
    excel::ExcelWorkbook& book = *c.Excel工作簿1;
    grid::MergeGrid& grid = *c.高级表格1;
    const std::string keyLetters = columnToLetter(workbench.state.keySourceColumn);
    const std::string valueLetters = c.插入列编辑框->text().toStdString();
    const int column = workbench.state.nextColumn - 1;

    Alignment result;
    grid::MergeGrid::BulkUpdate bulk(grid);
    // Places source row `row`, standing for `times` rows with the same key and value.
    const auto place = [&](long long row, long long times) {
        const std::string key = readSourceCell(book, keyLetters, row);
        const int gridRow = keys.firstRow(key);
        if (gridRow < 0) {
            if (reporter)
                reporter->dropped(row, key, times);
            return;
        }
        if (appendInsertedColumn(workbench))
            result.columnAdded = true;
        const std::string value = readSourceCell(book, valueLetters, row);
        undo.saveText(gridRow);
        grid.setCellText(gridRow, column, value);
        if (reporter)
            reporter->placed(gridRow, value.empty(), times);
    };
    for (long long i = 1; i <= rows.count; ++i) {
        const long long row = rows.row(i);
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

IndexedKeyMatcher::IndexedKeyMatcher(bool report) : reporting_(report) {}

IndexedKeyMatcher::~IndexedKeyMatcher() = default;

bool IndexedKeyMatcher::prepare(const grid::MergeGrid& grid, int keyColumn,
                                const ProgressPhase& phase) {
    keyColumn_ = keyColumn;
    return keys_.build(grid, keyColumn, phase);
}

KeySearch IndexedKeyMatcher::findKeySourceColumn(Workbench& workbench, long long lastUsedRow,
                                                 const ProgressPhase& phase) {
    search_ = merge::findKeySourceColumn(workbench, keys_, lastUsedRow, phase);
    return search_;
}

Alignment IndexedKeyMatcher::alignOnKey(Workbench& workbench, const SourceRows& rows,
                                        GridUndo& undo, const ProgressPhase& phase) {
    reporter_.reset();
    report_.reset();
    if (reporting_) {
        const grid::MergeGrid& grid = *workbench.controls.高级表格1;
        report_ = std::make_shared<AlignmentReport>();
        report_->keyTitle = grid.cellText(0, keyColumn_);
        report_->sourceLetters = columnToLetter(search_.column);
        report_->keyFoundRow = search_.row;
        reporter_ = std::make_unique<AlignmentReporter>(*report_, keys_, grid.RowCount());
    }
    return merge::alignOnKey(workbench, keys_, rows, undo, phase, reporter_.get());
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
