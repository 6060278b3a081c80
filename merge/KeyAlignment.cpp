#include "KeyAlignment.h"

#include "ColumnLetters.h"
#include "GridUndo.h"

#include "app/Workbench.h"
#include "excel/ExcelWorkbook.h"
#include "grid/MergeGrid.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>

namespace vostrel::merge {

namespace {

constexpr int kNewColumnWidth = 60;

/// The text of one source cell, read as every command reads it: the address
/// written to both range ends, then the value at the range's start.
std::string readCell(excel::ExcelWorkbook& book, std::string_view letters, long long row) {
    std::string address = cellAddress(letters, row);
    book.setRangeStart(address);
    book.setRangeEnd(std::move(address));
    return book.rangeValue();
}

std::uint64_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

/// Appends column nextColumn − 1 when the grid is narrower, as at the first match.
bool ensureColumn(app::Workbench& workbench) {
    grid::MergeGrid& grid = *workbench.controls.高级表格1;
    if (grid.ColCount() >= workbench.state.nextColumn)
        return false;
    grid.appendColumn();
    grid.setColumnWidth(workbench.state.nextColumn - 1, kNewColumnWidth);
    return true;
}

} // namespace

bool ProgressPhase::step(std::uint64_t done) const {
    return progress == nullptr || progress->step(offset + done, total);
}

bool KeyIndex::build(const grid::MergeGrid& grid, int column, const ProgressPhase& phase) {
    texts_.clear();
    entries_.clear();
    const int rows = std::max(grid.RowCount(), 0);
    // A power of two at least twice the number of rows keeps the probe runs short.
    const std::size_t slotCount = std::bit_ceil(static_cast<std::size_t>(rows) * 2 + 2);
    slots_.assign(slotCount, 0);
    const std::size_t mask = slotCount - 1;
    for (int row = 0; row < rows; ++row) {
        const std::string text = grid.cellText(row, column);
        const std::uint64_t hash = hashOf(text);
        std::size_t slot = hash & mask;
        bool known = false;
        while (slots_[slot] != 0) {
            const Entry& entry = entries_[slots_[slot] - 1];
            if (entry.hash == hash && textOf(entry) == text) {
                known = true;
                break;
            }
            slot = (slot + 1) & mask;
        }
        if (!known) {
            entries_.push_back({hash, texts_.size(), text.size(), row});
            texts_ += text;
            slots_[slot] = static_cast<std::uint32_t>(entries_.size());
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
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry& entry = entries_[slots_[slot] - 1];
        if (entry.hash == hash && textOf(entry) == text)
            return entry.row;
    }
    return -1;
}

KeySearch findKeySourceColumn(app::Workbench& workbench, const KeyIndex& keys,
                              long long lastUsedRow, const ProgressPhase& phase) {
    excel::ExcelWorkbook& book = *workbench.controls.Excel工作簿1;
    // Rows after the used range hold no value, and an empty cell never
    // identifies the key column, so the search can stop at the last used row.
    const long long rows = std::min<long long>(workbench.state.sourceRowCount, lastUsedRow);
    const int columns = std::max(workbench.state.sourceColumnCount, 0);
    std::vector<std::string> letters;
    letters.reserve(static_cast<std::size_t>(columns));
    for (int k = 1; k <= columns; ++k)
        letters.push_back(columnToLetter(k));
    for (long long r = 1; r <= rows; ++r) {
        for (int k = 1; k <= columns; ++k) {
            const std::string text = readCell(book, letters[static_cast<std::size_t>(k - 1)], r);
            if (!text.empty() && keys.contains(text))
                return {k, false};
        }
        if (!phase.step(static_cast<std::uint64_t>(r)))
            return {0, true};
    }
    return {};
}

Alignment alignOnKey(app::Workbench& workbench, const KeyIndex& keys, const SourceRows& rows,
                     GridUndo& undo, const ProgressPhase& phase) {
    const app::Controls& c = workbench.controls;
    excel::ExcelWorkbook& book = *c.Excel工作簿1;
    grid::MergeGrid& grid = *c.高级表格1;
    const std::string keyLetters = columnToLetter(workbench.state.keySourceColumn);
    const std::string valueLetters = c.插入列编辑框->text().toStdString();
    const int column = workbench.state.nextColumn - 1;

    Alignment result;
    grid::MergeGrid::BulkUpdate bulk(grid);
    const auto place = [&](long long row) {
        const int gridRow = keys.firstRow(readCell(book, keyLetters, row));
        if (gridRow < 0)
            return;
        if (ensureColumn(workbench))
            result.columnAdded = true;
        const std::string value = readCell(book, valueLetters, row);
        undo.saveText(gridRow);
        grid.setCellText(gridRow, column, value);
    };
    for (long long i = 1; i <= rows.count; ++i) {
        const long long row = rows.row(i);
        place(row);
        // From i = 2 on the rows ascend. A run of rows outside the used range
        // reads as empty keys and values: every row of it does what its first
        // did, so one stands for all.
        if (i >= 2 && row < 1)
            i = std::min(rows.count, 2 - rows.rangeStartRow); // next: the row 1
        else if (i >= 2 && row > rows.lastUsedRow)
            i = rows.count;
        if (!phase.step(static_cast<std::uint64_t>(i))) {
            result.cancelled = true;
            return result;
        }
    }
    return result;
}

KeySearch findKeySourceColumnOneByOne(app::Workbench& workbench, const ProgressPhase& phase) {
    const app::Controls& c = workbench.controls;
    excel::ExcelWorkbook& book = *c.Excel工作簿1;
    grid::MergeGrid& grid = *c.高级表格1;
    const long long rows = workbench.state.sourceRowCount;
    for (long long r = 1; r <= rows; ++r) {
        const int columns = workbench.state.sourceColumnCount;
        for (int k = 1; k <= columns; ++k) {
            const int gridRows = grid.RowCount();
            for (int g = 0; g < gridRows; ++g) {
                QCoreApplication::processEvents();
                const std::string sourceKey = readCell(book, columnToLetter(k), r);
                const std::string gridKey = grid.cellText(g, c.关联列组合框->currentIndex());
                if (!sourceKey.empty() && gridKey == sourceKey)
                    return {k, false};
            }
        }
        if (!phase.step(static_cast<std::uint64_t>(r)))
            return {0, true};
    }
    return {};
}

Alignment alignOnKeyOneByOne(app::Workbench& workbench, const SourceRows& rows, GridUndo& undo,
                             const ProgressPhase& phase) {
    const app::Controls& c = workbench.controls;
    excel::ExcelWorkbook& book = *c.Excel工作簿1;
    grid::MergeGrid& grid = *c.高级表格1;
    Alignment result;
    for (long long i = 1; i <= rows.count; ++i) {
        const long long row = rows.row(i);
        const int gridRows = grid.RowCount();
        for (int g = 0; g < gridRows; ++g) {
            QCoreApplication::processEvents();
            const std::string sourceKey =
                readCell(book, columnToLetter(workbench.state.keySourceColumn), row);
            const std::string gridKey = grid.cellText(g, c.关联列组合框->currentIndex());
            if (gridKey != sourceKey)
                continue;
            if (ensureColumn(workbench))
                result.columnAdded = true;
            const std::string value = readCell(book, c.插入列编辑框->text().toStdString(), row);
            undo.saveText(g);
            grid.setCellText(g, workbench.state.nextColumn - 1, value);
            break;
        }
        if (!phase.step(static_cast<std::uint64_t>(i))) {
            result.cancelled = true;
            return result;
        }
    }
    return result;
}

} // namespace vostrel::merge
