#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vostrel::grid {
class MergeGrid;
}

namespace vostrel::merge {

/// What one command changes in one column of the merge grid, kept so that a
/// cancelled command can leave the grid exactly as it found it. Construct it
/// before the first change; call the save functions before each change (only the
/// first save of a cell, row height or the column width counts). restore()
/// removes the rows and columns added since construction (they are always at
/// the end) and writes back every saved text and size. Rows and columns are
/// cut with setRowCount/setColCount (a row at a time is slow on a long table);
/// the sizes those reset are written back as well.
class GridUndo {
public:
    GridUndo(grid::MergeGrid& grid, int column);

    /// Before cell (row, column) is written.
    void saveText(int row);
    /// Before the height of `row` is set.
    void saveRowHeight(int row);
    /// Before every row height is reset (setRowCount).
    void saveAllRowHeights();
    /// Before the width of the column is set.
    void saveColumnWidth();

    void restore();

private:
    bool existedRow(int row) const { return row >= 0 && row < rows_; }
    bool columnExisted() const { return column_ >= 0 && column_ < columns_; }
    bool heightSaved(int row) const {
        return static_cast<std::size_t>(row) < heightSaved_.size() &&
               heightSaved_[static_cast<std::size_t>(row)];
    }

    grid::MergeGrid& grid_;
    int column_;
    int rows_;
    int columns_;
    std::vector<bool> textSaved_;
    std::vector<bool> heightSaved_;
    std::vector<std::pair<int, std::string>> texts_;
    std::vector<std::pair<int, int>> heights_;
    std::optional<int> width_;
};

} // namespace vostrel::merge
