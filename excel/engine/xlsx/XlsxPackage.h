#pragma once

// The .xlsx reader's view of the shared packaging (package/Package.h), and
// its own reading of plain decimal numbers.

#include "excel/engine/package/Package.h"

#include <optional>
#include <string_view>

namespace vostrel::engine::xlsx {

using package::attribute;
using package::kMaxCollectedText;
using package::localName;
using package::Package;
using package::parseXmlPart;
using package::quoted;
using package::stopParser;
using package::XmlHandler;

/// The value of a cell's number text when it is a plain decimal of at most
/// 15 digits (an optional minus, digits, an optional point with digits after
/// it), most of a sheet's numbers; nothing for any other form, which the
/// general conversion reads. Its digits as a whole number and the power of ten
/// are both exact doubles, so one division gives the correctly rounded value
/// the general conversion would.
std::optional<double> plainDecimal(std::string_view text);

} // namespace vostrel::engine::xlsx
