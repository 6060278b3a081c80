/*
 * Three handlers on the shared Workbench: one returns the merge grid and nextColumn to their start
 * state, one rebuilds the key-column list from the grid's title row, and one switches the
 * row-range edit boxes.
 */
#include "merge/Workbench.h"

#include "grid/MergeGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace vostrel::merge {

void resetMergeTable(Workbench& workbench) {
    grid::MergeGrid& table = *workbench.controls.高级表格1;
    table.setRowCount(1);
    table.setColCount(1);
    workbench.state.nextColumn = 1;
    table.setColumnWidth(0, 1);
    table.setRowHeight(0, 1);
}

void refreshKeyColumnList(Workbench& workbench) {
    const Controls& c = workbench.controls;
    if (!c.关联列选择框->isChecked()) {
        c.关联列组合框->setEnabled(false);
        c.关联列组合框->clear();
        return;
    }
    c.关联列组合框->setEnabled(true);
    c.关联列组合框->clear();
    // The titles come from columns 0 to nextColumn − 2. With nextColumn 4 these are columns 0, 1
    // and 2. At nextColumn 1 the loop is skipped and the list stays empty with nothing selected.
    for (int k = 0; k <= workbench.state.nextColumn - 2; ++k)
        c.关联列组合框->addItem(QString::fromStdString(c.高级表格1->cellText(0, k)));
    if (c.关联列组合框->count() > 0)
        c.关联列组合框->setCurrentIndex(0);
}

void switchRowRange(Workbench& workbench) {
    const Controls& c = workbench.controls;
    const bool on = c.行选择框->isChecked();
    c.开始行编辑框->setEnabled(on);
    c.结束行编辑框->setEnabled(on);
    if (!on) {
        c.开始行编辑框->clear();
        c.结束行编辑框->clear();
    }
}

} // namespace vostrel::merge
