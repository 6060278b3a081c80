// Reads OpenDocument spreadsheets: content.xml of a .ods package, or a whole
// flat .fods document, streamed through expat (package/Package.h) straight
// into the model. A cell's value comes from its office:value-type and the
// value attributes (a formula's cached result is such a value); a text from
// its paragraphs, by OpenDocument's rules for white space. Repeated rows and
// cells are expanded only where they hold something: the empty rows and
// styled empty cells a sheet ends with cost nothing, and repeats that would
// put a value beyond the grid, or more cells than the file's size allows
// (Workbook::limitToFileSize), are refused as a bomb.

#include "excel/engine/EngineError.h"
#include "excel/engine/SpreadsheetDates.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/ods/OdsFormat.h"
#include "excel/engine/package/Package.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vostrel::engine {

namespace {

using package::attribute;
using package::quoted;

/// Elements nest no deeper than this in any real document.
constexpr std::size_t kMaxDepth = 1024;

// Both arguments must be non-null; callers pass element names, or attribute values already tested
// for null.
bool equals(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

/// A repeat count: 1 when absent or unreadable, at most 2^32 (more only
/// takes a value further beyond the grid).
std::uint64_t repeatCount(const char* text) {
    if (!text)
        return 1;
    // Absent text gives 1, as does text that does not start with a digit ("abc", "+3") and an
    // explicit 0. Trailing junk is ignored, so "12x" gives 12.
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    // A count too large for 64 bits becomes 2^32 rather than 1, so a huge repeat still fails the
    // grid checks in endCell and endRow instead of silently shrinking.
    if (result.ec == std::errc::result_out_of_range)
        return std::uint64_t{1} << 32;
    if (result.ec != std::errc() || value == 0)
        return 1;
    // 2^32 lies beyond any row or column of the grid, and it keeps column_ + cellRepeat_ and row_
    // + rowRepeat_ far from overflowing 64 bits. For example "5000000000" becomes 4294967296.
    return std::min(value, std::uint64_t{1} << 32);
}

/// An ISO 8601 duration as OpenDocument writes a time ("PT13H05M00S",
/// "-PT1H", "P1DT2H30M0.5S") in days.
std::optional<double> durationDays(std::string_view s) {
    // A leading minus is taken off here and applied to the total at the end, so "-PT1H" gives
    // minus 3600 seconds before the conversion to days.
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() != 'P')
        return std::nullopt;
    s.remove_prefix(1);
    double seconds = 0;
    bool inTime = false;
    bool any = false;
    while (!s.empty()) {
        if (s.front() == 'T') {
            inTime = true;
            s.remove_prefix(1);
            continue;
        }
        double number = 0;
        // Fixed format accepts no exponent. Every number must be followed by a unit letter, so
        // "PT5" is refused.
        const auto result =
            std::from_chars(s.data(), s.data() + s.size(), number, std::chars_format::fixed);
        if (result.ec != std::errc() || result.ptr == s.data() + s.size())
            return std::nullopt;
        const char unit = *result.ptr;
        // This skips the number and its one-letter unit. Tracing "PT13H05M00S": T turns on time
        // units, then 13 H adds 46800, 05 M adds 300 and 00 S adds 0, for 47100 seconds.
        s.remove_prefix(static_cast<std::size_t>(result.ptr - s.data()) + 1);
        // 'M' means minutes only after the T. Before it, 'M' is months, which falls through to
        // nullopt along with years and any unknown letter.
        if (!inTime && unit == 'D')
            seconds += number * kSecondsPerDay;
        else if (!inTime && unit == 'W')
            seconds += number * 7 * kSecondsPerDay;
        else if (inTime && unit == 'H')
            seconds += number * 3600;
        else if (inTime && unit == 'M')
            seconds += number * 60;
        else if (inTime && unit == 'S')
            seconds += number;
        else
            return std::nullopt; // years and months have no fixed length
        any = true;
    }
    // "P" or "PT" with no component has no value. An overflowing sum is refused rather than stored
    // as infinity.
    if (!any || !std::isfinite(seconds))
        return std::nullopt;
    return (negative ? -seconds : seconds) / kSecondsPerDay;
}

// None stands for both an absent office:value-type and one this reader does not know.
enum class ValueType { None, Float, Percentage, Currency, Date, Time, Boolean, String };

// An unknown type such as "void" maps to None, which endCell reads as text if any is shown, else
// as nothing.
ValueType valueTypeOf(const char* type) {
    if (!type)
        return ValueType::None;
    if (equals(type, "float"))
        return ValueType::Float;
    if (equals(type, "string"))
        return ValueType::String;
    if (equals(type, "percentage"))
        return ValueType::Percentage;
    if (equals(type, "currency"))
        return ValueType::Currency;
    if (equals(type, "date"))
        return ValueType::Date;
    if (equals(type, "time"))
        return ValueType::Time;
    if (equals(type, "boolean"))
        return ValueType::Boolean;
    return ValueType::None;
}

/// A cell of the row being read, stored once the row's repeat is known.
struct PendingCell {
    // The column is one-based (column_ + 1). The cell covers `repeat` consecutive columns starting
    // there.
    std::uint32_t column = 0; // the first
    std::uint32_t repeat = 1;
    // Besides Empty, the kinds set here are Number, Text, Boolean and Error, and storeRow writes
    // each through the matching sheet setter.
    CellKind kind = CellKind::Empty; // Empty: a formula without a result
    NumberStyle style = NumberStyle::General;
    double number = 0;
    // A reference into the workbook's text store, so every repeated copy of the cell writes the
    // same stored text.
    TextRef text;
    bool boolean = false;
    ErrorValue error = ErrorValue::NA;
};

// Receives the XML callbacks for one document and tracks where it is. That means before the
// spreadsheet, inside a table, inside a row, inside a cell, inside a paragraph, or inside a
// skipped element. A row's cells are buffered in rowCells_ and written only when the row ends,
// once each row repeat and cell repeat is known.
class ContentHandler : public package::XmlHandler {
public:
    ContentHandler(Workbook& book, std::string fileName)
        : book_(book), fileName_(std::move(fileName)) {
        text_.reserve(256);
    }

    // depth_ rises on every element, skipped ones included, and end lowers it. Every recorded
    // depth (table, cell, paragraph, skip) is compared against it.
    void start(const char* name, const char** attributes) {
        if (++depth_ > kMaxDepth)
            fail(EngineErrc::Corrupt, "XML元素嵌套超过" + std::to_string(kMaxDepth) + "层");
        // The root only supplies office:mimetype; it never opens a sheet itself.
        if (!rootSeen_) {
            rootSeen_ = true;
            if (const char* type = attribute(attributes, "office:mimetype"))
                mimeType = type;
            return;
        }
        // Inside a skipped element nothing opens, so a sub-table or paragraph within it is
        // ignored.
        if (skipDepth_ != 0)
            return;
        if (inCell_) {
            startInCell(name, attributes);
            return;
        }
        // Outside a table, only office:spreadsheet and then table:table matter. A table before any
        // office:spreadsheet element opens no sheet.
        if (!sheet_) {
            if (equals(name, "office:spreadsheet")) {
                spreadsheetSeen = true;
            } else if (spreadsheetSeen && equals(name, "table:table")) {
                const char* sheetName = attribute(attributes, "table:name");
                // An unnamed table is named by its position, so with two sheets already added it
                // becomes "Sheet3".
                std::string named = sheetName && *sheetName
                                        ? std::string(sheetName)
                                        : "Sheet" + std::to_string(book_.sheetCount() + 1);
                sheet_ = &book_.addSheet(std::move(named));
                // Remembering the depth lets end tell the table's own closing tag from any inner
                // element.
                tableDepth_ = depth_;
                row_ = 0;
            }
            return;
        }
        // Rows are matched at any depth within the table, so rows inside grouping elements are
        // read too.
        if (equals(name, "table:table-row")) {
            rowRepeat_ = repeatCount(attribute(attributes, "table:number-rows-repeated"));
            column_ = 0;
            rowCells_.clear();
        } else if (equals(name, "table:table-cell") || equals(name, "table:covered-table-cell")) {
            startCell(attributes);
        }
    }

    void end(const char* name) {
        // `depth` is the depth the closing element had at its start, which is what the stored
        // depths hold.
        const std::size_t depth = depth_--;
        if (skipDepth_ != 0) {
            // When the skipped element closes inside an open paragraph, text collection resumes
            // for the rest of that paragraph.
            if (depth == skipDepth_) {
                skipDepth_ = 0;
                if (paragraphDepth_ != 0)
                    collectText(true);
            }
            return;
        }
        // Inside a cell only two elements end anything: the cell itself, or its open paragraph.
        // Spans and other inline elements change nothing.
        if (inCell_) {
            if (depth == cellDepth_)
                endCell();
            else if (depth == paragraphDepth_)
                endParagraph();
            return;
        }
        if (!sheet_)
            return;
        // Closing the table clears sheet_, so a later table:table opens a new sheet.
        if (depth == tableDepth_) {
            sheet_ = nullptr;
        } else if (equals(name, "table:table-row")) {
            endRow();
        }
    }

    void text(const char* s, std::size_t length) {
        // The limit is checked before each chunk is appended, so a cell's text never grows past
        // kMaxCollectedText.
        if (text_.size() + length > package::kMaxCollectedText)
            fail(EngineErrc::TooLarge, "单元格的文本过长");
        // Raw white space: a run reads as one space, none at a paragraph's start.
        for (std::size_t i = 0; i < length; ++i) {
            const char c = s[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                // A run of raw white space becomes one space, and a run at a paragraph's start is
                // dropped. For example "  a \n b" reads as "a b", while a run at the end stays as
                // one trailing space.
                if (!paragraphStart_ && !rawSpace_) {
                    text_ += ' ';
                    rawSpace_ = true;
                }
            } else {
                text_ += c;
                rawSpace_ = false;
                paragraphStart_ = false;
            }
        }
    }

    // Empty when the root has no office:mimetype, which readFlatDocument accepts.
    std::string mimeType; // the root's office:mimetype, for a flat document
    // Set once office:spreadsheet is seen and never cleared; checkSheets requires it.
    bool spreadsheetSeen = false;

private:
    [[noreturn]] void fail(EngineErrc code, const std::string& detail) const {
        throw EngineError(code, ErrorPlace::ofFile(fileName_), detail);
    }
    [[noreturn]] void failCell(EngineErrc code, const std::string& detail) const {
        // The reported row and column are one-based and clamped to the grid limits, so a repeat
        // that ran past the grid still names a cell that exists.
        const auto row = static_cast<std::uint32_t>(std::min<std::uint64_t>(row_ + 1, kMaxRows));
        const auto column =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(column_ + 1, kMaxColumns));
        // This dereferences sheet_, so it may be called only while a table is open, which holds
        // for every cell and row path.
        throw EngineError(code, ErrorPlace::ofCell(fileName_, sheet_->name(), row, column), detail);
    }

    // This resets all per-cell state, so nothing of the previous cell's value, type or text
    // carries over.
    void startCell(const char** attributes) {
        inCell_ = true;
        cellDepth_ = depth_;
        cellRepeat_ = repeatCount(attribute(attributes, "table:number-columns-repeated"));
        valueType_ = valueTypeOf(attribute(attributes, "office:value-type"));
        const char* calcType = attribute(attributes, "calcext:value-type");
        // The calcext attribute marks error results and booleans stored as numbers, and endCell
        // checks these flags before office:value-type.
        error_ = calcType && equals(calcType, "error");
        calcBoolean_ = calcType && equals(calcType, "boolean");
        // Only the formula's presence matters: it decides whether a cell with no value or text
        // still counts.
        formula_ = attribute(attributes, "table:formula") != nullptr;
        value_ = nullptr;
        stringValue_.reset();
        switch (valueType_) {
        case ValueType::Float:
        case ValueType::Percentage:
        case ValueType::Currency:
            value_ = attribute(attributes, "office:value");
            break;
        case ValueType::Date:
            value_ = attribute(attributes, "office:date-value");
            break;
        case ValueType::Time:
            value_ = attribute(attributes, "office:time-value");
            break;
        case ValueType::Boolean:
            value_ = attribute(attributes, "office:boolean-value");
            break;
        case ValueType::String:
            // A string-value attribute, when present, wins over the paragraphs as the cell's text.
            if (const char* value = attribute(attributes, "office:string-value"))
                stringValue_ = value;
            break;
        case ValueType::None:
            break;
        }
        // The attribute text is copied because the callback's attribute array does not outlive
        // start. After this, value_ serves only as a presence flag.
        if (value_)
            valueText_ = value_;
        text_.clear();
        paragraphs_ = 0;
    }

    void startInCell(const char* name, const char** attributes) {
        // Only a paragraph at no paragraph depth opens one, so a text:p nested within an open
        // paragraph is read as inline content.
        if (paragraphDepth_ == 0 && (equals(name, "text:p") || equals(name, "text:h"))) {
            // Paragraphs after the first are joined by a line feed, so paragraphs "a" and "b" give
            // "a\nb".
            if (paragraphs_++ > 0)
                text_ += '\n';
            paragraphDepth_ = depth_;
            paragraphStart_ = true;
            rawSpace_ = false;
            collectText(true);
        } else if (equals(name, "text:s")) {
            // text:c gives the number of spaces, 1 when absent. The spaces are literal, and
            // clearing rawSpace_ lets a following raw space still add one more.
            const std::uint64_t count = repeatCount(attribute(attributes, "text:c"));
            if (text_.size() + count > package::kMaxCollectedText)
                fail(EngineErrc::TooLarge, "单元格的文本过长");
            // The cast cannot lose anything, since the check above bounds the total by the text
            // limit.
            text_.append(static_cast<std::size_t>(count), ' ');
            rawSpace_ = false;
            paragraphStart_ = false;
        } else if (equals(name, "text:tab")) {
            text_ += '\t';
            rawSpace_ = false;
            paragraphStart_ = false;
        } else if (equals(name, "text:line-break")) {
            text_ += '\n';
            rawSpace_ = false;
            paragraphStart_ = false;
        } else if (equals(name, "office:annotation") || std::strncmp(name, "draw:", 5) == 0 ||
                   equals(name, "table:table") || equals(name, "text:note-citation") ||
                   equals(name, "text:ruby-text")) {
            // Comments, drawings, sub-tables and note marks are not the cell's text.
            skipDepth_ = depth_;
            collectText(false);
        }
    }

    void endParagraph() {
        paragraphDepth_ = 0;
        // This also runs from endCell when no paragraph is open, so collection is always off
        // between cells.
        collectText(false);
    }

    /// The cell's text as its paragraphs hold it, or as office:string-value gives it.
    std::string_view cellText() const {
        return stringValue_ ? std::string_view(*stringValue_) : std::string_view(text_);
    }

    void setTextCell(PendingCell& cell, std::string_view text) {
        cell.kind = CellKind::Text;
        // The pending cell keeps only the stored reference, not the view, since text_ is reused by
        // the next cell.
        cell.text = book_.storeText(fitToCell(text));
    }

    double number(std::string_view text) {
        // from_chars rejects a leading '+', so it is stripped first. "+2.5" reads as 2.5.
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        double value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must parse and be finite, so "1.5x", "inf" and "nan" are Corrupt, while
        // "1e3" is accepted.
        if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
            !std::isfinite(value))
            failCell(EngineErrc::Corrupt, "数值" + quoted(text) + "无效");
        return value;
    }

    void endCell() {
        inCell_ = false;
        // This closes any open paragraph and turns collection off before the value is classified.
        endParagraph();
        PendingCell cell;
        bool holds = true;
        if (error_) {
            // The paragraphs show the error; office:string-value is empty.
            const std::string_view shown = text_;
            // If the shown text names an error value the cell becomes that error; otherwise it
            // keeps the shown text.
            if (const auto error = errorValueFromText(shown)) {
                cell.kind = CellKind::Error;
                cell.error = *error;
            } else {
                setTextCell(cell, shown);
            }
        } else {
            switch (valueType_) {
            case ValueType::Float:
            case ValueType::Percentage:
            case ValueType::Currency:
                if (!value_)
                    failCell(EngineErrc::Corrupt, "数值单元格缺少office:value");
                cell.kind = CellKind::Number;
                cell.number = number(valueText_);
                cell.style = valueType_ == ValueType::Currency ? NumberStyle::Currency
                                                               : NumberStyle::General;
                // Calc keeps a logical value (=TRUE(), a boolean a formula
                // gives) as the number 1 or 0 that it shows as TRUE or FALSE.
                if (valueType_ == ValueType::Float && (cell.number == 1 || cell.number == 0) &&
                    (calcBoolean_ || text_ == (cell.number == 1 ? "TRUE" : "FALSE"))) {
                    cell.kind = CellKind::Boolean;
                    cell.boolean = cell.number == 1;
                }
                break;
            case ValueType::Date:
            case ValueType::Time: {
                // Dates are parsed by isoDateSerial and times by durationDays. A missing attribute
                // or an unreadable value both fall to the text branch below.
                const std::optional<double> days = !value_ ? std::nullopt
                                                   : valueType_ == ValueType::Date
                                                       ? isoDateSerial(valueText_)
                                                       : durationDays(valueText_);
                if (days) {
                    cell.kind = CellKind::Number;
                    cell.number = serialFromAutomation(*days, false);
                    cell.style = NumberStyle::Date;
                } else {
                    // A date before year 1000 or a duration in months: as shown.
                    setTextCell(cell, cellText());
                }
                break;
            }
            case ValueType::Boolean:
                // Only "true", "1", "false" and "0" are accepted; anything else, or a missing
                // attribute, is Corrupt.
                if (value_ && (valueText_ == "true" || valueText_ == "1")) {
                    cell.kind = CellKind::Boolean;
                    cell.boolean = true;
                } else if (value_ && (valueText_ == "false" || valueText_ == "0")) {
                    cell.kind = CellKind::Boolean;
                } else {
                    failCell(EngineErrc::Corrupt, "逻辑值" + quoted(valueText_) + "无效");
                }
                break;
            case ValueType::String:
                setTextCell(cell, cellText());
                break;
            case ValueType::None:
                // No value: a text only when one is shown, else perhaps a
                // formula without a result, which counts in the used range.
                if (!text_.empty())
                    setTextCell(cell, text_);
                else
                    holds = formula_;
                break;
            }
        }
        // A cell that holds nothing only advances the column, which is why trailing styled empty
        // cells cost nothing whatever their repeat.
        if (holds) {
            // The check uses the end of the whole repeated run, so a value repeated past the last
            // column is refused even if it starts inside the grid.
            if (column_ + cellRepeat_ > kMaxColumns)
                failCell(EngineErrc::TooLarge, "单元格（含重复）超出XFD列（第" +
                                                   std::to_string(column_ + cellRepeat_) + "列）");
            cell.column = static_cast<std::uint32_t>(column_ + 1);
            cell.repeat = static_cast<std::uint32_t>(cellRepeat_);
            rowCells_.push_back(cell);
        }
        column_ += cellRepeat_;
    }

    void storeRow() {
        // Each pending cell is written `repeat` times for each of the rowRepeat_ rows. A row
        // repeated 3 times holding one cell repeated 4 times makes 12 writes.
        for (std::uint64_t r = 0; r < rowRepeat_; ++r) {
            const auto row = static_cast<std::uint32_t>(row_ + r + 1);
            for (const PendingCell& cell : rowCells_) {
                for (std::uint32_t k = 0; k < cell.repeat; ++k) {
                    const std::uint32_t column = cell.column + k;
                    switch (cell.kind) {
                    case CellKind::Number:
                        sheet_->setNumber(row, column, cell.number, cell.style);
                        break;
                    case CellKind::Text:
                        sheet_->setText(row, column, cell.text);
                        break;
                    case CellKind::Boolean:
                        sheet_->setBoolean(row, column, cell.boolean);
                        break;
                    case CellKind::Error:
                        sheet_->setError(row, column, cell.error);
                        break;
                    case CellKind::Empty:
                        // A formula without a result stores no value but is recorded, so it counts
                        // in the used range.
                        sheet_->noteEmptyFormula(row, column);
                        break;
                    }
                }
            }
        }
    }

    void endRow() {
        // An empty row only advances row_, with no grid check, so a sheet's huge trailing repeat
        // of empty rows costs nothing.
        if (rowCells_.empty()) {
            row_ += rowRepeat_;
            return;
        }
        // Only rows that hold something must fit in the grid.
        if (row_ + rowRepeat_ > kMaxRows) {
            // column_ is pointed at the row's first stored cell so the error names that cell
            // rather than the row's end.
            column_ = rowCells_.front().column - 1;
            failCell(EngineErrc::TooLarge, "行（含重复）超出第" + std::to_string(kMaxRows) +
                                               "行（第" + std::to_string(row_ + rowRepeat_) +
                                               "行）");
        }
        try {
            storeRow();
        } catch (const EngineError& e) {
            // The model's cap on cells knows no place: the row that went past it.
            if (!e.place().empty())
                throw;
            column_ = rowCells_.front().column - 1;
            failCell(e.code(), e.detail() + "（重复的行或单元格）");
        }
        row_ += rowRepeat_;
    }

    Workbook& book_;
    std::string fileName_;
    Sheet* sheet_ = nullptr;
    std::size_t depth_ = 0;
    std::size_t tableDepth_ = 0;
    std::size_t cellDepth_ = 0;
    // While this is nonzero, start and text do nothing and end waits for the element at this depth
    // to close.
    std::size_t skipDepth_ = 0; // the depth of the element whose content is skipped, 0 for none
    bool rootSeen_ = false;

    // Counts all rows so far, repeats included, so row_ + 1 is the one-based number of the row
    // being read.
    std::uint64_t row_ = 0; // rows before the one being read
    std::uint64_t rowRepeat_ = 1;
    std::uint64_t column_ = 0; // cells before the one being read
    std::vector<PendingCell> rowCells_;

    bool inCell_ = false;
    std::uint64_t cellRepeat_ = 1;
    ValueType valueType_ = ValueType::None;
    bool error_ = false;
    bool calcBoolean_ = false;
    bool formula_ = false;
    const char* value_ = nullptr; // whether the value attribute was there
    std::string valueText_;
    std::optional<std::string> stringValue_;
    std::string text_;
    std::size_t paragraphs_ = 0;
    std::size_t paragraphDepth_ = 0; // the depth of the paragraph open, 0 for none
    bool paragraphStart_ = false;
    bool rawSpace_ = false;
};

// A document with no office:spreadsheet element, or with one holding no table, is Corrupt.
void checkSheets(const Workbook& book, const ContentHandler& handler, const std::string& path) {
    if (!handler.spreadsheetSeen || book.sheetCount() == 0)
        throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(path), "其中没有工作表");
}

} // namespace

bool ods::isFlatDocument(std::span<const std::uint8_t> head) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    constexpr std::string_view kRoot = "<office:document";
    const std::size_t at = text.find(kRoot);
    // Fails when the root name is not found or when it ends the head, since the following
    // character cannot be checked.
    if (at == std::string_view::npos || at + kRoot.size() >= text.size())
        return false;
    const char next = text[at + kRoot.size()];
    // The next character must end the name, so "<office:document-content" (the root of a package's
    // content.xml) is not taken for a flat document.
    return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '>';
}

std::unique_ptr<Workbook> ods::readPackage(package::Package& package, std::uint64_t fileBytes) {
    // An encrypted package keeps its content.xml enciphered: say so rather
    // than calling it damaged XML.
    if (const std::int64_t manifest = package.find("META-INF/manifest.xml"); manifest >= 0) {
        // The manifest is read with a 4 MiB cap. Its text is only searched for the marker below.
        const std::string text =
            package.readSmallPart(manifest, "META-INF/manifest.xml", std::size_t{4} << 20);
        if (text.find("encryption-data") != std::string::npos)
            package.fail(EngineErrc::Encrypted, "文件设有密码");
    }
    const std::int64_t content = package.find("content.xml");
    if (content < 0)
        package.fail(EngineErrc::Corrupt, "缺少部件" + quoted("content.xml"));
    auto book = std::make_unique<Workbook>();
    // The cell cap is derived from the whole package's size, not from content.xml's unpacked size.
    book->limitToFileSize(fileBytes);
    ContentHandler handler(*book, package.fileName());
    package::parseXmlPart(package, content, "content.xml", handler);
    checkSheets(*book, handler, package.fileName());
    return book;
}

std::unique_ptr<Workbook> ods::readFlatDocument(std::span<const std::uint8_t> content,
                                                const std::string& path) {
    auto book = std::make_unique<Workbook>();
    // A flat document's size is its content's size, so the cap comes from the bytes given.
    book->limitToFileSize(content.size());
    ContentHandler handler(*book, path);
    package::parseXmlDocument(content, path, handler);
    // The check runs after parsing. "application/vnd.oasis.opendocument.text" is refused, while a
    // name that merely extends the spreadsheet type passes.
    if (!handler.mimeType.empty() && !handler.mimeType.starts_with(kSpreadsheetMimeType))
        throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(path),
                          "这是OpenDocument文档，不是电子表格");
    checkSheets(*book, handler, path);
    return book;
}

} // namespace vostrel::engine
