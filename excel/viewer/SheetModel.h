#pragma once

#include "excel/engine/Workbook.h"

#include <QAbstractTableModel>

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

private:
    std::shared_ptr<const engine::Workbook> workbook_;
    const engine::Sheet& sheet_;
    int rows_;
    int columns_;
};

} // namespace vostrel::excel
