#pragma once

#include "excel/engine/Workbook.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vostrel::engine::xml2003 {

/// Reads an XML Spreadsheet 2003 document (root Workbook in the
/// urn:schemas-microsoft-com:office:spreadsheet namespace): one sheet per
/// Worksheet with its ss:Name; Row and Cell placed by ss:Index or after the
/// previous one, ss:MergeAcross and ss:MergeDown taking their positions (value
/// at the top-left); Data typed String, Number, DateTime, Boolean or Error and
/// read like the other formats' cells (a Number styled as a date or currency
/// reads as one); rich-text ss:Data gives its plain text; comments are left out.
/// The bytes are decoded like other text files (BOM, UTF-16, the declared
/// encoding, UTF-8, GB18030) and parsed with expat; a DOCTYPE (so any entity
/// declaration) is refused. Throws EngineError: NotSpreadsheet, Corrupt,
/// TooLarge, RowLimit, ColumnLimit, TextTooLong.
/// The table's recogniser: an XML document whose root element is Workbook.
bool isXml2003(std::span<const std::uint8_t> head);

std::unique_ptr<Workbook> readXml2003(std::span<const std::uint8_t> content,
                                      const std::string& name);

} // namespace vostrel::engine::xml2003
