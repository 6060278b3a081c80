#pragma once

namespace vostrel::app {
struct Workbench;
}

namespace vostrel::merge {

/// 插入列按钮: inserts the source column named in 插入列编辑框 as table column
/// nextColumn, plainly or aligned on the selected key column. Every refusal is
/// a notice and leaves the table, nextColumn and the key list unchanged.
void insertColumn(app::Workbench& workbench);

} // namespace vostrel::merge
