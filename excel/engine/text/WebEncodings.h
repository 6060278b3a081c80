#pragma once

#include <string_view>

namespace vostrel::engine::text {

/// What a charset label a file declares (a web page's <meta>, a web archive
/// part's Content-Type, an XML declaration) names, as browsers read labels
/// (the WHATWG Encoding Standard): blanks around it ignored, ASCII letters of
/// either case. Labels of no web encoding (EBCDIC, UTF-7, UTF-32, …) name
/// nothing, so the content is judged by itself.
enum class WebEncoding : unsigned char {
    Unknown,      // not a label of the standard
    Converted,    // decoded through iconv under `iconvName`
    Utf8,         // UTF-8, also what a UTF-16 label inside a byte-wise file means
    Replacement,  // encodings browsers refuse to decode (ISO-2022-KR, HZ, …)
    XUserDefined, // bytes 0x80–0xFF as U+F780–U+F7FF
};

struct WebEncodingLabel {
    WebEncoding encoding = WebEncoding::Unknown;
    const char* iconvName = nullptr; // for Converted: the name iconv knows it by
};

/// The encoding `label` names.
WebEncodingLabel webEncodingOfLabel(std::string_view label);

} // namespace vostrel::engine::text
