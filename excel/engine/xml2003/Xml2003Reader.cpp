/*
 * Reads an XML Spreadsheet 2003 document into a Workbook by decoding the bytes to UTF-8 and
 * streaming them through expat in fixed-size chunks. The element callbacks drive Handler, which
 * remembers Style IDs with their number formats, opens a text::CellWriter per Worksheet, tracks
 * the current row and column through Index, Span, MergeAcross and MergeDown, and buffers each Data
 * element's text until its end tag stores it. An exception thrown inside a callback is parked in
 * Handler::failure and the parser is stopped, so readXml2003 rethrows it after XML_Parse returns.
 */
#include "excel/engine/xml2003/Xml2003Reader.h"

#include "excel/engine/EngineError.h"
#include "excel/engine/ExpatSupport.h"
#include "excel/engine/NumberFormat.h"
#include "excel/engine/ReadProgress.h"
#include "excel/engine/SpreadsheetDates.h"
#include "excel/engine/text/TextCells.h"
#include "excel/engine/text/TextDecoding.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace vostrel::engine::xml2003 {

namespace {

constexpr const char* kSpreadsheetNamespace = "urn:schemas-microsoft-com:office:spreadsheet";

// Strips any namespace prefix by taking what follows the last colon, so "ss:Row" gives "Row"; a
// name without a colon is returned whole.
const char* localName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool equals(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

/// The value of the attribute whose local name is `name` (any prefix), or null.
const char* attribute(const char** attributes, const char* name) {
    // Expat passes attributes as a null-terminated array of name/value pairs, so the walk steps by
    // two and stops at the null name.
    for (; attributes[0]; attributes += 2) {
        if (equals(localName(attributes[0]), name))
            return attributes[1];
    }
    return nullptr;
}

// Parses the leading decimal digits and accepts whatever follows them, so "12x" gives 12. A null
// pointer, an empty string, a non-digit start or a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> unsignedValue(const char* text) {
    if (!text)
        return std::nullopt;
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr == text)
        return std::nullopt;
    return value;
}

// Only the four XML whitespace characters count, so any other blank around a Number keeps it as
// text.
bool isXmlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// "2026-12-12T09:05:03.000" as a 1900-system serial (day 0 is 1899-12-31,
/// with the system's fictitious 1900-02-29), or nothing when malformed.
std::optional<double> dateSerial(std::string_view s) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    // Reads exactly `length` digits at a fixed offset and fails if the text is too short or
    // from_chars stops early, so "2026-1x" fails on the month.
    auto number = [&](std::size_t at, std::size_t length, int& out) {
        if (at + length > s.size())
            return false;
        const auto [ptr, ec] = std::from_chars(s.data() + at, s.data() + at + length, out);
        return ec == std::errc() && ptr == s.data() + at + length;
    };
    if (!number(0, 4, year) || s.size() < 10 || s[4] != '-' || !number(5, 2, month) ||
        s[7] != '-' || !number(8, 2, day))
        return std::nullopt;
    // Only the ranges are checked, not month lengths, so day 31 in any month passes on to
    // automationDay.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // The time part is optional; when present it must be T followed by HH:MM, and seconds with any
    // fraction may follow after a second colon.
    if (s.size() > 10) {
        if (s[10] != 'T' || !number(11, 2, hour) || s.size() < 16 || s[13] != ':' ||
            !number(14, 2, minute) || hour < 0 || hour > 23 || minute < 0 || minute > 59)
            return std::nullopt;
        if (s.size() > 16) {
            // Requiring a digit at offset 17 keeps a sign or a leading point out of the seconds,
            // and the seconds must run to the end of the text.
            if (s[16] != ':' || s.size() < 18 || s[17] < '0' || s[17] > '9')
                return std::nullopt;
            const auto [ptr, ec] = std::from_chars(s.data() + 17, s.data() + s.size(), second);
            if (ec != std::errc() || ptr != s.data() + s.size() || second >= 60)
                return std::nullopt;
        }
    }
    // Whole days come from automationDay and become a serial through serialFromAutomation. The
    // time adds its seconds as a fraction of kSecondsPerDay, so T12:00:00 adds 43200 /
    // kSecondsPerDay.
    const double days =
        automationDay({year, static_cast<unsigned>(month), static_cast<unsigned>(day)});
    return serialFromAutomation(days, false) +
           (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
}

/// A named format of the 2003 schema or a format code.
NumberStyle styleOfFormat(std::string_view format) {
    // Every date and time name maps to Date, so a Number cell whose style uses "Short Time" is
    // stored with the Date style.
    for (const std::string_view date : {"General Date", "Long Date", "Medium Date", "Short Date",
                                        "Long Time", "Medium Time", "Short Time"}) {
        if (format == date)
            return NumberStyle::Date;
    }
    if (format == "Currency" || format == "Euro Currency")
        return NumberStyle::Currency;
    // These names carry no date or currency meaning and fall to General; any other text is treated
    // as a format code and classified by numberStyleOfCode.
    if (format == "General" || format == "General Number" || format == "Fixed" ||
        format == "Standard" || format == "Percent" || format == "Scientific" ||
        format == "Yes/No" || format == "True/False" || format == "On/Off")
        return NumberStyle::General;
    return numberStyleOfCode(format);
}

// Holds the parse state between expat callbacks. start and end run for every element, and text
// runs only while a Data element is open. The public members are shared with the callbacks and
// with readXml2003.
class Handler {
public:
    Handler(Workbook& book, std::string fileName) : book_(book), fileName_(std::move(fileName)) {}

    void start(const char* name, const char** attributes) {
        ++events;
        const char* local = localName(name);
        // Only the root element is tested. It must be named Workbook and carry an xmlns
        // declaration, default or prefixed, whose value is the spreadsheet namespace; depth_ is
        // still counted for it.
        if (depth_++ == 0) {
            bool spreadsheet = false;
            for (const char** a = attributes; a[0]; a += 2)
                spreadsheet = spreadsheet || (std::strncmp(a[0], "xmlns", 5) == 0 &&
                                              equals(a[1], kSpreadsheetNamespace));
            if (!equals(local, "Workbook") || !spreadsheet)
                fail(EngineErrc::NotSpreadsheet, "不是XML表格（根元素不是" +
                                                     std::string(kSpreadsheetNamespace) +
                                                     "中的Workbook）");
            return;
        }
        // Inside Data, nested markup such as rich-text runs only deepens dataDepth_, while its
        // character data keeps flowing into text_, which yields the plain text.
        if (dataDepth_ > 0) {
            ++dataDepth_;
            return;
        }
        // A Style's ID is held until its end tag so that a nested NumberFormat is recorded under
        // that ID; a later NumberFormat for the same ID replaces the earlier one.
        if (equals(local, "Style")) {
            const char* id = attribute(attributes, "ID");
            styleId_ = id ? id : "";
        } else if (equals(local, "NumberFormat") && !styleId_.empty()) {
            if (const char* format = attribute(attributes, "Format"))
                styles_[styleId_] = styleOfFormat(format);
        } else if (equals(local, "Worksheet")) {
            const char* sheetName = attribute(attributes, "Name");
            // An absent or empty ss:Name gets a numbered title from the current count, so an
            // unnamed sheet added after two others becomes "Sheet3".
            std::string title = sheetName && *sheetName
                                    ? std::string(sheetName)
                                    : "Sheet" + std::to_string(book_.sheetCount() + 1);
            // Each Worksheet gets a fresh writer, and the row counter and merge holds are reset so
            // that nothing carries over from the previous sheet.
            cells_.emplace(book_.addSheet(std::move(title)), fileName_);
            row_ = 0;
            held_.clear();
        } else if (!cells_) {
            return;
        } else if (equals(local, "Row")) {
            const auto index = unsignedValue(attribute(attributes, "Index"));
            // Without a positive Index the row follows the previous one; Index="0" counts as
            // absent.
            row_ = index && *index > 0 ? *index : row_ + 1;
            cells_->checkPlace(row_, 1);
            // Span is clamped to kMaxRows before end adds it to row_, so a huge value cannot
            // overflow the counter. Row Index="3" Span="2" leaves row_ at 5, and the next
            // unindexed row is 6.
            if (const auto span = unsignedValue(attribute(attributes, "Span")))
                rowSpan_ = std::min<std::uint64_t>(*span, kMaxRows);
            else
                rowSpan_ = 0;
            column_ = 0;
        } else if (equals(local, "Cell")) {
            // A Cell met before any Row goes into row 1.
            if (row_ == 0)
                row_ = 1;
            const auto index = unsignedValue(attribute(attributes, "Index"));
            std::uint64_t column = column_ + 1;
            if (index && *index > 0) {
                column = *index;
            } else {
                // Without an Index, the cell skips columns that a MergeDown from a row above still
                // covers (see held_).
                while (column < held_.size() && held_[column] >= row_)
                    ++column;
            }
            const std::uint64_t across =
                unsignedValue(attribute(attributes, "MergeAcross")).value_or(0);
            const std::uint64_t down =
                unsignedValue(attribute(attributes, "MergeDown")).value_or(0);
            // last is the right edge of the merge. MergeAcross is clamped so the sum cannot
            // overflow, and column_ moves to last so the next cell starts after the merged block.
            const std::uint64_t last = column + std::min<std::uint64_t>(across, kMaxColumns);
            cells_->checkPlace(row_, last);
            // Example: a cell at row 1, column 2 with MergeAcross 1 and MergeDown 2 sets held_[2]
            // and held_[3] to 3. In row 2, an unindexed cell that follows one in column 1 then
            // lands in column 4.
            if (down > 0) {
                if (held_.size() <= last)
                    held_.resize(last + 1, 0);
                for (std::uint64_t c = column; c <= last; ++c)
                    held_[c] = row_ + std::min<std::uint64_t>(down, kMaxRows);
            }
            column_ = last;
            cellColumn_ = column;
            const char* style = attribute(attributes, "StyleID");
            // styles_ has a transparent comparator, so the raw attribute pointer is looked up
            // without building a string; a missing or unknown StyleID gives General.
            const auto found = style ? styles_.find(style) : styles_.end();
            cellStyle_ = found == styles_.end() ? NumberStyle::General : found->second;
            inCell_ = true;
        } else if (equals(local, "Comment")) {
            // Data inside a Comment is skipped through inComment_, so comment text never lands in
            // a cell.
            inComment_ = true;
        } else if (equals(local, "Data") && inCell_ && !inComment_) {
            const char* type = attribute(attributes, "Type");
            // A Data element without ss:Type is stored as a String.
            type_ = type ? type : "String";
            text_.clear();
            dataDepth_ = 1;
            // Character data is collected only from here to the matching end tag, so whitespace
            // between other elements never reaches text_.
            collectText(true);
        }
    }

    void end(const char* name) {
        ++events;
        // depth_ is lowered for every element, including those inside Data, so it stays matched
        // with start.
        --depth_;
        if (dataDepth_ > 0) {
            // Only the end tag of the Data element itself stores the value; end tags of nested
            // rich-text elements just unwind the count.
            if (--dataDepth_ == 0) {
                collectText(false);
                store();
            }
            return;
        }
        const char* local = localName(name);
        if (equals(local, "Style")) {
            styleId_.clear();
        } else if (equals(local, "Worksheet")) {
            // Dropping the writer makes later Row and Cell elements ignored until the next
            // Worksheet opens.
            cells_.reset();
        } else if (equals(local, "Row")) {
            // The extra rows covered by Span are skipped once the row closes.
            row_ += rowSpan_;
            rowSpan_ = 0;
        } else if (equals(local, "Cell")) {
            inCell_ = false;
        } else if (equals(local, "Comment")) {
            inComment_ = false;
        }
    }

    void text(const char* data, int length) {
        text_.append(data, static_cast<std::size_t>(length));
        // The writer's checkText sees the text, with the cell's place, only after the buffer
        // passes kMaxCellBytes, and it keeps seeing it on each further append.
        if (text_.size() > text::kMaxCellBytes)
            cells_->checkText(row_, cellColumn_, text_);
    }

    void collectText(bool on) {
        // A captureless lambda converts to the C function pointer that expat needs. An exception
        // must not cross expat's frames, so it is parked in failure, collection is switched off
        // and the parse is stopped.
        XML_CharacterDataHandler collect = [](void* self, const char* data, int length) {
            auto* h = static_cast<Handler*>(self);
            try {
                h->text(data, length);
            } catch (...) {
                h->failure = std::current_exception();
                h->collectText(false);
                XML_StopParser(h->parser, XML_FALSE);
            }
        };
        // Passing null removes the handler, so expat drops text outside Data without a call.
        XML_SetCharacterDataHandler(parser, on ? collect : nullptr);
    }

    /// A DOCTYPE or entity declaration was met: the parse stops and is refused.
    void refuseDeclaration() {
        doctypeSeen = true;
        XML_StopParser(parser, XML_FALSE);
    }

    XML_Parser parser = nullptr;
    std::exception_ptr failure;
    bool doctypeSeen = false;
    // Counts start and end calls; readXml2003 hands the count to EventDrought between chunks.
    std::uint64_t events = 0;

private:
    [[noreturn]] void fail(EngineErrc code, const std::string& why) const {
        throw EngineError(code, ErrorPlace::ofFile(fileName_), why);
    }

    void store() {
        Sheet& sheet = cells_->sheet();
        const auto row = static_cast<std::uint32_t>(row_);
        const auto column = static_cast<std::uint32_t>(cellColumn_);
        if (type_ == "Number") {
            double value = 0;
            const char* begin = text_.data();
            const char* end = begin + text_.size();
            // Surrounding XML blanks are trimmed and one leading '+' is skipped, since from_chars
            // accepts neither. " +12.5 " stores 12.5 with the cell's style, while "inf" parses but
            // the isfinite test keeps it as text.
            while (begin < end && isXmlBlank(*begin))
                ++begin;
            while (end > begin && isXmlBlank(end[-1]))
                --end;
            if (begin < end && *begin == '+')
                ++begin;
            // Only a whole number is one: "12abc" and "1,234" keep their text.
            const auto [ptr, ec] = std::from_chars(begin, end, value);
            if (ec == std::errc() && ptr == end && std::isfinite(value)) {
                sheet.setNumber(row, column, value, cellStyle_);
                return;
            }
        } else if (type_ == "DateTime") {
            // A DateTime always gets the Date style, whatever StyleID the cell names; a malformed
            // one falls through to text.
            if (const auto serial = dateSerial(text_)) {
                sheet.setNumber(row, column, *serial, NumberStyle::Date);
                return;
            }
        } else if (type_ == "Boolean") {
            // Only the exact texts 1 and 0 are booleans, so "true" or " 1" stays text.
            if (text_ == "1" || text_ == "0") {
                sheet.setBoolean(row, column, text_ == "1");
                return;
            }
        } else if (type_ == "Error") {
            // The text must be one that errorValueFromText recognises; otherwise it stays text.
            if (const auto error = errorValueFromText(text_)) {
                sheet.setError(row, column, *error);
                return;
            }
        }
        // A String, or a typed value that does not parse: the text as written.
        cells_->put(row_, cellColumn_, text_);
    }

    Workbook& book_;
    std::string fileName_;
    // Set only between a Worksheet's start and end tags; its presence is how start knows a sheet
    // is open.
    std::optional<text::CellWriter> cells_;
    std::map<std::string, NumberStyle, std::less<>> styles_;
    std::string styleId_;
    // depth_ counts all open elements, so zero marks the root. dataDepth_ is one on the Data
    // element and grows with the markup nested inside it.
    std::size_t depth_ = 0;
    std::size_t dataDepth_ = 0;
    // row_ and cellColumn_ are 1-based once set, and cellColumn_ is the cell's first column, where
    // the value goes. column_ is the rightmost column filled so far in the row, merges included,
    // and rowSpan_ holds the extra rows the current Row covers.
    std::uint64_t row_ = 0, column_ = 0, cellColumn_ = 0, rowSpan_ = 0;
    std::vector<std::uint64_t> held_; // per column, the last row a MergeDown holds
    bool inCell_ = false;
    bool inComment_ = false;
    NumberStyle cellStyle_ = NumberStyle::General;
    // Hold the open Data element's ss:Type and its collected text until store.
    std::string type_;
    std::string text_;
};

/// The encoding an XML declaration names, or empty.
std::string declaredEncoding(std::string_view head) {
    // Only bytes that start literally with <?xml are examined, and only up to ?>; UTF-16 input
    // therefore yields empty here.
    if (!head.starts_with("<?xml"))
        return {};
    head = head.substr(0, head.find("?>"));
    const std::size_t at = head.find("encoding");
    if (at == std::string_view::npos)
        return {};
    // The value may be in either kind of quote, and the closing quote must match the opening one,
    // so encoding='GB18030' gives GB18030.
    std::size_t p = head.find_first_of("\"'", at);
    if (p == std::string_view::npos)
        return {};
    const std::size_t q = head.find(head[p], p + 1);
    if (q == std::string_view::npos)
        return {};
    return std::string(head.substr(p + 1, q - p - 1));
}

} // namespace

bool isXml2003(std::span<const std::uint8_t> head) {
    // The cheap text check runs first; only when it passes is the head sniffed for the kind of
    // text document.
    return text::mayBeText(head) && text::sniffText(head) == text::TextKind::Xml2003;
}

std::unique_ptr<Workbook> readXml2003(std::span<const std::uint8_t> content,
                                      const std::string& name) {
    const std::string_view raw(reinterpret_cast<const char*>(content.data()), content.size());
    // decodeText receives the file name and the encoding named by the raw declaration, and returns
    // the text the parser reads below.
    const text::DecodedText decoded = text::decodeText(content, name, declaredEncoding(raw));
    auto book = std::make_unique<Workbook>();
    book->limitToFileSize(content.size());
    Handler handler(*book, name);

    // The text is UTF-8 now, whatever the declaration says.
    const ExpatParser parser = makeExpatParser("UTF-8");
    XML_Parser p = parser.get();
    handler.parser = p;
    // The handler is the user data for every callback, so it must outlive the parse; it does, as a
    // local that lasts to the end of the function.
    XML_SetUserData(p, &handler);
    XML_SetElementHandler(
        p,
        [](void* self, const char* element, const char** attributes) {
            auto* h = static_cast<Handler*>(self);
            // Once a failure is recorded, events still delivered before the stop takes effect are
            // ignored.
            if (h->failure)
                return;
            try {
                h->start(element, attributes);
            } catch (...) {
                h->failure = std::current_exception();
                XML_StopParser(h->parser, XML_FALSE);
            }
        },
        [](void* self, const char* element) {
            auto* h = static_cast<Handler*>(self);
            if (h->failure)
                return;
            try {
                h->end(element);
            } catch (...) {
                h->failure = std::current_exception();
                XML_StopParser(h->parser, XML_FALSE);
            }
        });
    // Installs the refusal of DOCTYPE and entity declarations for Handler, which sets doctypeSeen
    // and stops the parse.
    refuseDeclarations<Handler>(p);

    const std::string_view text = decoded.text;
    // Chunks of 262144 bytes keep each XML_Parse length well inside int and let progress reporting
    // and the drought check run between them.
    constexpr std::size_t kChunk = 256 << 10;
    std::size_t at = 0;
    EventDrought drought;
    for (;;) {
        reportReading(at, text.size());
        const std::size_t n = std::min(kChunk, text.size() - at);
        // The final chunk is flagged so that expat reports unclosed elements; empty text makes one
        // call with n of zero and last set.
        const bool last = at + n == text.size();
        if (XML_Parse(p, text.data() + at, static_cast<int>(n), last) != XML_STATUS_OK) {
            // Causes are checked in order: an exception from the handler, then a refused DOCTYPE,
            // then expat running out of memory, which becomes std::bad_alloc. Any other expat
            // error is Corrupt with its line number.
            if (handler.failure)
                std::rethrow_exception(handler.failure);
            if (handler.doctypeSeen)
                throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(name),
                                  "含有DOCTYPE声明，已拒绝读取");
            const XML_Error code = XML_GetErrorCode(p);
            if (code == XML_ERROR_NO_MEMORY)
                throw std::bad_alloc();
            throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(name),
                              "不是有效的XML（第" + std::to_string(XML_GetCurrentLineNumber(p)) +
                                  "行：" + XML_ErrorString(code) + "）");
        }
        at += n;
        if (last) {
            reportReading(at, text.size());
            break;
        }
        // After each non-final chunk, the bytes consumed and the handler's event count go to
        // EventDrought, which can end the read with TooLarge.
        if (drought.tooLong(at, handler.events))
            throw EngineError(EngineErrc::TooLarge, ErrorPlace::ofFile(name),
                              EventDrought::reason());
    }
    // A document whose root passed but that holds no Worksheet is refused.
    if (book->sheetCount() == 0)
        throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(name), "没有工作表");
    return book;
}

} // namespace vostrel::engine::xml2003
