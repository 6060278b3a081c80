#pragma once

#include "excel/engine/EngineError.h"
#include "excel/engine/FileBytes.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/Workbook.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::engine {

namespace package {
class Package;
}

/// Called by a writer every few thousand cells with the cells written so far and
/// the total; returning false cancels the save (EngineError Cancelled).
using SaveProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

/// The grid a format holds, and its longest cell text in UTF-16 units.
struct FormatLimits {
    std::uint32_t maxRows;
    std::uint32_t maxColumns;
    std::size_t maxTextUnits = kMaxTextUnits;
};

/// How many bytes from the start of a file the recognisers see, at most. A file
/// no recogniser claims is refused without reading the rest of it.
inline constexpr std::size_t kRecognitionBytes = 512;

/// One file format the engine knows. Every field but `name` may be empty:
/// - `recognise` looks at the first bytes only (at most kRecognitionBytes, fewer
///   for a shorter file); a format that lives inside a zip package has none and
///   is found by `packageMimeType` or `packageParts` instead (packageFormat);
/// - `read` gets the whole file and the path (for messages, and for a format
///   whose one sheet is named after the file); it throws EngineError;
/// - `readTaking`, when set, is what opening a file calls instead of `read`:
///   it owns the file's bytes and frees them as soon as it no longer needs
///   them, so they are not held beside the workbook being built;
/// - `readFrom`, when set, is called instead of both: it reads the file as
///   it goes (see FileBytes);
/// - `readPackage` reads a zip package that packageFormat gave to the format;
///   `fileBytes` is the size of the whole file;
/// - `write` writes `file` from scratch for a save to `name`; the save has
///   checked `limits` before;
/// - `openEntry` and `saveEntry` are the visible texts of the file dialogs'
///   entries that list the format's files (rows sharing an entry are listed
///   together); a format without one is only reached through another entry;
/// - a format with no reader is refused with `refusal` and `refusalReason`.
struct FileFormat {
    std::string_view name; // as messages name it: ".xls"
    /// Lower-case name endings with their dot; a save appends the first.
    std::span<const std::string_view> extensions = {};
    FormatLimits limits = {};
    bool (*recognise)(std::span<const std::uint8_t> head) = nullptr;
    std::string_view packageMimeType = {}; // prefix of the "mimetype" part of a zip package
    /// Parts of which any one, in a package without a "mimetype" part, makes
    /// the package this format's (tried in the order of the table).
    std::span<const std::string_view> packageParts = {};
    std::unique_ptr<Workbook> (*read)(std::span<const std::uint8_t> content,
                                      const std::string& path) = nullptr;
    std::unique_ptr<Workbook> (*readTaking)(std::vector<std::uint8_t> content,
                                            const std::string& path) = nullptr;
    std::unique_ptr<Workbook> (*readFrom)(FileBytes& file, const std::string& path) = nullptr;
    std::unique_ptr<Workbook> (*readPackage)(package::Package& package,
                                             std::uint64_t fileBytes) = nullptr;
    void (*write)(const Workbook& workbook, const std::string& file, const std::string& name,
                  const SaveProgress& progress) = nullptr;
    std::string_view openEntry = {};
    std::string_view saveEntry = {};
    EngineErrc refusal = EngineErrc::NotSpreadsheet;
    std::string_view refusalReason = {};
};

/// Every format, in the order they are tried: the first recogniser that claims
/// a file's first bytes picks its format, so a catch-all comes last.
std::span<const FileFormat> fileFormats();

/// The format whose recogniser first claims `head`, or nullptr. A zip package
/// is claimed by none: its format is told by its content (packageFormat).
const FileFormat* recogniseFormat(std::span<const std::uint8_t> head);

/// The format of a zip package: by its "mimetype" part when it has one (an
/// OpenDocument package), else by the first row of the table one of whose
/// `packageParts` it holds ("[Content_Types].xml" for Office Open XML);
/// nullptr when none claims it. Throws EngineError when the package cannot
/// be read.
const FileFormat* packageFormat(package::Package& package);

/// One entry of a file dialog: its visible text, the patterns of the files it
/// lists ("*.ods *.fods"), and the suffix a save gives a name typed without
/// one ("ods"; empty for an open dialog).
struct DialogEntry {
    std::string text;
    std::string patterns;
    std::string suffix;
};

/// The open dialog's entries of the formats that have one, in the order of the
/// table, each listing the extensions of every row that shares it.
std::vector<DialogEntry> openDialogEntries();

/// The save dialog's entries of the writable formats after the first (whose
/// entry the dialog gives itself), each listing its first extension.
std::vector<DialogEntry> saveDialogEntries();

/// The format a save to `path` writes: the writable format whose first
/// extension ends the name (any case), else the first writable format (.xls).
const FileFormat& saveFormatFor(std::string_view path);

/// Another writable format holding `rows` × `columns` where `format` does not,
/// to suggest in a refusal; nullptr when there is none.
const FileFormat* roomierSaveFormat(const FileFormat& format, std::uint64_t rows,
                                    std::uint64_t columns);

} // namespace vostrel::engine
