#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vostrel::engine {

/// Everything that can go wrong when the engine opens or saves a workbook.
/// Each code has one Chinese message in engineErrorMessage(); EngineError adds
/// the details (file, sheet, cell, limit) that make the message useful.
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
};

/// The Chinese message for a code, without details.
std::string_view engineErrorMessage(EngineErrc code);

/// An error of the engine. what() is the Chinese message followed by the detail,
/// e.g. "文件已损坏：工作表“Sheet1”的记录被截断".
class EngineError : public std::runtime_error {
public:
    EngineError(EngineErrc code, std::string detail = {});
    EngineErrc code() const noexcept { return code_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    EngineErrc code_;
    std::string detail_;
};

} // namespace vostrel::engine
