#pragma once

namespace vostrel::merge {

struct Workbench;

/// 删除行按钮: after the question "是否要删除当前行？" is answered OK, deletes the
/// grid row holding the cursor. Without a cursor cell only a notice is shown.
/// nextColumn and the key-column list are not changed.
void deleteCurrentRow(Workbench& workbench);

/// 删除列按钮: after the question "是否要删除当前列？" is answered OK, deletes the
/// grid column holding the cursor and lowers nextColumn by one; while
/// 关联列选择框 is checked the key-column list is rebuilt (its enabled state
/// kept). Without a cursor cell only a notice is shown.
void deleteCurrentColumn(Workbench& workbench);

/// 清空数据按钮: empties the grid, brings the merge table back to its start state,
/// unchecks 关联列选择框 without counting as a click and empties the key-column
/// list, keeping its enabled state. Asks nothing.
void clearData(Workbench& workbench);

} // namespace vostrel::merge
