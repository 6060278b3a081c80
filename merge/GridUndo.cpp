/*
 * Records the first earlier value of each cell text and row height touched in one grid column,
 * plus that column's width, then writes them back and trims away rows and columns added after
 * construction. The row and column counts taken in the constructor bound what can be saved:
 * anything beyond them is new, so restore removes it instead of restoring it. Flag vectors mark
 * which rows already hold a saved value, so only the value from before the command is kept.
 */
#include "merge/GridUndo.h"

#include "grid/MergeGrid.h"

#include <algorithm>

namespace vostrel::merge {

// Row and column counts are taken now. Later saves compare rows against them, and restore cuts the
// grid back to them.
GridUndo::GridUndo(grid::MergeGrid& grid, int column)
    : grid_(grid), column_(column), rows_(grid.RowCount()), columns_(grid.ColCount()) {}

void GridUndo::saveText(int row) {
    if (!existedRow(row) || !columnExisted())
        return;
    // The flag vector is sized on the first save only, with one flag per row that existed at
    // construction; later rows never get one.
    if (textSaved_.empty())
        textSaved_.resize(static_cast<std::size_t>(rows_), false);
    const auto index = static_cast<std::size_t>(row);
    if (textSaved_[index])
        return;
    textSaved_[index] = true;
    texts_.emplace_back(row, grid_.cellText(row, column_));
}

void GridUndo::saveRowHeight(int row) {
    if (!existedRow(row))
        return;
    if (heightSaved_.empty())
        heightSaved_.resize(static_cast<std::size_t>(rows_), false);
    const auto index = static_cast<std::size_t>(row);
    if (heightSaved_[index])
        return;
    heightSaved_[index] = true;
    heights_.emplace_back(row, grid_.rowHeight(row));
}

void GridUndo::saveColumnWidth() {
    if (columnExisted() && !width_)
        width_ = grid_.columnWidth(column_);
}

void GridUndo::saveAllRowHeights() {
    for (int row = 0; row < rows_; ++row)
        saveRowHeight(row);
}

void GridUndo::restore() {
    grid::MergeGrid::BulkUpdate bulk(grid_);
    for (const auto& [row, text] : texts_)
        grid_.setCellText(row, column_, text);

    // The heights and widths the grid is to have again: the present ones with
    // the saved ones put back.
    std::vector<int> heights(static_cast<std::size_t>(std::min(grid_.RowCount(), rows_)));
    for (std::size_t row = 0; row < heights.size(); ++row)
        heights[row] = grid_.rowHeight(static_cast<int>(row));
    for (const auto& [row, height] : heights_)
        heights[static_cast<std::size_t>(row)] = height;
    std::vector<int> widths(static_cast<std::size_t>(std::min(grid_.ColCount(), columns_)));
    for (std::size_t column = 0; column < widths.size(); ++column)
        widths[column] = grid_.columnWidth(static_cast<int>(column));
    if (width_)
        widths[static_cast<std::size_t>(column_)] = *width_;

    // Heights and widths are read before the cut because setRowCount resets sizes. When rows are
    // cut, every surviving row gets its height back; otherwise only saved rows are touched.
    // Example: 10 rows at construction and 15 now removes rows 10–14 and rewrites all ten heights.
    const bool cutRows = grid_.RowCount() > rows_;
    const bool cutColumns = grid_.ColCount() > columns_;
    if (cutRows)
        grid_.setRowCount(rows_);
    if (cutColumns)
        grid_.setColCount(columns_);
    for (std::size_t row = 0; row < heights.size(); ++row) {
        if (cutRows || heightSaved(static_cast<int>(row)))
            grid_.setRowHeight(static_cast<int>(row), heights[row]);
    }
    for (std::size_t column = 0; column < widths.size(); ++column)
        grid_.setColumnWidth(static_cast<int>(column), widths[column]);

    // Once the saved values are emptied, a second restore writes back no saved text or size.
    texts_.clear();
    heights_.clear();
    width_.reset();
    textSaved_.clear();
    heightSaved_.clear();
}

} // namespace vostrel::merge
