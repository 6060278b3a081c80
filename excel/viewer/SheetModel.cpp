/*
 * Presents one engine Sheet as a read-only Qt table. Its size is taken from the used range once at
 * construction, cells are read on demand and turned into text by cellText, and the shared workbook
 * pointer keeps the workbook alive while the model exists. A highlight of one column and a range
 * of rows, set through setHighlight, colours cell backgrounds and bolds header labels, and
 * setHighlight signals views to fetch those roles again.
 */
#include "excel/viewer/SheetModel.h"

#include "excel/engine/CellAddress.h"
#include "excel/engine/CellText.h"

#include <QFont>

#include <algorithm>

namespace vostrel::excel {

SheetModel::SheetModel(std::shared_ptr<const engine::Workbook> workbook, const engine::Sheet& sheet,
                       QObject* parent)
    : QAbstractTableModel(parent), workbook_(std::move(workbook)), sheet_(sheet) {
    // The used range is read once; the counts stay within the engine's limits
    // (1,048,576 × 16,384), so they fit an int.
    const engine::CellBounds bounds = sheet_.usedRange();
    // Model row r shows sheet row r + 1, so lastRow serves directly as the count; a used range
    // ending at row 10 gives model rows 0 to 9.
    rows_ = static_cast<int>(std::min(bounds.lastRow, engine::kMaxRows));
    columns_ = static_cast<int>(std::min(bounds.lastColumn, engine::kMaxColumns));
}

int SheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int SheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
    // Indexes from another model, or beyond the size fixed at construction, give an empty value.
    if (!index.isValid() || index.model() != this || index.row() >= rows_ ||
        index.column() >= columns_)
        return {};
    if (role == Qt::BackgroundRole) {
        const bool rows = inPickedRows(index.row());
        // The picked column is tinted kPicked within the picked rows, or along its whole length
        // when no rows are picked; other cells in picked rows get kPickedRows.
        if (index.column() == column_ && (rows || firstRow_ < 0))
            return QColor::fromRgba(kPicked);
        return rows ? QVariant(QColor::fromRgba(kPickedRows)) : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole)
        return {};
    // Engine addresses are 1-based, hence the +1 on both axes.
    const engine::CellValue value = sheet_.cell(static_cast<std::uint32_t>(index.row()) + 1,
                                                static_cast<std::uint32_t>(index.column()) + 1);
    if (role == Qt::TextAlignmentRole) {
        // Numbers line up on the right, as a spreadsheet shows them.
        const bool right = value.kind == engine::CellKind::Number ||
                           value.kind == engine::CellKind::Boolean ||
                           value.kind == engine::CellKind::Error;
        return QVariant::fromValue(Qt::Alignment(right ? Qt::AlignRight | Qt::AlignVCenter
                                                       : Qt::AlignLeft | Qt::AlignVCenter));
    }
    return QString::fromStdString(engine::cellText(*workbook_, value));
}

Qt::ItemFlags SheetModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // There is no ItemIsEditable flag, so views never open an editor.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The picked column's header and the headers of picked rows are bold; a column_ of -1 matches
    // no section.
    if (role == Qt::FontRole && section >= 0 &&
        (orientation == Qt::Horizontal ? section == column_ : inPickedRows(section))) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Horizontal)
        return section < columns_ ? columnName(static_cast<std::uint32_t>(section) + 1)
                                  : QVariant();
    return section < rows_ ? QString::number(section + 1) : QVariant();
}

void SheetModel::setHighlight(int column, int firstRow, int lastRow) {
    // An inverted or negative row range becomes -1, -1, meaning no rows are picked, so
    // setHighlight(3, 5, 2) picks column 3 alone.
    if (firstRow > lastRow || firstRow < 0)
        firstRow = lastRow = -1;
    // An unchanged highlight returns without signals; the comparison uses the row range after it
    // is normalised.
    if (column == column_ && firstRow == firstRow_ && lastRow == lastRow_)
        return;
    // A column outside the model is stored as -1, so no cell or header shows it.
    column_ = column < 0 || column >= columns_ ? -1 : column;
    firstRow_ = firstRow;
    lastRow_ = lastRow;
    // Only the cells on screen are asked again, however large the sheet.
    if (rows_ > 0 && columns_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::BackgroundRole});
    // The max with 0 keeps the emitted range valid for an empty model.
    emit headerDataChanged(Qt::Horizontal, 0, std::max(columns_ - 1, 0));
    emit headerDataChanged(Qt::Vertical, 0, std::max(rows_ - 1, 0));
}

QString SheetModel::columnName(std::uint32_t column) {
    return QString::fromStdString(engine::columnName(column));
}

} // namespace vostrel::excel
