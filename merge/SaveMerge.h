#pragma once

namespace vostrel::merge {

struct Workbench;

/// 保存合并按钮: writes the whole merge table as text cells into a new workbook
/// and saves it under the path chosen in 通用对话框2. The table and the rest of
/// the workbench are not changed.
void saveMergedWorkbook(Workbench& workbench);

} // namespace vostrel::merge
