#pragma once

#include <cstddef>
#include <iconv.h>

namespace vostrel::engine::text {

/// Converts GB18030 to UTF-8 giving exactly what iconv's GB18030 converter
/// gives, faster: runs of ASCII are copied eight bytes at a time and two-byte
/// characters are looked up in a table made once from iconv itself, so the two
/// cannot disagree. Four-byte characters and bytes that are no character are
/// handed to iconv one character at a time.
class Gb18030ToUtf8 {
public:
    Gb18030ToUtf8();
    ~Gb18030ToUtf8();
    Gb18030ToUtf8(const Gb18030ToUtf8&) = delete;
    Gb18030ToUtf8& operator=(const Gb18030ToUtf8&) = delete;

    /// False when iconv has no GB18030 converter.
    bool valid() const;

    /// As iconv(3): converts from `*in` (`*inLeft` bytes) to `*out` (`*outLeft`
    /// bytes of room), moving the four on; returns 0 when all the input is
    /// converted, else (size_t)-1 with errno E2BIG (no room left), EINVAL (a
    /// character cut off by the end of the input) or EILSEQ (`*in` is at bytes
    /// that are no character).
    std::size_t convert(char** in, std::size_t* inLeft, char** out, std::size_t* outLeft);

private:
    iconv_t iconv_;
};

} // namespace vostrel::engine::text
