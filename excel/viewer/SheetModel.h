#pragma once

#include "excel/engine/Workbook.h"

#include <QAbstractTableModel>
#include <QColor>

#include <memory>

namespace vostrel::excel {

/// A read-only table over one worksheet of an engine workbook, read in place:
/// rows and columns run from A1 to the last row and column of the used range,
/// each item shows engine::cellText of its cell, the headers show column letters
/// (A … Z, AA, …) and row numbers. The workbook is kept alive by the model.
class SheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    SheetModel(std::shared_ptr<const engine::Workbook> workbook, const engine::Sheet& sheet,
               QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    /// "A" for 1, "Z" for 26, "AA" for 27; the empty text for 0.
    static QString columnName(std::uint32_t column);

    /// Marks a column (0-based, −1 for none) and a run of rows (0-based, both
    /// ends included; −1 for none): their cells get a background (Qt::BackgroundRole),
    /// the column's cells within the rows (all of them without rows) the
    /// stronger kPicked, the rest of the rows kPickedRows; the column's heading is bold.
    void setHighlight(int column, int firstRow, int lastRow);
    int highlightedColumn() const { return column_; }

    static constexpr QRgb kPicked = 0xffcfe3ff;
    static constexpr QRgb kPickedRows = 0xffeef4ff;

private:
    bool inPickedRows(int row) const {
        return firstRow_ >= 0 && row >= firstRow_ && row <= lastRow_;
    }

    std::shared_ptr<const engine::Workbook> workbook_;
    const engine::Sheet& sheet_;
    int rows_;
    int columns_;
    int column_ = -1;
    int firstRow_ = -1;
    int lastRow_ = -1;
};

} // namespace vostrel::excel
