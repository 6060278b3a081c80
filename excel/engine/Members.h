#pragma once

#include <string_view>

// The member names of the spreadsheet automation objects, declared once: the
// engine's objects dispatch on them and the workbook layer calls through them,
// so a misspelt name fails to compile instead of failing at run time.
namespace vostrel::automation::member {

// Application
inline constexpr std::string_view Visible = "Visible";
inline constexpr std::string_view Workbooks = "Workbooks";
inline constexpr std::string_view Quit = "Quit";

// Workbooks and Sheets collections
inline constexpr std::string_view Count = "Count";
inline constexpr std::string_view Add = "Add";
inline constexpr std::string_view Open = "Open";
inline constexpr std::string_view Close = "Close";
inline constexpr std::string_view Item = "Item";

// Workbook and Worksheet
inline constexpr std::string_view Sheets = "Sheets";
inline constexpr std::string_view Worksheets = "Worksheets";
inline constexpr std::string_view Name = "Name";
inline constexpr std::string_view SaveAs = "SaveAs";
inline constexpr std::string_view UsedRange = "UsedRange";
inline constexpr std::string_view Range = "Range";

// Range
inline constexpr std::string_view Value = "Value";
inline constexpr std::string_view Value2 = "Value2";
inline constexpr std::string_view Row = "Row";
inline constexpr std::string_view Column = "Column";
inline constexpr std::string_view Rows = "Rows";
inline constexpr std::string_view Columns = "Columns";
inline constexpr std::string_view NumberFormat = "NumberFormat";
inline constexpr std::string_view NumberFormatLocal = "NumberFormatLocal";
inline constexpr std::string_view Address = "Address";

// The progress object SaveAs accepts as its second argument
inline constexpr std::string_view Step = "Step";

} // namespace vostrel::automation::member
