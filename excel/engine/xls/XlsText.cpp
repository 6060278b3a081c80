/*
 * Converts byte strings from BIFF files to UTF-8 using a Windows code page number. setCodePage
 * closes any open converter and picks the page. append copies the leading ASCII run as is and
 * hands the rest to an iconv converter, which it opens on first need and keeps until the page
 * changes. Pages 1200 and 21010 bypass iconv and are read as 16-bit units.
 */
#include "excel/engine/xls/XlsText.h"

#include "excel/engine/Unicode.h"
#include "excel/engine/xls/Biff.h"

#include <cerrno>
#include <iconv.h>

namespace vostrel::engine::xls {

namespace {

// The mark appended for each byte that cannot be converted.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The iconv name of a Windows code page number as CODEPAGE records give it.
const char* iconvName(unsigned codePage) {
    // Unknown numbers give nullptr, which setCodePage treats as unsupported.
    switch (codePage) {
    case 367:
    case 1252:
    case 32769: // Excel's own number for 1252
        return "CP1252";
    case 437:
        return "CP437";
    case 737:
        return "CP737";
    case 775:
        return "CP775";
    case 850:
        return "CP850";
    case 852:
        return "CP852";
    case 855:
        return "CP855";
    case 857:
        return "CP857";
    case 860:
        return "CP860";
    case 861:
        return "CP861";
    case 862:
        return "CP862";
    case 863:
        return "CP863";
    case 864:
        return "CP864";
    case 865:
        return "CP865";
    case 866:
        return "CP866";
    case 874:
        return "CP874";
    case 932:
        return "SHIFT_JIS";
    case 936:
        return "CP936";
    case 949:
        return "UHC";
    case 950:
        return "CP950";
    case 1250:
        return "CP1250";
    case 1251:
        return "CP1251";
    case 1253:
        return "CP1253";
    case 1254:
        return "CP1254";
    case 1255:
        return "CP1255";
    case 1256:
        return "CP1256";
    case 1257:
        return "CP1257";
    case 1258:
        return "CP1258";
    case 10000:
    case 32768: // Excel's own number for Mac Roman
        return "MACINTOSH";
    case 10007:
        return "MAC-CYRILLIC";
    default:
        return nullptr;
    }
}

} // namespace

CodePageDecoder::CodePageDecoder(unsigned codePage) {
    setCodePage(codePage);
}

CodePageDecoder::~CodePageDecoder() {
    close();
}

// opened_ skips a converter never opened; the -1 test skips a failed iconv_open, whose handle must
// not be closed.
void CodePageDecoder::close() {
    if (opened_ && converter_ != reinterpret_cast<void*>(-1))
        iconv_close(static_cast<iconv_t>(converter_));
    converter_ = nullptr;
    opened_ = false;
}

void CodePageDecoder::setCodePage(unsigned codePage) {
    close();
    // 1200 is UTF-16, which a BIFF5 file cannot really hold in byte strings;
    // 21010 is an old mislabelling of the same. Both read as UTF-16LE bytes.
    utf16_ = codePage == 1200 || codePage == 21010;
    // Example: 1201 has no iconv name and is not UTF-16, so codePage_ becomes 1252; close has just
    // run, so the next non-ASCII text opens a new converter.
    codePage_ = iconvName(codePage) || utf16_ ? codePage : 1252;
}

void CodePageDecoder::append(std::string& out, std::span<const std::uint8_t> bytes) {
    if (utf16_) {
        std::u16string units;
        units.reserve(bytes.size() / 2);
        // Stops at the last whole pair, so an odd trailing byte is dropped.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(u16At(bytes.data() + i)));
        appendUtf16(out, units);
        return;
    }
    // Pure-ASCII input returns before any converter is opened; "Ab\xE9" copies "Ab" and converts
    // only the last byte.
    std::size_t plain = 0;
    while (plain < bytes.size() && bytes[plain] < 0x80)
        ++plain;
    out.append(reinterpret_cast<const char*>(bytes.data()), plain);
    if (plain == bytes.size())
        return;
    if (!opened_) {
        opened_ = true;
        converter_ = reinterpret_cast<void*>(iconv_open("UTF-8", iconvName(codePage_)));
    }
    auto rest = bytes.subspan(plain);
    // With no converter, every non-ASCII byte becomes one replacement mark.
    if (converter_ == reinterpret_cast<void*>(-1)) {
        // No converter on this system: keep ASCII, mark everything else.
        for (std::uint8_t b : rest) {
            if (b < 0x80)
                out.push_back(static_cast<char>(b));
            else
                out += kReplacement;
        }
        return;
    }
    const auto cd = static_cast<iconv_t>(converter_);
    // Clears shift state left by an earlier call.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(rest.data()));
    std::size_t inLeft = rest.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r != static_cast<std::size_t>(-1))
            break;
        // E2BIG only means the buffer filled; the loop continues with an empty buffer.
        if (errno == E2BIG)
            continue;
        // An invalid or incomplete sequence: one replacement character for its first byte.
        out += kReplacement;
        ++in;
        --inLeft;
        // Skipping one byte and resetting lets conversion resume, so each bad byte costs one mark.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

} // namespace vostrel::engine::xls
