// Reads .xlsx, .xlsm and Strict OOXML workbooks: the zip package through libzip
// from memory, every XML part streamed (no DOM of a sheet): the small parts
// through expat, the worksheets through the sheet scanner (SheetScanner.h).

#include "excel/engine/Ascii.h"
#include "excel/engine/CellAddress.h"
#include "excel/engine/FileFormats.h"
#include "excel/engine/NumberFormat.h"
#include "excel/engine/SpreadsheetDates.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/xlsx/SheetScanner.h"
#include "excel/engine/xlsx/XlsxEscapes.h"
#include "excel/engine/xlsx/XlsxFormat.h"
#include "excel/engine/xlsx/XlsxPackage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vostrel::engine {

namespace {

using xlsx::attribute;
using xlsx::localName;
using xlsx::Package;
using xlsx::quoted;
using xlsx::XmlHandler;

// Element and attribute names from the parser are C strings, so names are compared by content, not
// by pointer.
bool equals(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

/// The folder of a part name, with its trailing "/" ("xl/workbook.xml" gives "xl/").
std::string folderOf(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Replaces each "%" followed by two hex digits with the byte they name, so "sheet%201.xml" becomes
// "sheet 1.xml". A "%" that lacks two hex digits after it is copied as it is.
std::string percentDecoded(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

/// Resolves a relationship target against the folder of its source part:
/// "worksheets/sheet1.xml" from "xl/" is "xl/worksheets/sheet1.xml", an absolute
/// "/xl/styles.xml" is "xl/styles.xml"; "." and ".." segments are folded.
std::string resolveTarget(const std::string& folder, const std::string& target) {
    // An absolute target keeps its leading slash. That slash gives an empty first segment, which
    // the loop drops, so the result never starts with "/".
    std::string path = !target.empty() && target.front() == '/' ? target : folder + target;
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The loop runs to <= size so the segment after the last slash is handled too; an empty one
    // from a trailing slash is skipped. A ".." at the top has nothing to pop and is dropped, so
    // "../../a.xml" from "xl/" gives "a.xml".
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        const std::string segment = path.substr(start, slash - start);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments) {
        if (!resolved.empty()) {
            resolved += '/';
        }
        resolved += segment;
    }
    return resolved;
}

/// The part holding the relationships of `part` ("xl/workbook.xml" gives
/// "xl/_rels/workbook.xml.rels", the package itself "_rels/.rels").
std::string relationshipsPartOf(const std::string& part) {
    const std::string folder = folderOf(part);
    return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

/// The last segment of a relationship type URI: "worksheet", "officeDocument", ...
/// (transitional and Strict types differ only before it).
std::string_view typeName(std::string_view type) {
    const std::size_t slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// One <Relationship> entry. An attribute that is absent leaves its field empty. Only
// TargetMode="External" marks it external, and lookups skip external entries.
struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
};

// Collects every element whose local name is Relationship, in document order, whatever its prefix
// or nesting. Text and end tags are ignored.
class RelationshipsHandler : public XmlHandler {
public:
    void start(const char* name, const char** attributes) {
        if (!equals(localName(name), "Relationship")) {
            return;
        }
        Relationship rel;
        if (const char* id = attribute(attributes, "Id")) {
            rel.id = id;
        }
        if (const char* type = attribute(attributes, "Type")) {
            rel.type = type;
        }
        if (const char* target = attribute(attributes, "Target")) {
            rel.target = target;
        }
        if (const char* mode = attribute(attributes, "TargetMode")) {
            rel.external = equals(mode, "External");
        }
        relationships.push_back(std::move(rel));
    }
    void end(const char*) {}
    void text(const char*, std::size_t) {}

    std::vector<Relationship> relationships;
};

// A part that is not in the package gives an empty list rather than an error. Each caller decides
// whether that matters: the workbook's own relationships are checked with contains() first.
std::vector<Relationship> readRelationships(Package& package, const std::string& part) {
    RelationshipsHandler handler;
    const std::int64_t index = package.find(part);
    if (index >= 0) {
        xlsx::parseXmlPart(package, index, part, handler);
    }
    return std::move(handler.relationships);
}

struct SheetEntry {
    std::string name;
    std::string relationshipId;
};

// The first element seen sets rootIsWorkbook. Later elements are still scanned even when the root
// is something else, so the caller must check rootIsWorkbook after parsing. date1904 counts as set
// only for "1" or "true".
class WorkbookHandler : public XmlHandler {
public:
    void start(const char* name, const char** attributes) {
        const char* local = localName(name);
        if (!rootSeen) {
            rootSeen = true;
            rootIsWorkbook = equals(local, "workbook");
            return;
        }
        if (equals(local, "workbookPr")) {
            if (const char* value = attribute(attributes, "date1904")) {
                date1904 = equals(value, "1") || equals(value, "true");
            }
        } else if (equals(local, "sheet")) {
            SheetEntry entry;
            // Attributes come as a null-terminated array of name/value pairs, so a[0] is a name
            // and a[1] its value.
            for (const char** a = attributes; a[0]; a += 2) {
                if (equals(a[0], "name")) {
                    entry.name = a[1];
                } else if (localName(a[0]) != a[0] && equals(localName(a[0]), "id")) {
                    entry.relationshipId = a[1];
                }
            }
            sheets.push_back(std::move(entry));
        }
    }
    void end(const char*) {}
    void text(const char*, std::size_t) {}

    bool rootSeen = false;
    bool rootIsWorkbook = false;
    bool date1904 = false;
    std::vector<SheetEntry> sheets;
};

/// Shared strings: each <si> is the concatenation of its <t> texts (plain or in
/// rich-text runs); phonetic runs (<rPh>) are left out.
class SharedStringsHandler : public XmlHandler {
public:
    // Each <si> adds one TextRef to strings, in document order, so a cell's shared-string number
    // indexes this vector directly. The texts themselves are stored in the workbook.
    SharedStringsHandler(Workbook& book, std::string fileName)
        : book_(book), fileName_(std::move(fileName)) {
        current_.reserve(256);
    }

    // A new <si> clears the text and the phonetic depth. A <t> asks for its text only inside an
    // item and outside any <rPh>, so phonetic runs add nothing.
    void start(const char* name, const char**) {
        const char* local = localName(name);
        if (equals(local, "si")) {
            current_.clear();
            inItem_ = true;
            phonetic_ = 0;
        } else if (equals(local, "t")) {
            if (inItem_ && phonetic_ == 0) {
                collectText(true);
            }
        } else if (equals(local, "rPh")) {
            ++phonetic_;
        }
    }
    // Escapes are decoded before fitToCell, so the cell limit applies to the decoded text. An item
    // is stored only when its <si> opened one, which keeps stray </si> tags from adding entries.
    void end(const char* name) {
        const char* local = localName(name);
        if (equals(local, "t")) {
            collectText(false);
        } else if (equals(local, "rPh")) {
            --phonetic_;
        } else if (equals(local, "si") && inItem_) {
            xlsx::decodeEscapes(current_);
            strings.push_back(book_.storeText(fitToCell(current_)));
            inItem_ = false;
        }
    }
    // The limit applies to the whole item, counted across all its <t> runs. The error names the
    // item by its 1-based position, which is strings.size() + 1 because the item is not stored
    // yet.
    void text(const char* s, std::size_t length) {
        if (current_.size() + length > xlsx::kMaxCollectedText) {
            throw EngineError(EngineErrc::TooLarge, ErrorPlace::ofFile(fileName_),
                              "共享字符串第" + std::to_string(strings.size() + 1) + "项过长");
        }
        current_.append(s, length);
    }

    std::vector<TextRef> strings;

private:
    Workbook& book_;
    std::string fileName_;
    std::string current_;
    bool inItem_ = false;
    int phonetic_ = 0;
};

// The whole string must be a number that fits an unsigned. Empty text, trailing characters or an
// overflow give the fallback.
unsigned parseUnsigned(const char* s, unsigned fallback) {
    unsigned value = 0;
    const char* end = s + std::strlen(s);
    const auto result = std::from_chars(s, end, value);
    return result.ec == std::errc() && result.ptr == end ? value : fallback;
}

/// Styles: the number format of each cell format (cellXfs), as a NumberStyle.
class StylesHandler : public XmlHandler {
public:
    // A <numFmt> counts only inside <numFmts>, and an <xf> only inside <cellXfs>, so the xf
    // entries of other lists do not shift the cell style indices. A missing or unreadable numFmtId
    // becomes 0.
    void start(const char* name, const char** attributes) {
        const char* local = localName(name);
        if (equals(local, "numFmts")) {
            inNumFmts_ = true;
        } else if (equals(local, "cellXfs")) {
            inCellXfs_ = true;
        } else if (inNumFmts_ && equals(local, "numFmt")) {
            const char* id = attribute(attributes, "numFmtId");
            const char* code = attribute(attributes, "formatCode");
            if (id && code) {
                // A repeated numFmtId keeps the last definition.
                customFormats_[parseUnsigned(id, 0)] = numberStyleOfCode(code);
            }
        } else if (inCellXfs_ && equals(local, "xf")) {
            const char* id = attribute(attributes, "numFmtId");
            formatIds_.push_back(id ? parseUnsigned(id, 0) : 0);
        }
    }
    void end(const char* name) {
        const char* local = localName(name);
        if (equals(local, "numFmts")) {
            inNumFmts_ = false;
        } else if (equals(local, "cellXfs")) {
            inCellXfs_ = false;
        }
    }
    void text(const char*, std::size_t) {}

    // Position k of the result is the style of a cell whose s attribute is k. An id defined in
    // <numFmts> takes its custom style; any other id goes to builtinNumberStyle.
    std::vector<NumberStyle> cellStyles() const {
        std::vector<NumberStyle> styles;
        styles.reserve(formatIds_.size());
        for (unsigned id : formatIds_) {
            const auto custom = customFormats_.find(id);
            styles.push_back(custom != customFormats_.end() ? custom->second
                                                            : builtinNumberStyle(id));
        }
        return styles;
    }

private:
    bool inNumFmts_ = false;
    bool inCellXfs_ = false;
    std::map<unsigned, NumberStyle> customFormats_;
    std::vector<unsigned> formatIds_;
};

// Strips XML whitespace (space, tab, line feed, carriage return) from both ends. It returns a view
// into the same text, so that text must outlive the result.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

/// One worksheet's <sheetData>, streamed: every cell goes straight into the
/// model. The hot path keeps to fixed buffers: no allocation per cell except
/// the texts the model stores.
class SheetHandler : public XmlHandler {
public:
    // Keeps references to the string table and the style list. Both must stay alive and unchanged
    // while the handler parses.
    SheetHandler(Package& package, Workbook& book, Sheet& sheet,
                 const std::vector<TextRef>& strings, const std::vector<NumberStyle>& styles)
        : package_(package), book_(book), sheet_(sheet), strings_(strings), styles_(styles) {
        value_.reserve(64);
        inline_.reserve(64);
    }

    void start(const char* name, const char** attributes) {
        // A one-letter name cannot carry a prefix, so the localName search is skipped for the
        // common single-letter elements.
        const char* local = name[1] == 0 ? name : localName(name);
        // Nothing outside <sheetData> is looked at. Its opening tag only switches the handler on.
        if (!inSheetData_) {
            if (equals(local, "sheetData")) {
                inSheetData_ = true;
            }
            return;
        }
        // The first letter of the name decides the case, so most elements are told apart without a
        // full string comparison.
        switch (local[0]) {
        case 'c':
            if (local[1] == 0) {
                startCell(attributes);
            }
            return;
        case 'v':
            // Opening a <v> clears the value buffer and points text at it. A <v> outside a cell is
            // ignored.
            if (local[1] == 0 && inCell_) {
                hasValue_ = true;
                value_.clear();
                target_ = &value_;
                collectText(true);
            }
            return;
        case 'f':
            if (local[1] == 0 && inCell_) {
                hasFormula_ = true;
            }
            return;
        case 'r':
            // A <row> that appears while a cell is open is ignored, so it cannot reset the
            // position in the middle of a cell.
            if (equals(local, "row")) {
                if (!inCell_) {
                    startRow(attributes);
                }
            } else if (equals(local, "rPh")) {
                ++phonetic_;
            }
            return;
        case 'i':
            // An <is> starts an inline string. Once seen, it wins over any <v> when the cell ends.
            if (local[1] == 's' && local[2] == 0 && inCell_) {
                inInline_ = true;
                hasInline_ = true;
                inline_.clear();
            }
            return;
        case 't':
            // Only a <t> inside <is> and outside any <rPh> is collected. A <t> found elsewhere in
            // the sheet data is skipped.
            if (local[1] == 0 && inInline_ && phonetic_ == 0) {
                target_ = &inline_;
                collectText(true);
            }
            return;
        default:
            return;
        }
    }

    void end(const char* name) {
        if (!inSheetData_) {
            return;
        }
        // Closing any <v> or <t> stops collection even if it was never started, which does no
        // harm.
        const char* local = name[1] == 0 ? name : localName(name);
        switch (local[0]) {
        case 'c':
            if (local[1] == 0 && inCell_) {
                endCell();
            }
            return;
        case 'v':
        case 't':
            if (local[1] == 0) {
                collectText(false);
            }
            return;
        case 'r':
            if (equals(local, "rPh") && phonetic_ > 0) {
                --phonetic_;
            }
            return;
        case 'i':
            if (local[1] == 's' && local[2] == 0) {
                inInline_ = false;
            }
            return;
        case 's':
            if (equals(local, "sheetData")) {
                inSheetData_ = false;
            }
            return;
        default:
            return;
        }
    }

    // Text goes to whichever buffer target_ points at. Going past the limit fails with TooLarge at
    // the current cell; package_.fail does not return, since the [[noreturn]] helpers below rely
    // on it.
    void text(const char* s, std::size_t length) {
        if (target_->size() + length > xlsx::kMaxCollectedText) {
            package_.fail(EngineErrc::TooLarge,
                          ErrorPlace::ofCell({}, sheet_.name(), row_, column_), "内容过长");
        }
        target_->append(s, length);
    }

private:
    enum class Type : std::uint8_t { Number, Shared, Str, Inline, Boolean, Error, Date };

    // fail reports only the sheet, while failCell also gives row_ and column_ as they stand when
    // it is called.
    [[noreturn]] void fail(const std::string& detail) const {
        package_.fail(EngineErrc::Corrupt, ErrorPlace::ofSheet({}, sheet_.name()), detail);
    }
    [[noreturn]] void failCell(const std::string& detail) const {
        package_.fail(EngineErrc::Corrupt, ErrorPlace::ofCell({}, sheet_.name(), row_, column_),
                      detail);
    }

    // A row's "r" attribute sets its number. Without one, the row follows the previous one: after
    // r="3", the next row without r is 4. Row 0, text that is not a number and rows past kMaxRows
    // fail. The column is reset, so cells without a reference start again at the first column.
    void startRow(const char** attributes) {
        const char* r = nullptr;
        for (const char** a = attributes; a[0]; a += 2) {
            if (a[0][0] == 'r' && a[0][1] == 0) {
                r = a[1];
                break;
            }
        }
        if (r) {
            std::uint32_t row = 0;
            const char* end = r + std::strlen(r);
            const auto result = std::from_chars(r, end, row);
            if (result.ec != std::errc() || result.ptr != end || row == 0) {
                fail("行号" + quoted(r) + "无效");
            }
            if (row > kMaxRows) {
                fail("行号" + std::string(r) + "超出1048576行");
            }
            row_ = row;
        } else {
            if (row_ >= kMaxRows) {
                fail("行数超出1048576行");
            }
            ++row_;
        }
        column_ = 0;
    }

    /// Parses a reference such as "B7" into row_ and column_.
    void setPosition(const char* ref) {
        const auto [column, letters] = leadingColumn(ref);
        if (column > kMaxColumns) {
            fail("单元格引用" + quoted(ref) + "超出XFD列");
        }
        const char* p = ref + letters;
        std::uint32_t row = 0;
        const char* digits = p;
        for (; *p >= '0' && *p <= '9'; ++p) {
            row = row * 10 + static_cast<std::uint32_t>(*p - '0');
            if (row > kMaxRows) {
                fail("单元格引用" + quoted(ref) + "超出1048576行");
            }
        }
        if (column == 0 || p == digits || *p != 0 || row == 0) {
            fail("单元格引用" + quoted(ref) + "无效");
        }
        row_ = row;
        column_ = column;
    }

    // Only one-letter attribute names are looked at (r, t, s). Longer or prefixed names are
    // skipped without comparing them.
    void startCell(const char** attributes) {
        const char* ref = nullptr;
        const char* type = nullptr;
        const char* style = nullptr;
        for (const char** a = attributes; a[0]; a += 2) {
            const char* key = a[0];
            if (key[1] != 0) {
                continue;
            }
            if (key[0] == 'r') {
                ref = a[1];
            } else if (key[0] == 't') {
                type = a[1];
            } else if (key[0] == 's') {
                style = a[1];
            }
        }
        if (ref) {
            setPosition(ref);
        } else {
            // A cell without a reference goes to the next column of the current row. Before any
            // <row>, the row counts as 1.
            if (row_ == 0) {
                row_ = 1;
            }
            if (column_ >= kMaxColumns) {
                fail("第" + std::to_string(row_) + "行的单元格超出XFD列");
            }
            ++column_;
        }
        type_ = Type::Number;
        if (type) {
            type_ = cellType(type);
        }
        // A style index that is not a whole number, or that lies past the end of the cellXfs list,
        // leaves the cell General. With three xf entries, s="5" gives General.
        style_ = NumberStyle::General;
        if (style) {
            unsigned index = 0;
            const char* end = style + std::strlen(style);
            const auto result = std::from_chars(style, end, index);
            if (result.ec == std::errc() && result.ptr == end && index < styles_.size()) {
                style_ = styles_[index];
            }
        }
        // Every per-cell flag is reset here, so nothing from the previous cell carries over.
        inCell_ = true;
        hasValue_ = false;
        hasFormula_ = false;
        hasInline_ = false;
        inInline_ = false;
        phonetic_ = 0;
    }

    // Maps the t attribute to a Type. A value it does not know, such as "x" or "num", fails the
    // cell as corrupt. failCell never returns, so no value is needed after it.
    Type cellType(const char* type) {
        switch (type[0]) {
        case 'n':
            if (type[1] == 0) {
                return Type::Number;
            }
            break;
        case 's':
            if (type[1] == 0) {
                return Type::Shared;
            }
            if (equals(type, "str")) {
                return Type::Str;
            }
            break;
        case 'i':
            if (equals(type, "inlineStr")) {
                return Type::Inline;
            }
            break;
        case 'b':
            if (type[1] == 0) {
                return Type::Boolean;
            }
            break;
        case 'e':
            if (type[1] == 0) {
                return Type::Error;
            }
            break;
        case 'd':
            if (type[1] == 0) {
                return Type::Date;
            }
            break;
        default:
            break;
        }
        failCell("类型" + quoted(type) + "无效");
    }

    // Decodes in place, so the buffer passed in is changed.
    void storeText(std::string& text) {
        xlsx::decodeEscapes(text);
        sheet_.setText(row_, column_, book_.storeText(fitToCell(text)), style_);
    }

    // Turning collection off first covers a <v> or <t> left open at the cell's end. An inline
    // string wins over the t attribute and any <v>.
    void endCell() {
        inCell_ = false;
        collectText(false);
        if (hasInline_) {
            storeText(inline_);
            return;
        }
        if (!hasValue_) {
            // A formula without a cached result reads as the empty text, as an
            // absent cell does (the engine does not calculate): it is not
            // stored, only counted in the used range.
            if (hasFormula_) {
                sheet_.noteEmptyFormula(row_, column_);
            }
            return;
        }
        switch (type_) {
        case Type::Number: {
            // A number value that is only whitespace is treated like an absent value: nothing is
            // stored, and a formula is still counted.
            const std::string_view digits = trimmed(value_);
            if (digits.empty()) {
                if (hasFormula_) {
                    sheet_.noteEmptyFormula(row_, column_);
                }
                return;
            }
            sheet_.setNumber(row_, column_, parseNumber(digits), style_);
            return;
        }
        case Type::Shared: {
            const std::string_view digits = trimmed(value_);
            std::uint32_t index = 0;
            const auto result =
                std::from_chars(digits.data(), digits.data() + digits.size(), index);
            // The index must be the whole trimmed text. from_chars already fails on empty text, so
            // the empty check only makes that explicit.
            if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
                digits.empty()) {
                failCell("共享字符串编号" + quoted(value_) + "无效");
            }
            if (index >= strings_.size()) {
                failCell("共享字符串编号" + std::to_string(index) + "超出共享字符串表（共" +
                         std::to_string(strings_.size()) + "项）");
            }
            sheet_.setText(row_, column_, strings_[index], style_);
            return;
        }
        case Type::Str:
        case Type::Inline:
            storeText(value_);
            return;
        case Type::Boolean: {
            const std::string_view v = trimmed(value_);
            if (v == "1" || v == "true") {
                sheet_.setBoolean(row_, column_, true);
            } else if (v == "0" || v == "false") {
                sheet_.setBoolean(row_, column_, false);
            } else {
                failCell("逻辑值" + quoted(value_) + "无效");
            }
            return;
        }
        case Type::Error: {
            const std::string_view v = trimmed(value_);
            // Known error texts become error values. Any other text falls through to a text cell.
            if (const auto error = errorValueFromText(v)) {
                sheet_.setError(row_, column_, *error);
            } else {
                // Newer error values (#SPILL!, #CALC!, ...) read as their own text.
                sheet_.setText(row_, column_, book_.storeText(fitToCell(v)), style_);
            }
            return;
        }
        case Type::Date: {
            // The value is passed without trimming. The cell's own style is replaced by Date, and
            // the serial follows the workbook's 1904 setting, which is set before any sheet is
            // read.
            const auto serial = isoDateSerial(value_);
            if (!serial) {
                failCell("日期" + quoted(value_) + "无效");
            }
            sheet_.setNumber(row_, column_, serialFromAutomation(*serial, book_.date1904()),
                             NumberStyle::Date);
            return;
        }
        }
    }

    // A leading "+" is removed because from_chars does not accept one. The fast plain-decimal path
    // is tried first; the general parse then takes forms such as exponents. A result that is
    // infinite or NaN fails the cell, as does any text left over.
    double parseNumber(std::string_view digits) {
        if (digits.front() == '+') {
            digits.remove_prefix(1);
        }
        if (const auto plain = xlsx::plainDecimal(digits)) {
            return *plain;
        }
        double number = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
            !std::isfinite(number)) {
            failCell("数值" + quoted(value_) + "无效");
        }
        return number;
    }

    Package& package_;
    Workbook& book_;
    Sheet& sheet_;
    const std::vector<TextRef>& strings_;
    const std::vector<NumberStyle>& styles_;

    // The current cell position, counted from 1. A value of 0 means no row or column yet.
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    Type type_ = Type::Number;
    NumberStyle style_ = NumberStyle::General;
    bool inSheetData_ = false;
    bool inCell_ = false;
    bool hasValue_ = false;
    bool hasFormula_ = false;
    bool hasInline_ = false;
    bool inInline_ = false;
    // How deep the <rPh> elements are nested. Text is collected only at depth 0.
    int phonetic_ = 0;
    std::string value_;
    std::string inline_;
    // The buffer that text() appends to, either value_ or inline_.
    std::string* target_ = &value_;
};

/// Feeds a handler written for expat from the scanner.
template <class Handler>
class HandlerSink final : public xlsx::ScanSink {
public:
    // Passes scanner events to an expat-style handler. Text is delivered only while the handler's
    // collecting_ flag is set, which is the flag its collectText calls control.
    explicit HandlerSink(Handler& handler) : handler_(handler) {}
    void start(const char* name, const char** attributes) override {
        handler_.start(name, attributes);
    }
    void end(const char* name) override { handler_.end(name); }
    bool wantsText() const override { return handler_.collecting_; }
    void text(const char* data, std::size_t length) override { handler_.text(data, length); }

private:
    Handler& handler_;
};

// Returns the first internal relationship whose type ends with the given name, so transitional and
// Strict URIs both match. Returns null when there is none.
const Relationship* findRelationship(const std::vector<Relationship>& rels, std::string_view type) {
    for (const Relationship& rel : rels) {
        if (!rel.external && typeName(rel.type) == type) {
            return &rel;
        }
    }
    return nullptr;
}

/// Index of the part a relationship points to (the target as written, then
/// percent-decoded), or -1.
std::int64_t locateTarget(const Package& package, const std::string& folder,
                          const std::string& target, std::string& partName) {
    // The target is first tried as written, so a part whose name really contains "%" is still
    // found. Only when that fails is it tried percent-decoded. partName ends up as the last name
    // tried.
    partName = resolveTarget(folder, target);
    std::int64_t index = package.find(partName);
    if (index < 0 && target.find('%') != std::string::npos) {
        partName = resolveTarget(folder, percentDecoded(target));
        index = package.find(partName);
    }
    return index;
}

/// A part found through a relationship of the workbook, or where Excel puts it
/// when the relationship is missing.
std::int64_t workbookPart(const Package& package, const std::vector<Relationship>& rels,
                          const std::string& folder, std::string_view type,
                          const std::string& fallback, std::string& partName) {
    // A relationship whose target part is missing also falls back to the usual place. partName
    // then holds that fallback name even when it is not found either.
    if (const Relationship* rel = findRelationship(rels, type)) {
        const std::int64_t index = locateTarget(package, folder, rel->target, partName);
        if (index >= 0) {
            return index;
        }
    }
    partName = folder + fallback;
    return package.find(partName);
}

// The order matters: root relationships, then the workbook part, then its required relationships,
// then styles and shared strings, and last the sheets. The sheets need the style list and string
// table that are built before them.
std::unique_ptr<Workbook> readOfficePackage(Package& package, std::uint64_t fileBytes,
                                            SheetParser parser) {
    std::string bookPart;
    for (const Relationship& rel : readRelationships(package, "_rels/.rels")) {
        if (!rel.external && typeName(rel.type) == "officeDocument") {
            std::string partName;
            if (locateTarget(package, "", rel.target, partName) >= 0) {
                bookPart = partName;
                break;
            }
        }
    }
    // Used only when no internal officeDocument relationship leads to a part that exists.
    if (bookPart.empty() && package.contains("xl/workbook.xml")) {
        bookPart = "xl/workbook.xml";
    }
    // Checked before the empty case. ends_with is false for an empty name, so a package with no
    // workbook still reports NotSpreadsheet.
    if (bookPart.ends_with(".bin")) {
        package.fail(EngineErrc::UnsupportedFormat,
                     "工作簿部件" + quoted(bookPart) + "是二进制格式（.xlsb）");
    }
    if (bookPart.empty()) {
        package.fail(EngineErrc::NotSpreadsheet,
                     "这是ZIP文件，但其中没有工作簿（缺少xl/workbook.xml）");
    }

    auto book = std::make_unique<Workbook>();
    book->limitToFileSize(fileBytes);
    WorkbookHandler bookHandler;
    // bookPart was either located or confirmed with contains, so find gives a valid index here.
    xlsx::parseXmlPart(package, package.find(bookPart), bookPart, bookHandler);
    if (!bookHandler.rootIsWorkbook) {
        package.fail(EngineErrc::Corrupt, "部件" + quoted(bookPart) + "不是工作簿");
    }
    if (bookHandler.sheets.empty()) {
        package.fail(EngineErrc::Corrupt, "其中没有工作表");
    }
    book->setDate1904(bookHandler.date1904);

    const std::string folder = folderOf(bookPart);
    const std::string relsPart = relationshipsPartOf(bookPart);
    // Unlike the package's root relationships, which may be missing, the workbook's relationships
    // part is required, because sheets are found only through it.
    if (!package.contains(relsPart)) {
        package.fail(EngineErrc::Corrupt, "缺少部件" + quoted(relsPart));
    }
    const std::vector<Relationship> rels = readRelationships(package, relsPart);

    std::vector<NumberStyle> styles;
    std::string partName;
    if (const std::int64_t index =
            workbookPart(package, rels, folder, "styles", "styles.xml", partName);
        index >= 0) {
        StylesHandler handler;
        xlsx::parseXmlPart(package, index, partName, handler);
        styles = handler.cellStyles();
    }

    std::vector<TextRef> strings;
    if (const std::int64_t index =
            workbookPart(package, rels, folder, "sharedStrings", "sharedStrings.xml", partName);
        index >= 0) {
        SharedStringsHandler handler(*book, package.fileName());
        xlsx::parseXmlPart(package, index, partName, handler);
        strings = std::move(handler.strings);
    }

    // Each worksheet part is read once: two sheets sharing a part would only
    // multiply the work a small file can demand.
    // Relationships by id (the first of an id counts) and the parts read so
    // far are looked up in maps: a workbook may list tens of thousands of sheets.
    std::unordered_map<std::string_view, const Relationship*> relationshipsById;
    // emplace keeps the first entry for a repeated id. The string_view keys point into rels, which
    // outlives the map and is never changed.
    relationshipsById.reserve(rels.size());
    for (const Relationship& candidate : rels) {
        if (!candidate.external) {
            relationshipsById.emplace(candidate.id, &candidate);
        }
    }
    std::unordered_set<std::string> partsRead;
    for (const SheetEntry& entry : bookHandler.sheets) {
        const auto found = relationshipsById.find(entry.relationshipId);
        const Relationship* rel = found == relationshipsById.end() ? nullptr : found->second;
        if (!rel) {
            package.fail(EngineErrc::Corrupt, ErrorPlace::ofSheet({}, entry.name),
                         "关系" + quoted(entry.relationshipId) + "不存在");
        }
        const std::string_view type = typeName(rel->type);
        // A chart sheet is added by name to keep its place in the sheet order, but its part is not
        // read.
        if (type == "chartsheet") {
            book->addSheet(entry.name, Sheet::Kind::Chart);
            continue;
        }
        const std::int64_t index = locateTarget(package, folder, rel->target, partName);
        if (index < 0) {
            package.fail(EngineErrc::Corrupt, ErrorPlace::ofSheet({}, entry.name),
                         "部件" + quoted(partName) + "不存在");
        }
        if (partName.size() >= 4 && partName.compare(partName.size() - 4, 4, ".bin") == 0) {
            package.fail(EngineErrc::UnsupportedFormat, ErrorPlace::ofSheet({}, entry.name),
                         "工作表是二进制格式（.xlsb）");
        }
        // The key is lowered to ASCII, so part names that differ only in ASCII case count as the
        // same part.
        std::string key = asciiLowered(partName);
        if (!partsRead.insert(std::move(key)).second) {
            package.fail(EngineErrc::Corrupt, ErrorPlace::ofSheet({}, entry.name),
                         "与另一工作表共用部件" + quoted(partName));
        }
        Sheet& sheet = book->addSheet(entry.name, Sheet::Kind::Worksheet);
        SheetHandler handler(package, *book, sheet, strings, styles);
        // The scanner is tried first. On any outcome other than Scanned, the same handler, which
        // has had no events, parses the part through expat instead.
        if (parser == SheetParser::Scanner) {
            HandlerSink<SheetHandler> sink(handler);
            if (xlsx::scanSheetPart(package, index, partName, sink) == xlsx::ScanOutcome::Scanned) {
                continue;
            }
            // Not UTF-8 (nothing was delivered yet): expat reads it.
        }
        xlsx::parseXmlPart(package, index, partName, handler);
    }
    return book;
}

} // namespace

std::unique_ptr<Workbook> xlsx::readPackage(package::Package& package, std::uint64_t fileBytes) {
    // This path always uses the scanner for sheets.
    return readOfficePackage(package, fileBytes, SheetParser::Scanner);
}

std::unique_ptr<Workbook> xlsx::readWorkbook(std::span<const std::uint8_t> content,
                                             const std::string& name) {
    return readWorkbook(content, name, SheetParser::Scanner);
}

std::unique_ptr<Workbook> xlsx::readWorkbook(std::span<const std::uint8_t> content,
                                             const std::string& name, SheetParser parser) {
    Package package(content, name);
    // The size of the in-memory content serves as the file size for the workbook's limits.
    return readOfficePackage(package, content.size(), parser);
}

} // namespace vostrel::engine
