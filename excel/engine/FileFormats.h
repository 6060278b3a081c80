#pragma once

#include "excel/engine/EngineError.h"
#include "excel/engine/FileBytes.h"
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

/// Called by a writer every few thousand cells with the cells written so far and
/// the total; returning false cancels the save (EngineError Cancelled).
using SaveProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

/// The grid a format holds.
struct FormatLimits {
    std::uint32_t maxRows;
    std::uint32_t maxColumns;
};

/// How many bytes from the start of a file the recognisers see, at most. A file
/// no recogniser claims is refused without reading the rest of it.
inline constexpr std::size_t kRecognitionBytes = 512;

/// One file format the engine knows. Every field but `name` may be empty:
/// - `recognise` looks at the first bytes only (at most kRecognitionBytes, fewer
///   for a shorter file); a format that lives inside a zip package has none and
///   is found by `packageMimeType` or `packagePart` instead;
/// - `read` gets the whole file and the path (for messages, and for a format
///   whose one sheet is named after the file); it throws EngineError;
/// - `readTaking`, when set, is what opening a file calls instead of `read`:
///   it owns the file's bytes and frees them as soon as it no longer needs
///   them, so they are not held beside the workbook being built;
/// - `readFrom`, when set, is called instead of both: it reads the file as
///   it goes (see FileBytes);
/// - `write` writes `file` from scratch for a save to `name`; the save has
///   checked `limits` before;
/// - a format with no reader is refused with `refusal` and `refusalReason`.
struct FileFormat {
    std::string_view name; // as messages name it: ".xls"
    /// Lower-case name endings with their dot; a save appends the first.
    std::span<const std::string_view> extensions = {};
    FormatLimits limits = {};
    bool (*recognise)(std::span<const std::uint8_t> head) = nullptr;
    std::string_view packageMimeType = {}; // prefix of the "mimetype" part of a zip package
    std::string_view packagePart = {};     // a part only this format's zip packages hold
    std::unique_ptr<Workbook> (*read)(std::span<const std::uint8_t> content,
                                      const std::string& path) = nullptr;
    std::unique_ptr<Workbook> (*readTaking)(std::vector<std::uint8_t> content,
                                            const std::string& path) = nullptr;
    std::unique_ptr<Workbook> (*readFrom)(FileBytes& file, const std::string& path) = nullptr;
    void (*write)(const Workbook& workbook, const std::string& file, const std::string& name,
                  const SaveProgress& progress) = nullptr;
    EngineErrc refusal = EngineErrc::NotSpreadsheet;
    std::string_view refusalReason = {};
};

/// Every format, in the order they are tried: the first recogniser that claims
/// a file's first bytes picks its format, so a catch-all comes last.
std::span<const FileFormat> fileFormats();

/// The format whose recogniser first claims `head`, or nullptr.
const FileFormat* recogniseFormat(std::span<const std::uint8_t> head);

/// The format of the zip package whose "mimetype" part reads `mimeType` (empty
/// when it has none) and that holds the parts `hasPart` confirms, among the
/// formats found inside zip packages; nullptr when none matches.
const FileFormat* packageFormat(std::string_view mimeType,
                                const std::function<bool(std::string_view part)>& hasPart);

/// The format a save to `path` writes: the writable format whose extension ends
/// the name (any case), else the first writable format (.xls).
const FileFormat& saveFormatFor(std::string_view path);

/// Another writable format holding `rows` × `columns` where `format` does not,
/// to suggest in a refusal; nullptr when there is none.
const FileFormat* roomierSaveFormat(const FileFormat& format, std::uint64_t rows,
                                    std::uint64_t columns);

} // namespace vostrel::engine
