#pragma once

class QString;

namespace vostrel::merge {

struct Workbench;

/// 选择文件按钮: asks for a workbook with 通用对话框1 and makes it the source
/// workbook in Excel程序1 (shown from then on): sourcePath and 文件名编辑框 take
/// the chosen path and its file name, the previous source workbook is closed,
/// and 表组合框 lists the new workbook's sheets in order, item 0 selected.
/// Cancel changes nothing. The reading is a long command with progress; its
/// Cancel changes nothing either (the earlier workbook stays open, its sheet list
/// usable). A workbook that cannot be opened is reported with a
/// notice naming the file and the reason, and leaves the sheet list empty.
/// The merge table is not touched.
void chooseSourceWorkbook(Workbench& workbench);

/// The steps of chooseSourceWorkbook after its dialog, for `path` chosen another
/// way (a file dropped on the window, or named on the command line): 通用对话框1
/// remembers it as if confirmed.
void openSourceWorkbook(Workbench& workbench, const QString& path);

} // namespace vostrel::merge
