/*
 * Carries out the key matcher's search and alignment by brute force: for each source cell each
 * grid row is compared in turn, both texts read again and pending events processed before every
 * comparison. prepare only stores the key column that both other methods read grid keys from, so
 * it must run first. Progress steps once per source item, and a refused step ends the work as
 * cancelled.
 */
#include "tests/support/ReferenceKeyMatcher.h"

#include "excel/ExcelWorkbook.h"
#include "grid/MergeGrid.h"
#include "merge/ColumnLetters.h"
#include "merge/Workbench.h"

#include <QCoreApplication>

namespace vostrel::testing {

bool ReferenceKeyMatcher::prepare(const grid::MergeGrid&, int keyColumn,
                                  const merge::ProgressPhase&) {
    keyColumn_ = keyColumn;
    return true; // nothing is prepared: every comparison reads both texts anew
}

merge::KeySearch ReferenceKeyMatcher::findKeySourceColumn(merge::Workbench& workbench, long long,
                                                          const merge::ProgressPhase& phase) {
    const merge::Controls& c = workbench.controls;
    excel::ExcelWorkbook& book = *c.Excel工作簿1;
    grid::MergeGrid& grid = *c.高级表格1;
    const long long rows = workbench.state.sourceRowCount;
    for (long long r = 1; r <= rows; ++r) {
        // Column and grid row counts are read again on every pass instead of once, keeping one
        // fresh read per comparison.
        const int columns = workbench.state.sourceColumnCount;
        for (int k = 1; k <= columns; ++k) {
            const int gridRows = grid.RowCount();
            for (int g = 0; g < gridRows; ++g) {
                QCoreApplication::processEvents();
                const std::string sourceKey =
                    merge::readSourceCell(book, merge::columnToLetter(k), r);
                const std::string gridKey = grid.cellText(g, keyColumn_);
                // An empty source cell never matches, not even an empty grid key; k is returned as
                // the 1-based source column, not cancelled.
                if (!sourceKey.empty() && gridKey == sourceKey)
                    return {k, false};
            }
        }
        // The step number is the 1-based source row, so a cancel only takes effect after a whole
        // row was searched.
        if (!phase.step(static_cast<std::uint64_t>(r)))
            return {0, true};
    }
    return {};
}

merge::Alignment ReferenceKeyMatcher::alignOnKey(merge::Workbench& workbench,
                                                 const merge::SourceRows& rows, int valueColumn,
                                                 const merge::ProgressPhase& phase) {
    const merge::Controls& c = workbench.controls;
    excel::ExcelWorkbook& book = *c.Excel工作簿1;
    grid::MergeGrid& grid = *c.高级表格1;
    merge::Alignment result;
    for (long long i = 1; i <= rows.count; ++i) {
        // rows.row maps the 1-based position i to the sheet row read.
        const long long row = rows.row(i);
        const int gridRows = grid.RowCount();
        for (int g = 0; g < gridRows; ++g) {
            QCoreApplication::processEvents();
            const std::string sourceKey = merge::readSourceCell(
                book, merge::columnToLetter(workbench.state.keySourceColumn), row);
            const std::string gridKey = grid.cellText(g, keyColumn_);
            // Unlike the search, an empty source key here can match an empty grid key.
            if (gridKey != sourceKey)
                continue;
            // A column is appended only on a match; columnAdded stays true once any call reports
            // an addition.
            if (merge::appendInsertedColumn(workbench))
                result.columnAdded = true;
            const std::string value =
                merge::readSourceCell(book, merge::columnToLetter(valueColumn), row);
            // The value goes into nextColumn − 1, the last appended column, and break leaves it in
            // the first matching grid row only.
            grid.setCellText(g, workbench.state.nextColumn - 1, value);
            break;
        }
        // A cancel returns the partial result; values already written stay in the grid.
        if (!phase.step(static_cast<std::uint64_t>(i))) {
            result.cancelled = true;
            return result;
        }
    }
    return result;
}

} // namespace vostrel::testing
