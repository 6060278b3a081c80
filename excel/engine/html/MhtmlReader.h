#pragma once

#include "excel/engine/Workbook.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vostrel::engine::html {

/// Reads a web archive (MHTML, "single file web page"): a MIME message whose
/// text/html parts, decoded from quoted-printable or base64 and from their
/// charset (the part's header, else the page's <meta>, else UTF-8 or GB18030),
/// are read as web pages, their table rows one after another in one sheet named
/// after the file. Throws EngineError: Corrupt (a part whose transfer encoding
/// does not decode, a message without a web page), and whatever readHtml throws.
/// The table's recogniser: a MIME header block (MIME-Version among its headers).
bool isWebArchive(std::span<const std::uint8_t> head);

std::unique_ptr<Workbook> readMhtml(std::span<const std::uint8_t> content, const std::string& name);

} // namespace vostrel::engine::html
