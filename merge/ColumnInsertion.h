#pragma once

#include "merge/InsertionRequest.h"
#include "merge/UserDialogs.h"

#include <vector>

namespace vostrel::merge {

struct Workbench;
class KeyMatcher;
struct AlignmentReport;

/// 插入列按钮: the request the form gives (requestFromForm, with its rules and
/// notices), carried out by insertColumns.
void insertColumn(Workbench& workbench);

/// The same command with the key-aligned insertion matching keys through
/// `matcher` (insertColumn(workbench) uses an IndexedKeyMatcher).
void insertColumn(Workbench& workbench, KeyMatcher& matcher);

/// The insertion command: carries out `requests` in order as ONE table
/// command, each request filling table column nextColumn (top to bottom, or
/// aligned on its key column) exactly as that one insertion would. One progress
/// window with Cancel, one undo step, one completion notice "插入列完成" (for
/// key-aligned requests its details hold one alignment report per column), the
/// key list refreshed once at the end. Reads no control of the form.
///
/// Refused before anything changes, with a notice: a sheet that cannot be
/// measured (a chart sheet), a plain insertion of more rows than a saved table
/// can hold, more columns than a saved table can hold. Cancel, and a key search
/// that finds no key column, leave the table, nextColumn, the key list and the
/// undo history as they were before the first request. Nothing happens for no
/// requests.
void insertColumns(Workbench& workbench, const std::vector<InsertionRequest>& requests);

/// The same command matching keys through `matcher`.
void insertColumns(Workbench& workbench, const std::vector<InsertionRequest>& requests,
                   KeyMatcher& matcher);

/// Whether the last table command was a key-aligned insertion of one column
/// that realignLast can do again.
bool canRealign(const Workbench& workbench);

/// 按相似键重新对齐: the last key-aligned insertion done again in its place,
/// its request with `readings` added: its column is emptied and filled anew,
/// matching exactly first and then under the readings (LooseKeyIndex). One
/// table command (one undo step back to the exact insertion's result), its
/// own progress and completion notice with the new report. False, changing
/// nothing, when !canRealign or no reading is given.
bool realignLast(Workbench& workbench, KeyReadings readings);

/// The completion notice's offer: the readings under which `report` found
/// look-alikes, each labelled with its count and up to three examples.
std::vector<UserDialogs::ReadingChoice> realignChoices(const AlignmentReport& report);

/// 插入所选列 in the viewer: the columns of `selection`, left to right, as one
/// insertion command (requestsFromSelection, then insertColumns). Refused with
/// a notice when no workbook is chosen or no column is selected.
void insertSelectedColumns(Workbench& workbench, const ColumnSelection& selection);

} // namespace vostrel::merge
