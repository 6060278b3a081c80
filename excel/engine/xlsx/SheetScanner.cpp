/*
 * Checks a worksheet part's XML for well-formedness while streaming it, and hands element starts,
 * element ends and decoded text to a ScanSink. scanSheetPart inflates the part in blocks, puts the
 * bytes the previous feed() left unconsumed in front of each block, and calls SheetScanner::feed
 * on the result. feed dispatches on the byte after '<' to one handler per construct. Each markup
 * handler returns nullptr when the data ends inside its construct, before it changes the stage or
 * the open-element stack or calls the sink, so the same bytes can be offered again with more bytes
 * after them. Faults are thrown as ScanError with an offset into the current feed's data.
 */
#include "excel/engine/xlsx/SheetScanner.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/ExpatSupport.h"
#include "excel/engine/ReadAhead.h"
#include "excel/engine/ReadProgress.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/xlsx/XlsxPackage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace vostrel::engine::xlsx {

namespace {

// Bit flags combined per byte in kClass, so a single table lookup answers several questions about
// one byte.
enum : std::uint8_t {
    kTextPlain = 1, // copied as is in character data
    kAttrPlain = 2, // copied as is in an attribute value
    kNameStart = 4,
    kNameChar = 8,
    kSpace = 16,
};

// Builds the byte class table at compile time. Any byte missing a plain flag makes the scanners
// leave their fast loop and handle that byte one case at a time.
constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) {
        t[c] |= kTextPlain | kAttrPlain;
    }
    // Tab and line feed pass through text unchanged but are not attribute-plain, because startTag
    // turns them into a space in attribute values. '\r' is plain in neither, so carriage returns
    // always reach the line-end normalising code.
    t['\t'] |= kTextPlain;
    t['\n'] |= kTextPlain;
    t['<'] = 0;
    t['&'] = 0;
    // ']' is kept out of kTextPlain so that content() stops at it and can check for the forbidden
    // "]]>".
    t[']'] &= static_cast<std::uint8_t>(~kTextPlain);
    t['"'] &= static_cast<std::uint8_t>(~kAttrPlain);
    t['\''] &= static_cast<std::uint8_t>(~kAttrPlain);
    for (int c = 'a'; c <= 'z'; ++c) {
        t[c] |= kNameStart | kNameChar;
        t[c - 'a' + 'A'] |= kNameStart | kNameChar;
    }
    for (int c = '0'; c <= '9'; ++c) {
        t[c] |= kNameChar;
    }
    t['_'] |= kNameStart | kNameChar;
    t[':'] |= kNameStart | kNameChar;
    t['-'] |= kNameChar;
    t['.'] |= kNameChar;
    // A byte from 0x80 up is accepted as a name byte here, and nameEnd then checks that the whole
    // sequence is valid UTF-8.
    for (int c = 0x80; c < 0x100; ++c) {
        t[c] |= kNameStart | kNameChar; // checked as UTF-8 where met
    }
    t[' '] |= kSpace;
    t['\t'] |= kSpace;
    t['\n'] |= kSpace;
    t['\r'] |= kSpace;
    return t;
}

constexpr std::array<std::uint8_t, 256> kClass = makeClasses();

// The cast to unsigned char makes a negative char index entries 128 to 255, not memory before the
// table.
bool is(char c, std::uint8_t cls) {
    return (kClass[static_cast<unsigned char>(c)] & cls) != 0;
}

/// Length of the UTF-8 sequence at q (a lead byte of 0x80 or more): 2 to 4,
/// 0 when the data ends inside it, -1 when it is not a character XML allows
/// (malformed, overlong, a surrogate, U+FFFE, U+FFFF or beyond U+10FFFF).
int utf8Length(const char* q, const char* end) {
    const Utf8Sequence sequence = decodeUtf8(q, end);
    // A three-byte sequence can encode at most U+FFFF, so a code point of 0xFFFE or more here is
    // exactly U+FFFE or U+FFFF.
    if (sequence.length == 3 && sequence.codePoint >= 0xFFFE)
        return -1;
    return sequence.length;
}

// The characters XML allows. Character references are checked against this; for example, &#0; and
// &#xD800; are both refused.
bool allowedCharacter(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

/// 1 when [p, end) starts with `prefix`, 0 when it ends before telling, -1 otherwise.
int startsWith(const char* p, const char* end, std::string_view prefix) {
    // Only the bytes that are available are compared. For example, "<!-" against "<!--" matches on
    // 3 bytes and gives 0, so the caller waits for more data. An empty range also gives 0.
    const auto available = static_cast<std::size_t>(end - p);
    const std::size_t n = std::min(available, prefix.size());
    if (std::memcmp(p, prefix.data(), n) != 0) {
        return -1;
    }
    return n == prefix.size() ? 1 : 0;
}

/// Whether two names are the same; names are short, so a loop beats a call.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

// Reserves room up front so that typical tags and names do not reallocate the buffers during a
// scan.
SheetScanner::SheetScanner(ScanSink& sink) : sink_(sink) {
    tag_.reserve(256);
    text_.reserve(256);
    open_.reserve(256);
}

// The offset is measured from base_, the start of the current feed() data; scanSheetPart counts
// line feeds up to it to give a line number.
void SheetScanner::fail(const char* at, const char* reason, ScanError::Kind kind) const {
    throw ScanError(kind, static_cast<std::size_t>(at - base_), reason);
}

namespace {

/// Scans a name at p: the end of it, nullptr when the data ends inside it.
/// The caller has checked the first character starts a name.
const char* nameEnd(const char* p, const char* end, bool& bad) {
    // ASCII bytes are classed through the table. Other bytes are stepped over one whole UTF-8
    // sequence at a time. A name that reaches the end of the data gives nullptr, because it may
    // continue in the next block.
    bad = false;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (!(kClass[c] & kNameChar)) {
                return p;
            }
            ++p;
            continue;
        }
        const int n = utf8Length(p, end);
        if (n < 0) {
            bad = true;
            return p;
        }
        if (n == 0) {
            return nullptr;
        }
        p += n;
    }
    return nullptr;
}

} // namespace

/// A reference (&name; or &#N; or &#xH;) at p, appended decoded to `out`;
/// returns the position after it, nullptr when the data ends inside it.
static const char* reference(const char* p, const char* end, std::string& out, const char*& error) {
    // The decoded bytes are appended to out. On a fault, error is set and the returned pointer
    // marks where the fault lies.
    const char* q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        bool hex = false;
        // Only a lowercase 'x' starts a hex reference. In "&#X41;" the 'X' fails as a decimal
        // digit.
        if (q < end && *q == 'x') {
            hex = true;
            ++q;
        }
        std::uint32_t value = 0;
        const char* digits = q;
        for (; q < end && *q != ';'; ++q) {
            const char c = *q;
            const int d = hex ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (d < 0) {
                error = "invalid character reference";
                return q;
            }
            // Clamping at 0x110000 stops the value from overflowing on long digit strings. For
            // example, &#99999999999; saturates to 0x110000 and is then refused by
            // allowedCharacter.
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d),
                                            0x110000);
        }
        if (q == end) {
            return nullptr;
        }
        // An empty reference such as "&#;" or "&#x;" leaves q at digits and is refused.
        if (q == digits || !allowedCharacter(value)) {
            error = "reference to invalid character number";
            return q;
        }
        appendUtf8(out, value);
        return q + 1;
    }
    const char* name = q;
    while (q < end && *q != ';') {
        // Entity names are limited to ASCII name bytes. Only the five predefined entities can
        // match, and no document type is ever read.
        if (!is(*q, kNameChar) || static_cast<unsigned char>(*q) >= 0x80) {
            error = q == name ? "not well-formed (invalid token)" : "undefined entity";
            return q;
        }
        ++q;
    }
    if (q == end) {
        return nullptr;
    }
    const std::string_view entity(name, static_cast<std::size_t>(q - name));
    if (entity == "lt") {
        out += '<';
    } else if (entity == "gt") {
        out += '>';
    } else if (entity == "amp") {
        out += '&';
    } else if (entity == "apos") {
        out += '\'';
    } else if (entity == "quot") {
        out += '"';
    } else {
        error = entity.empty() ? "not well-formed (invalid token)" : "undefined entity";
        return name;
    }
    return q + 1;
}

// Handles the document start: detects an encoding other than UTF-8, skips a UTF-8 byte order mark
// and consumes an XML declaration. It returns nullptr when too few bytes have arrived to decide,
// or the position where the prolog continues.
const char* SheetScanner::declaration(const char* p, const char* end) {
    // A byte order mark of UTF-16, or UTF-16 without one: left to expat.
    if (end - p >= 2) {
        const auto b0 = static_cast<unsigned char>(p[0]);
        const auto b1 = static_cast<unsigned char>(p[1]);
        // Text in UTF-16 that begins with '<' and has no byte order mark has a zero in one of its
        // first two bytes, so a zero there is also reported as an encoding fault. scanSheetPart
        // answers that with NeedsReferenceParser.
        if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE) || b0 == 0 || b1 == 0) {
            fail(p, "not UTF-8", ScanError::Kind::Encoding);
        }
    }
    const int bom = startsWith(p, end, "\xEF\xBB\xBF");
    if (bom == 0) {
        return nullptr;
    }
    if (bom == 1) {
        p += 3;
    }
    const int xml = startsWith(p, end, "<?xml");
    // When "<?xml" is present, a sixth byte is needed to tell a declaration from an instruction
    // whose target merely begins with "xml".
    if (xml == 0 || (xml == 1 && end - p < 6)) {
        return nullptr;
    }
    // No declaration is present, so the prolog starts here. For example, "<?xml-stylesheet" has
    // '-' at index 5 and is left for instruction().
    if (xml < 0 || !is(p[5], kSpace)) {
        return p;
    }
    const char* close = nullptr;
    for (const char* q = p + 5; q + 1 < end; ++q) {
        if (q[0] == '?' && q[1] == '>') {
            close = q;
            break;
        }
        // Declaration bytes must be ASCII, with whitespace as the only control characters allowed.
        if (static_cast<unsigned char>(*q) >= 0x80 || (*q < 0x20 && !is(*q, kSpace))) {
            fail(q, "XML declaration not well-formed");
        }
    }
    if (!close) {
        return nullptr;
    }
    const std::string_view decl(p + 5, static_cast<std::size_t>(close - p - 5));
    if (decl.find("version") == std::string_view::npos) {
        fail(p, "XML declaration not well-formed");
    }
    const std::size_t at = decl.find("encoding");
    if (at != std::string_view::npos) {
        std::size_t q = decl.find_first_of("\"'", at);
        if (q == std::string_view::npos) {
            fail(p, "XML declaration not well-formed");
        }
        const std::size_t closeQuote = decl.find(decl[q], q + 1);
        if (closeQuote == std::string_view::npos) {
            fail(p, "XML declaration not well-formed");
        }
        // The encoding name is compared without regard to ASCII case, so "UTF-8" and "utf-8" both
        // pass. Any other name hands the part to the reference parser.
        if (!equalsIgnoringAsciiCase(decl.substr(q + 1, closeQuote - q - 1), "utf-8")) {
            fail(p, "not UTF-8", ScanError::Kind::Encoding);
        }
    }
    return close + 2;
}

// Requires q < end, because *q is read at once. Every caller checks this first.
const char* SheetScanner::nameAt(const char* q, const char* end) const {
    if (!is(*q, kNameStart)) {
        fail(q, "not well-formed (invalid token)");
    }
    bool bad = false;
    const char* nameStop = nameEnd(q, end, bad);
    if (bad) {
        fail(nameStop, "not well-formed (invalid token)");
    }
    return nameStop;
}

// Parses a start tag into tag_: the element name, then each attribute name and its value, each
// followed by a '\0'. For example, <c r="A1" t="s"> gives "c\0r\0A1\0t\0s\0" with offsets_ {2, 4,
// 7, 9}. offsets_ holds a name offset and a value offset for each attribute.
const char* SheetScanner::startTag(const char* p, const char* end) {
    const char* q = p + 1;
    const char* nameStop = nameAt(q, end);
    if (!nameStop) {
        return nullptr;
    }
    tag_.assign(q, nameStop);
    tag_ += '\0';
    offsets_.clear();
    q = nameStop;
    bool empty = false;
    for (;;) {
        const char* spaceStart = q;
        while (q < end && is(*q, kSpace)) {
            ++q;
        }
        if (q == end) {
            return nullptr;
        }
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == end) {
                return nullptr;
            }
            if (q[1] != '>') {
                fail(q, "not well-formed (invalid token)");
            }
            q += 2;
            empty = true;
            break;
        }
        // An attribute must be separated from what comes before it by whitespace, so <c
        // r="1"t="s"> fails here.
        if (q == spaceStart) {
            fail(q, "not well-formed (invalid token)");
        }
        const char* attrName = q;
        q = nameAt(q, end);
        if (!q) {
            return nullptr;
        }
        // Each attribute adds two entries to offsets_, so half its size is the attribute count.
        // This also bounds the duplicate search below.
        if (offsets_.size() / 2 >= kMaxScanAttributes) {
            fail(attrName, "属性过多", ScanError::Kind::TooLarge);
        }
        const std::string_view name(attrName, static_cast<std::size_t>(q - attrName));
        for (std::size_t i = 0; i < offsets_.size(); i += 2) {
            // A name ends where its value begins, less its terminator.
            const std::string_view seen(tag_.data() + offsets_[i],
                                        offsets_[i + 1] - offsets_[i] - 1);
            if (sameName(name, seen)) {
                fail(attrName, "duplicate attribute");
            }
        }
        offsets_.push_back(static_cast<std::uint32_t>(tag_.size()));
        tag_.append(name);
        tag_ += '\0';
        while (q < end && is(*q, kSpace)) {
            ++q;
        }
        if (q == end) {
            return nullptr;
        }
        if (*q != '=') {
            fail(q, "not well-formed (invalid token)");
        }
        ++q;
        while (q < end && is(*q, kSpace)) {
            ++q;
        }
        if (q == end) {
            return nullptr;
        }
        const char quote = *q;
        if (quote != '"' && quote != '\'') {
            fail(q, "not well-formed (invalid token)");
        }
        ++q;
        const std::size_t valueStart = tag_.size();
        offsets_.push_back(static_cast<std::uint32_t>(valueStart));
        // Copies runs of plain bytes at once. Each special byte is then normalised as attribute
        // values require: a reference is decoded, tab and line feed become a space, and CR LF or a
        // lone CR becomes one space.
        for (;;) {
            const char* run = q;
            while (q < end && is(*q, kAttrPlain)) {
                ++q;
            }
            tag_.append(run, q);
            if (q == end) {
                return nullptr;
            }
            const char c = *q;
            if (c == quote) {
                ++q;
                break;
            }
            // Only the quote that opened the value closes it. The other quote character is kept
            // literally.
            if (c == '"' || c == '\'') {
                tag_ += c;
                ++q;
            } else if (c == '&') {
                const char* error = nullptr;
                const char* after = reference(q, end, tag_, error);
                if (error) {
                    fail(after, error);
                }
                if (!after) {
                    return nullptr;
                }
                q = after;
            } else if (c == '\t' || c == '\n') {
                tag_ += ' ';
                ++q;
            } else if (c == '\r') {
                // A CR at the end of the data is deferred, because the next byte decides whether
                // one or two bytes make up this line end.
                if (q + 1 == end) {
                    return nullptr;
                }
                tag_ += ' ';
                q += q[1] == '\n' ? 2 : 1;
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                const int n = utf8Length(q, end);
                if (n < 0) {
                    fail(q, "not well-formed (invalid token)");
                }
                if (n == 0) {
                    return nullptr;
                }
                tag_.append(q, static_cast<std::size_t>(n));
                q += n;
            } else {
                // Reached for '<' and for control characters other than tab, line feed and CR,
                // none of which may appear in a value.
                fail(q, "not well-formed (invalid token)");
            }
            // The limit counts decoded bytes, so references count at their decoded length.
            if (tag_.size() - valueStart > kMaxAttributeBytes) {
                fail(q, "属性值过长", ScanError::Kind::TooLarge);
            }
        }
        tag_ += '\0';
    }
    // A second root element after the first one has closed.
    if (stage_ == Stage::Epilog) {
        fail(p, "junk after document element");
    }
    stage_ = Stage::Content;
    // Pointers are taken only once tag_ is complete, because appending to it may reallocate its
    // buffer and leave earlier pointers dangling.
    attributes_.clear();
    for (const std::uint32_t offset : offsets_) {
        attributes_.push_back(tag_.data() + offset);
    }
    attributes_.push_back(nullptr);
    if (!empty) {
        if (starts_.size() >= kMaxScanDepth || open_.size() > kMaxOpenNameBytes) {
            fail(p, "元素嵌套过深", ScanError::Kind::TooLarge);
        }
        starts_.push_back(static_cast<std::uint32_t>(open_.size()));
        // Copies the element name and its terminator from the front of tag_, so that endTag can
        // compare against it and pass it to the sink after tag_ has been reused.
        open_.append(tag_.data(), static_cast<std::size_t>(nameStop - (p + 1)) + 1);
    }
    ++events_;
    // The name and attribute pointers point into tag_, which the next start tag overwrites.
    sink_.start(tag_.data(), attributes_.data());
    // An empty element produces its start and end together. If it is the root, the document moves
    // straight to the epilog.
    if (empty) {
        ++events_;
        sink_.end(tag_.data());
        if (starts_.empty()) {
            stage_ = Stage::Epilog;
        }
    }
    return q;
}

// Parses "</name>" with optional whitespace before the '>', and matches it against the innermost
// open element.
const char* SheetScanner::endTag(const char* p, const char* end) {
    const char* q = p + 2;
    if (q == end) {
        return nullptr;
    }
    const char* nameStop = nameAt(q, end);
    if (!nameStop) {
        return nullptr;
    }
    const std::string_view name(q, static_cast<std::size_t>(nameStop - q));
    q = nameStop;
    while (q < end && is(*q, kSpace)) {
        ++q;
    }
    if (q == end) {
        return nullptr;
    }
    if (*q != '>') {
        fail(q, "not well-formed (invalid token)");
    }
    if (starts_.empty()) {
        fail(p, stage_ == Stage::Epilog ? "junk after document element" : "syntax error");
    }
    const char* open = open_.data() + starts_.back();
    if (!sameName(name, std::string_view(open, open_.size() - starts_.back() - 1))) {
        fail(p, "mismatched tag");
    }
    ++events_;
    // The sink is given the stored name in open_, so open_ is truncated only after the call
    // returns.
    sink_.end(open);
    open_.resize(starts_.back());
    starts_.pop_back();
    if (starts_.empty()) {
        stage_ = Stage::Epilog;
    }
    return q + 1;
}

namespace {

/// Checks the characters of [p, stop) for a comment, instruction or CDATA
/// section; returns where a fault lies, or nullptr.
const char* badCharacter(const char* p, const char* stop) {
    while (p < stop) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            const int n = utf8Length(p, stop);
            if (n <= 0) {
                return p;
            }
            p += n;
        } else if (c < 0x20 && !is(*p, kSpace)) {
            return p;
        } else {
            ++p;
        }
    }
    return nullptr;
}

} // namespace

const char* SheetScanner::comment(const char* p, const char* end) {
    // The first "--" after "<!--" must be followed by '>', since XML forbids "--" inside a
    // comment. For example, "<!-- a -- b -->" fails at the first "--".
    for (const char* q = p + 4; q + 1 < end; ++q) {
        if (q[0] == '-' && q[1] == '-') {
            // A "--" at the very end of the data cannot yet be judged, so the comment is offered
            // again with more data.
            if (q + 2 == end) {
                return nullptr;
            }
            if (q[2] != '>') {
                fail(q, "not well-formed (invalid token)");
            }
            if (const char* bad = badCharacter(p + 4, q)) {
                fail(bad, "not well-formed (invalid token)");
            }
            return q + 3;
        }
    }
    return nullptr;
}

const char* SheetScanner::instruction(const char* p, const char* end) {
    const char* q = p + 2;
    if (q == end) {
        return nullptr;
    }
    const char* nameStop = nameAt(q, end);
    if (!nameStop) {
        return nullptr;
    }
    // A target of "xml" in any case is refused here. A declaration is accepted only at the
    // document start, in declaration().
    if (equalsIgnoringAsciiCase(std::string_view(q, static_cast<std::size_t>(nameStop - q)),
                                "xml")) {
        fail(p, "XML or text declaration not at start of entity");
    }
    q = nameStop;
    // Two bytes are needed to tell "?>" from whitespace after the target.
    if (q + 1 >= end) {
        return nullptr;
    }
    if (!(q[0] == '?' && q[1] == '>') && !is(*q, kSpace)) {
        fail(q, "not well-formed (invalid token)");
    }
    for (; q + 1 < end; ++q) {
        if (q[0] == '?' && q[1] == '>') {
            if (const char* badAt = badCharacter(nameStop, q)) {
                fail(badAt, "not well-formed (invalid token)");
            }
            return q + 2;
        }
    }
    return nullptr;
}

// A CDATA body is not decoded. CR LF and a lone CR both become LF, so "a\r\nb\rc" arrives as
// "a\nb\nc", delivered as one piece when it is non-empty and the sink wants text. feed only calls
// this inside the root element.
const char* SheetScanner::cdata(const char* p, const char* end) {
    const char* body = p + 9;
    for (const char* q = body; q + 2 < end; ++q) {
        if (q[0] == ']' && q[1] == ']' && q[2] == '>') {
            if (const char* bad = badCharacter(body, q)) {
                fail(bad, "not well-formed (invalid token)");
            }
            if (sink_.wantsText() && q > body) {
                text_.clear();
                for (const char* c = body; c < q; ++c) {
                    if (*c == '\r') {
                        if (c + 1 < q && c[1] == '\n') {
                            continue;
                        }
                        text_ += '\n';
                    } else {
                        text_ += *c;
                    }
                }
                sink_.text(text_.data(), text_.size());
            }
            return q + 3;
        }
    }
    return nullptr;
}

// Scans character data up to the next '<'. Plain runs are delivered straight from the input
// without copying, while references and line ends are delivered as separate pieces. It returns how
// far the data was consumed, which may stop short at a construct the data cuts off.
const char* SheetScanner::content(const char* p, const char* end, bool last) {
    const bool want = sink_.wantsText();
    const char* run = p;
    const char* q = p;
    auto flush = [&](const char* to) {
        if (want && to > run) {
            sink_.text(run, static_cast<std::size_t>(to - run));
        }
    };
    while (q < end) {
        const auto c = static_cast<unsigned char>(*q);
        if (kClass[c] & kTextPlain) {
            ++q;
            continue;
        }
        if (c == '<') {
            break;
        }
        if (c >= 0x80) {
            const int n = utf8Length(q, end);
            // A UTF-8 sequence cut off by the end of the data is only an error when no more data
            // will come.
            if (n < 0 || (n == 0 && last)) {
                fail(q, "not well-formed (invalid token)");
            }
            if (n == 0) {
                break;
            }
            q += n;
        } else if (c == ']') {
            // Fewer than three bytes remain and they could still begin "]]>", such as "]]" at the
            // end of a block. They are kept for the next block to decide.
            if (end - q < 3 && !last && startsWith(q, end, "]]>") == 0) {
                break;
            }
            if (startsWith(q, end, "]]>") == 1) {
                fail(q, "not well-formed (invalid token)");
            }
            ++q;
        } else if (c == '&') {
            flush(q);
            text_.clear();
            const char* error = nullptr;
            const char* after = reference(q, end, text_, error);
            if (error) {
                fail(after, error);
            }
            // The reference is cut off by the end of the block. run is reset so that the text
            // before it, already flushed, is not delivered twice.
            if (!after) {
                if (last) {
                    fail(q, "unclosed token");
                }
                run = q;
                break;
            }
            if (want) {
                sink_.text(text_.data(), text_.size());
            }
            q = after;
            run = q;
        } else if (c == '\r') {
            flush(q);
            if (q + 1 == end && !last) {
                run = q;
                break;
            }
            if (q + 1 < end && q[1] == '\n') {
                // The CR is dropped. The LF stays in the run as a plain byte, so CR LF yields a
                // single line feed.
                ++q; // the line feed starts the next run
            } else {
                if (want) {
                    sink_.text("\n", 1);
                }
                ++q;
            }
            run = q;
        } else {
            fail(q, "not well-formed (invalid token)");
        }
    }
    flush(q);
    return q;
}

// Between the declaration and the root element, and after the root, only whitespace may appear
// outside markup. feed calls this only when the byte at p is not '<'.
const char* SheetScanner::outsideRoot(const char* p, const char* end, bool) {
    while (p < end && is(*p, kSpace)) {
        ++p;
    }
    if (p < end && *p != '<') {
        fail(p, stage_ == Stage::Epilog ? "junk after document element" : "syntax error");
    }
    return p;
}

std::size_t SheetScanner::feed(const char* data, std::size_t size, bool last) {
    // Offsets in ScanError are measured from this call's data, since the carried bytes move
    // between calls.
    base_ = data;
    const char* p = data;
    const char* const end = data + size;
    if (stage_ == Stage::Start) {
        const char* next = declaration(p, end);
        if (!next) {
            if (last) {
                // Empty input on the last call means no element at all. A partial declaration
                // means an unclosed token.
                fail(p, size == 0 ? "no element found" : "unclosed token");
            }
            return 0;
        }
        p = next;
        stage_ = Stage::Prolog;
    }
    while (p < end) {
        const char* next = nullptr;
        if (*p != '<') {
            next = stage_ == Stage::Content ? content(p, end, last) : outsideRoot(p, end, last);
            // The content handler consumed nothing because the data ends inside a construct, so
            // the rest is left for the caller to carry over.
            if (next == p) {
                break;
            }
            p = next;
            continue;
        }
        // A lone '<' at the end of the data leaves next as nullptr and is carried over.
        if (end - p >= 2) {
            switch (p[1]) {
            case '/':
                next = endTag(p, end);
                break;
            case '?':
                next = instruction(p, end);
                break;
            case '!':
                if (const int m = startsWith(p, end, "<!--"); m == 1) {
                    next = comment(p, end);
                } else if (const int c = startsWith(p, end, "<![CDATA["); c == 1) {
                    if (stage_ != Stage::Content) {
                        fail(p, "syntax error");
                    }
                    next = cdata(p, end);
                } else if (const int d = startsWith(p, end, "<!DOCTYPE"); d == 1) {
                    fail(p, "DOCTYPE", ScanError::Kind::Doctype);
                } else if (m < 0 && c < 0 && d < 0) {
                    fail(p, "not well-formed (invalid token)");
                }
                break;
            default:
                next = startTag(p, end);
                break;
            }
        }
        if (!next) {
            break;
        }
        p = next;
    }
    if (last) {
        if (p < end) {
            fail(p, "unclosed token");
        }
        // The document is complete only once the root element has closed. Still inside it is an
        // unclosed token; never having opened one means no element was found.
        if (stage_ != Stage::Epilog) {
            fail(p, stage_ == Stage::Content ? "unclosed token" : "no element found");
        }
    }
    return static_cast<std::size_t>(p - data);
}

namespace {

// Blocks of 1 MiB are inflated at a time. kHead bytes of room before each block let carried bytes
// be placed in front of it without copying the block.
constexpr std::size_t kChunk = 1u << 20;
constexpr std::size_t kHead = 64u << 10; // room before a block for an unfinished construct
/// Parts that inflate in a thread of their own: from this compressed size on
/// (a smaller part is read in less time than a thread takes to start).
constexpr std::uint64_t kThreadFloor = 256u << 10;

/// Line feeds in [p, end): a worksheet part holds few, so they are sought
/// with memchr rather than tested byte by byte.
std::uint64_t lineFeeds(const char* p, const char* end) {
    // Counts only LF bytes, one memchr call per line feed found.
    std::uint64_t n = 0;
    while (p < end) {
        const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!found) {
            break;
        }
        ++n;
        p = static_cast<const char*>(found) + 1;
    }
    return n;
}

} // namespace

ScanOutcome scanSheetPart(Package& package, std::int64_t index, const std::string& partName,
                          ScanSink& sink) {
    // Each block holds up to kChunk inflated bytes, and mark is the compressed byte count read so
    // far. A read that returns no bytes marks the last block, so the final feed receives only the
    // carried bytes, with last set.
    Package::Reader reader(package, index, partName);
    // Inflated ahead in a thread of its own for a part of some size.
    ReadAhead inflater(
        [&reader](ReadAhead::Block& block) {
            block.size = reader.read(block.data(), kChunk);
            block.mark = reader.compressedRead();
            block.last = block.size == 0;
        },
        kHead, kChunk, reader.compressedSize() >= kThreadFloor);
    SheetScanner scanner(sink);
    std::string carry; // an unfinished construct from the previous block
    std::string joined;
    std::uint64_t line = 1;
    std::uint64_t fed = 0;
    EventDrought drought;
    // Progress is the part's compressed bytes taken; a block of kChunk bytes
    // is scanned in a few milliseconds, so Cancel is heard as often.
    reportReading(0, reader.compressedSize());
    for (;;) {
        ReadAhead::Block* block = inflater.next();
        const bool last = block->last;
        char* data = block->data();
        std::size_t size = block->size;
        if (!carry.empty()) {
            // Carried bytes that fit in the kHead bytes of room before the block are copied there.
            // A longer carry is joined with the block in a separate buffer.
            if (carry.size() <= kHead) {
                data -= carry.size();
                std::memcpy(data, carry.data(), carry.size());
                size += carry.size();
            } else {
                joined.assign(carry);
                joined.append(data, block->size);
                data = joined.data();
                size = joined.size();
            }
        }
        std::size_t used = 0;
        try {
            used = scanner.feed(data, size, last);
        } catch (const ScanError& e) {
            switch (e.kind()) {
            case ScanError::Kind::Encoding:
                // An encoding fault is raised from declaration(), before any start tag is parsed,
                // so the sink has received no element events yet.
                return ScanOutcome::NeedsReferenceParser;
            case ScanError::Kind::Doctype:
                package.fail(EngineErrc::Corrupt,
                             "部件" + quoted(partName) + "含有DOCTYPE声明，已拒绝读取");
            case ScanError::Kind::TooLarge:
                package.fail(EngineErrc::TooLarge, "部件" + quoted(partName) + e.what());
            case ScanError::Kind::Malformed:
                break;
            }
            const std::size_t at = std::min(e.offset(), size);
            line += lineFeeds(data, data + at);
            package.fail(EngineErrc::Corrupt, "部件" + quoted(partName) + "不是有效的XML（第" +
                                                  std::to_string(line) + "行：" + e.what() + "）");
        }
        // Only consumed bytes are counted. The carried bytes are counted when a later feed
        // consumes them, so each line feed is counted once.
        line += lineFeeds(data, data + used);
        carry.assign(data + used, size - used);
        // Only newly inflated bytes are added, so carried bytes are not counted twice toward the
        // event drought.
        fed += block->size;
        // The mark is read before release, since the block may be reused by the inflater once
        // released.
        const std::uint64_t taken = block->mark;
        inflater.release(block);
        reportReading(taken, reader.compressedSize());
        if (last) {
            break;
        }
        // Fails when too many bytes pass without element events, or when a single unfinished
        // construct keeps growing the carry. This bounds the bytes re-offered to feed with each
        // block.
        if (drought.tooLong(fed, scanner.events()) || carry.size() > kMaxBytesWithoutEvent) {
            package.fail(EngineErrc::TooLarge, "部件" + quoted(partName) + EventDrought::reason());
        }
    }
    return ScanOutcome::Scanned;
}

} // namespace vostrel::engine::xlsx
