#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vostrel::engine {

/// Everything that can go wrong when the engine opens or saves a workbook.
/// Each code has one Chinese message in engineErrorMessage(); EngineError adds
/// the place (file, sheet, cell) and the detail that make the message useful.
enum class EngineErrc {
    FileNotFound,      // no such file
    NotReadable,       // exists but cannot be read (permission, I/O error)
    IsDirectory,       // a folder was given where a file was expected
    NotSpreadsheet,    // neither .xls nor .xlsx content (HTML, CSV, random bytes, ...)
    UnsupportedFormat, // a spreadsheet format the engine does not open (.xlsb, .ods, BIFF2-4 parts)
    Encrypted,         // password-protected workbook
    Corrupt,           // damaged container, record, XML or checksum
    TooLarge,          // declared or inflated sizes beyond what the engine accepts
    FolderMissing,     // target folder of a save does not exist
    PermissionDenied,  // target folder or file cannot be written
    DiskFull,          // no space left while saving
    NameTooLong,       // path or file name too long for the file system
    RowLimit,          // a cell beyond the last row of the format
    ColumnLimit,       // a cell beyond the last column of the format
    TextTooLong,       // a text over 32,767 characters
    InvalidText,       // a text that is not valid UTF-8
    WriteFailed,       // any other failure while writing
    Cancelled,         // the user cancelled a save
    InvalidSheetName,  // a sheet name the format cannot store (empty, too long, forbidden
                       // characters)
    Count_             // the number of codes; not an error
};

inline constexpr std::size_t kEngineErrcCount = static_cast<std::size_t>(EngineErrc::Count_);

/// The Chinese message for a code, without place or detail.
std::string_view engineErrorMessage(EngineErrc code);

/// Where an error happened; every part is optional. Rows and columns count
/// from 1; 0 means the part is not known. `folder` names a folder that refused
/// a save, in place of the file.
struct ErrorPlace {
    std::string file;
    std::string sheet;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::string folder;

    static ErrorPlace ofFile(std::string file);
    static ErrorPlace ofSheet(std::string file, std::string sheet);
    static ErrorPlace ofCell(std::string file, std::string sheet, std::uint32_t row,
                             std::uint32_t column);
    static ErrorPlace ofRow(std::uint32_t row);
    static ErrorPlace ofColumn(std::uint32_t column);
    static ErrorPlace ofFolder(std::string folder);

    bool empty() const {
        return file.empty() && sheet.empty() && row == 0 && column == 0 && folder.empty();
    }
    bool operator==(const ErrorPlace&) const = default;
};

/// The place as a message names it: "文件“a.xls”，工作表“Sheet1”，单元格B2";
/// a folder is "文件夹“/home/a”";
/// a row alone is "第5行", a column alone "第3列". Empty for an empty place.
std::string describePlace(const ErrorPlace& place);

/// The one phrasing of every engine message: the place, then the reason from
/// the table, then the detail:
/// "文件“a.xls”，工作表“Sheet1”，单元格B2：文件已损坏，记录被截断".
std::string composeErrorMessage(EngineErrc code, const ErrorPlace& place,
                                std::string_view detail = {});

/// An error of the engine: its code, its place and a detail; what() is
/// composeErrorMessage(code, place, detail).
class EngineError : public std::runtime_error {
public:
    explicit EngineError(EngineErrc code, ErrorPlace place = {}, std::string detail = {});
    EngineErrc code() const noexcept { return code_; }
    const ErrorPlace& place() const noexcept { return place_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    EngineErrc code_;
    ErrorPlace place_;
    std::string detail_;
};

} // namespace vostrel::engine
