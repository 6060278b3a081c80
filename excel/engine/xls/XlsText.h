#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vostrel::engine::xls {

/// Converts the byte strings of BIFF2-5 files from the code page the file's
/// CODEPAGE record names (Windows code page numbers: 936, 1252, 10000 for Mac
/// Roman, 32769 for 1252, ...) to UTF-8. Bytes the code page does not define
/// become U+FFFD. Not copyable; one per workbook being read.
class CodePageDecoder {
public:
    /// Without a CODEPAGE record: GBK, the code page of the systems this tool serves.
    static constexpr unsigned kDefaultCodePage = 936;

    explicit CodePageDecoder(unsigned codePage = kDefaultCodePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    /// Switches to another code page (an unknown number falls back to 1252).
    void setCodePage(unsigned codePage);
    void append(std::string& out, std::span<const std::uint8_t> bytes);

private:
    void close();
    void* converter_ = nullptr; // iconv_t, opened lazily for the first non-ASCII text
    unsigned codePage_ = kDefaultCodePage;
    bool utf16_ = false;
    bool opened_ = false;
};

} // namespace vostrel::engine::xls
