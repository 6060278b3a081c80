/*
 * Handlers for the delete-row, delete-column and clear buttons. Each one takes an undo record from
 * TableHistory before touching the grid, so the record's before snapshot sees the unchanged table.
 * The handler hands the record to workbench.history only after the grid change is done.
 */
#include "merge/TableEditing.h"

#include "grid/MergeGrid.h"
#include "merge/Workbench.h"

#include <QCheckBox>
#include <QComboBox>

namespace vostrel::merge {

namespace {

const QString kCaption = QStringLiteral("提示");

} // namespace

void deleteCurrentRow(Workbench& workbench) {
    const Controls& c = workbench.controls;
    if (c.高级表格1->cursorRow() == -1) {
        c.dialogs->notice(kCaption, QStringLiteral("请选择要删除的一行"));
        return;
    }
    if (!c.dialogs->question(kCaption, QStringLiteral("是否要删除当前行？")))
        return;
    const int row = c.高级表格1->cursorRow();
    std::unique_ptr<TableChange> change = beforeRowDeletion(workbench, row);
    // The record is kept only when the grid reports the row deleted; otherwise it is dropped and
    // there is nothing to undo.
    if (c.高级表格1->deleteRow(row))
        workbench.history.record(std::move(change), workbench);
}

void deleteCurrentColumn(Workbench& workbench) {
    const Controls& c = workbench.controls;
    if (c.高级表格1->cursorColumn() == -1) {
        c.dialogs->notice(kCaption, QStringLiteral("请选择要删除的一列"));
        return;
    }
    if (!c.dialogs->question(kCaption, QStringLiteral("是否要删除当前列？")))
        return;
    const int column = c.高级表格1->cursorColumn();
    std::unique_ptr<TableChange> change = beforeColumnDeletion(workbench, column);
    c.高级表格1->deleteColumn(column);
    // The key list holds the titles of grid columns 0 … nextColumn − 2, so it is rebuilt after the
    // decrement; for example, nextColumn 4 becomes 3 and the list covers columns 0 and 1.
    workbench.state.nextColumn -= 1;
    if (c.关联列选择框->isChecked()) {
        c.关联列组合框->clear();
        for (int k = 0; k <= workbench.state.nextColumn - 2; ++k)
            c.关联列组合框->addItem(QString::fromStdString(c.高级表格1->cellText(0, k)));
        if (c.关联列组合框->count() > 0)
            c.关联列组合框->setCurrentIndex(0);
    }
    workbench.history.record(std::move(change), workbench);
}

void clearData(Workbench& workbench) {
    const Controls& c = workbench.controls;
    // The table is taken aside for undo, leaving its shape with empty cells; a
    // table cleared already changes nothing, and leaves no step to undo.
    std::unique_ptr<TableChange> change;
    // With a table that is already cleared, change stays null and no history step is recorded,
    // although the grid and the state are reset just the same.
    if (!isClearedTable(workbench))
        change = beforeClearing(workbench);
    c.高级表格1->resetGrid();
    resetMergeTable(workbench);
    c.关联列选择框->setChecked(false);
    c.关联列组合框->clear();
    if (change)
        workbench.history.record(std::move(change), workbench);
}

} // namespace vostrel::merge
