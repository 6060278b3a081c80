#pragma once

namespace vostrel::merge {

struct Workbench;
class KeyMatcher;

/// 插入列按钮: inserts the source column named in 插入列编辑框, from the sheet
/// selected in 表组合框, as table column nextColumn: top to bottom, over the row
/// range of 行选择框, under the title of 列标题编辑框, or aligned on the key column
/// selected in 关联列组合框. Every refusal, and Cancel in the progress window,
/// leaves the table, nextColumn, the key list and the undo history as they were.
void insertColumn(Workbench& workbench);

/// The same command with the key-aligned insertion matching keys through
/// `matcher` (insertColumn(workbench) uses an IndexedKeyMatcher).
void insertColumn(Workbench& workbench, KeyMatcher& matcher);

} // namespace vostrel::merge
