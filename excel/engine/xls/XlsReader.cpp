// Reads .xls workbooks: BIFF8 and BIFF5 streams inside a compound file, and the
// single-sheet BIFF2 to BIFF4 files that are a bare record stream.

#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/NumberFormat.h"
#include "excel/engine/ReadProgress.h"
#include "excel/engine/Unicode.h"
#include "excel/engine/xls/Biff.h"
#include "excel/engine/xls/XlsCompoundFile.h"
#include "excel/engine/xls/XlsFormat.h"
#include "excel/engine/xls/XlsText.h"

#include <cstring>
#include <optional>

namespace vostrel::engine {

namespace {

using xls::BiffDamage;
using xls::Body;
using xls::Record;
using xls::RecordStream;
using xls::SegmentReader;

namespace id = xls::id;
using xls::errorFromCode;

namespace substream = xls::substream;

// BOUNDSHEET sheet types.
constexpr std::uint8_t kSheetChart = 2, kSheetModule = 6;

// Takes the part after the last '/' and drops the last extension, but keeps a leading dot. For
// example, "/in/report.xls" gives "report", ".xls" stays ".xls" because its dot is at position 0,
// and "a.b.xls" gives "a.b".
std::string fileBaseName(const std::string& name) {
    std::string base =
        name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    const auto dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return base;
}

// Decodes an RK number. When bit 1 is set, the upper 30 bits are a signed integer. When it is
// clear, they are the top 30 bits of a double whose low 34 bits are zero. Bit 0 then divides the
// value by 100. For example, 403 = (100 << 2) | 3 gives 100 / 100 = 1.0, and 0x3FF00000 gives the
// double 1.0.
double rkValue(std::uint32_t rk) {
    double value;
    if (rk & 2) {
        // Shifting the signed value keeps its sign, so 0xFFFFFFFE, which is -2 as a signed
        // integer, gives -1.
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 1) ? value / 100.0 : value;
}

// One BOUNDSHEET entry from the globals, kept until readSheets seeks to `offset`, the stream
// position of the sheet's BOF. `type` is compared against kSheetChart and kSheetModule.
struct SheetEntry {
    std::string name;
    std::uint32_t offset = 0;
    std::uint8_t type = 0;
};

// Reads one BIFF record stream into a Workbook in a single forward pass, with seeks only between
// sheets. The current sheet, cell position and any formula waiting for its text are kept as state
// between records.
class BiffReader {
public:
    // name_ is held by reference, so the string passed as `name` must outlive the reader. The
    // stream bytes are viewed by stream_ and records_ and are never copied.
    BiffReader(std::span<const std::uint8_t> stream, bool bookStream, const std::string& name)
        : stream_(stream), records_(stream), bookStream_(bookStream), name_(name) {}

    // limitToFileSize gets the stream size before any cell is added. A BiffDamage thrown anywhere
    // in the walk becomes a Corrupt EngineError naming the file, sheet and cell or record position
    // reached at that moment. An EngineError thrown directly passes through unchanged.
    std::unique_ptr<Workbook> read() {
        workbook_ = std::make_unique<Workbook>();
        workbook_->limitToFileSize(stream_.size());
        try {
            readAll();
        } catch (const BiffDamage& damage) {
            throw EngineError(EngineErrc::Corrupt, damagePlace(), recordWhere() + damage.what());
        }
        return std::move(workbook_);
    }

private:
    // The file, the sheet and the cell being read, for the message of the damage found there.
    ErrorPlace damagePlace() const {
        // row_ is 1-based and is zero between cells, so a zero row means no cell is current and
        // only the file and sheet are named.
        ErrorPlace place = ErrorPlace::ofSheet(name_, sheet_ ? sheet_->name() : std::string());
        if (row_ != 0) {
            place.row = row_;
            place.column = column_;
        }
        return place;
    }

    // Outside a cell, the damaged record is named by its position in the stream.
    std::string recordWhere() const {
        // This applies only when no cell is current and a record has been read since the last
        // reset. readSheets clears haveRecord_ before each seek, so a bad sheet offset is not
        // blamed on the previous record.
        if (row_ == 0 && haveRecord_)
            return "位置" + std::to_string(recordOffset_) + "的记录：";
        return {};
    }

    [[noreturn]] void unsupported(const std::string& what) const {
        throw EngineError(EngineErrc::UnsupportedFormat, ErrorPlace::ofFile(name_), "这是" + what);
    }

    // Every record passes through here, so the progress report, the record offset used in messages
    // and the cleared cell position stay in step with the stream. Resetting row_ keeps damage in a
    // non-cell record from being reported at the last cell.
    bool nextRecord(Record& r) {
        if (!records_.next(r))
            return false;
        reportReading(r.offset, stream_.size());
        haveRecord_ = true;
        recordOffset_ = r.offset;
        row_ = 0;
        return true;
    }

    // The first record decides the BIFF version and the substream type. BIFF5/8 globals lead to
    // sheets found through their BOUNDSHEET offsets, while a worksheet or macro substream of an
    // older version is read as the only sheet.
    void readAll() {
        Record bof;
        if (!nextRecord(bof))
            throw BiffDamage("工作簿数据为空");
        const Body body(bof.data);
        std::uint16_t type = 0;
        switch (bof.id) {
        case id::Bof: {
            const std::uint16_t version = body.u16(0);
            type = body.u16(2);
            // The BOF's version word picks BIFF8 (0x0600) or BIFF5 (0x0500). For any other value,
            // a stream taken from a compound file's book stream counts as 5 and anything else as
            // 8.
            biff_ = version == 0x0600 ? 8 : version == 0x0500 ? 5 : bookStream_ ? 5 : 8;
            break;
        }
        case id::Bof4:
            biff_ = 4;
            type = body.u16(2);
            break;
        case id::Bof3:
            biff_ = 3;
            type = body.u16(2);
            break;
        case id::Bof2:
            biff_ = 2;
            type = body.u16(2);
            break;
        default:
            // A first record that is no BOF of any version means the bytes are not a spreadsheet,
            // rather than a damaged one.
            throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(name_));
        }
        // Only BIFF5 and later have a globals substream. A globals-typed BOF of an older version
        // falls through to the type checks below.
        if (biff_ >= 5 && type == substream::Globals) {
            readGlobals();
            readSheets();
            // A workbook always has a sheet; one without is refused, as for .xlsx.
            if (workbook_->sheetCount() == 0)
                throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(name_), "其中没有工作表");
            return;
        }
        if (type == substream::Workspace)
            unsupported("Excel 4.0工作簿（BIFF4W）");
        if (type != substream::Worksheet && type != substream::Macro)
            unsupported("不含工作表的旧版文件");
        // A single-sheet file: the spreadsheet names its sheet after the file.
        std::string sheetName = fileBaseName(name_);
        if (sheetName.empty())
            sheetName = "Sheet1";
        // Cut to 31 bytes.
        if (sheetName.size() > 31)
            sheetName.resize(31);
        // singleSheet_ makes readSheetBody also handle the workbook-setting records, because such
        // a file has no separate globals.
        sheet_ = &workbook_->addSheet(sheetName);
        singleSheet_ = true;
        readSheetBody();
    }

    // ---- Workbook globals (BIFF5 and BIFF8) ----

    void readGlobals() {
        // Reads up to the globals EOF. Nested substreams are skipped whole, shared settings are
        // applied, and only BOUNDSHEET and SST records are kept for later. Running out of records
        // before the EOF is damage.
        Record r;
        for (;;) {
            if (!nextRecord(r))
                throw BiffDamage("工作簿数据在结束标记之前被截断");
            if (r.id == id::Eof)
                return;
            if (r.id == id::Bof) {
                skipSubstream();
                continue;
            }
            if (handleSharedRecord(r))
                continue;
            switch (r.id) {
            case id::BoundSheet:
                readBoundSheet(Body(r.data));
                break;
            case id::Sst:
                readSst(r);
                break;
            default:
                break;
            }
        }
    }

    // Records that carry workbook settings: in the globals of BIFF5/8, and in
    // the one substream of BIFF2-4 files. True when `r` was one of them.
    bool handleSharedRecord(const Record& r) {
        // FILEPASS aborts the whole read as Encrypted. Every format and XF record kind is consumed
        // (returns true) whatever the version, but it is recorded only when it matches biff_. A
        // record of another version therefore never shifts the XF or format numbering.
        const Body body(r.data);
        switch (r.id) {
        case id::FilePass:
            throw EngineError(EngineErrc::Encrypted, ErrorPlace::ofFile(name_));
        case id::CodePage:
            codePage_.setCodePage(body.u16(0));
            return true;
        case id::DateMode:
            workbook_->setDate1904(body.u16(0) == 1);
            return true;
        case id::Format:
            if (biff_ >= 4)
                readFormat(body);
            return true;
        case id::Format2:
            if (biff_ <= 3)
                readFormat(body);
            return true;
        case id::Xf:
            // The index into xfFormats_ is the XF number: the n-th XF record read becomes XF n.
            // BIFF5/8 keep its format index as a 16-bit word at offset 2.
            if (biff_ >= 5)
                xfFormats_.push_back(body.u16(2));
            return true;
        case id::Xf4:
        case id::Xf3:
            // BIFF3/4 keep the format index in a single byte at offset 1.
            if (biff_ == 3 || biff_ == 4)
                xfFormats_.push_back(body.u8(1));
            return true;
        case id::Xf2:
            // BIFF2 keeps it in the low 6 bits of byte 2, so it ranges over 0 to 63.
            if (biff_ == 2)
                xfFormats_.push_back(body.u8(2) & 0x3F);
            return true;
        default:
            return false;
        }
    }

    // Maps a format code to a NumberStyle stored under the format's index in formatStyles_. A
    // later FORMAT record with the same index overrides the earlier one.
    void readFormat(const Body& body) {
        std::uint16_t index;
        std::string code;
        if (biff_ >= 4) {
            index = body.u16(0);
            // BIFF8 codes are Unicode strings with a 16-bit count. BIFF4/5 codes are a one-byte
            // length followed by code-page bytes.
            if (biff_ == 8) {
                readUnicodeString(body, 2, 2, code);
            } else {
                const std::size_t length = body.u8(2);
                codePage_.append(code, body.bytes(3, length));
            }
        } else {
            // BIFF2-3 formats have no number: they count up from 0 in file order.
            index = static_cast<std::uint16_t>(formatsInOrder_++);
            const std::size_t length = body.u8(0);
            codePage_.append(code, body.bytes(1, length));
        }
        formatStyles_[index] = static_cast<std::int8_t>(numberStyleOfCode(code));
    }

    // Offset 0 holds the absolute stream position of the sheet's BOF and byte 5 the sheet type.
    // The name follows at 6: in BIFF8 as a string with a one-byte count, otherwise as a one-byte
    // length followed by code-page bytes.
    void readBoundSheet(const Body& body) {
        SheetEntry entry;
        entry.offset = body.u32(0);
        entry.type = body.u8(5);
        if (biff_ == 8) {
            readUnicodeString(body, 6, 1, entry.name);
        } else {
            const std::size_t length = body.u8(6);
            codePage_.append(entry.name, body.bytes(7, length));
        }
        sheets_.push_back(std::move(entry));
    }

    // A BIFF8 string inside one record without rich text or phonetic data
    // (sheet names, format codes): a character count of `countBytes` bytes, a
    // flag byte, then the characters.
    void readUnicodeString(const Body& body, std::size_t at, std::size_t countBytes,
                           std::string& out) {
        // Bit 0 of the flag byte selects UTF-16 (two little-endian bytes per character) or 8-bit
        // characters, which are widened to the same code units. No other flag bit is read here.
        // units_ is scratch space reused by each call.
        const std::size_t count = countBytes == 1 ? body.u8(at) : body.u16(at);
        const std::uint8_t flags = body.u8(at + countBytes);
        const std::size_t pos = at + countBytes + 1;
        units_.clear();
        if (flags & 0x01) {
            // bytes() checks 2 * count against the body first, so a count larger than the record
            // throws BiffDamage before any unit is read.
            const auto raw = body.bytes(pos, 2 * count);
            for (std::size_t i = 0; i < count; ++i)
                units_.push_back(static_cast<char16_t>(u16At(raw.data() + 2 * i)));
        } else {
            for (std::uint8_t b : body.bytes(pos, count))
                units_.push_back(b);
        }
        appendUtf16(out, units_);
    }

    // A BIFF8 string that may continue in CONTINUE records.
    void readContinuedString(SegmentReader& in, std::string& out) {
        // The header comes in this order: the count, the flags, the run count if bit 3 is set, and
        // the phonetic size if bit 2 is set. After the characters, 4 bytes per run and the
        // phonetic bytes are skipped, so the reader lands on the next string. For example, flags
        // 0x09 with 3 runs read UTF-16 characters and then skip 12 bytes.
        const std::size_t count = in.u16();
        const std::uint8_t flags = in.u8();
        const std::uint16_t runs = (flags & 0x08) ? in.u16() : 0;
        const std::uint32_t phonetic = (flags & 0x04) ? in.u32() : 0;
        units_.clear();
        in.chars(count, (flags & 0x01) != 0, units_);
        in.skip(std::uint64_t{runs} * 4);
        in.skip(phonetic);
        appendUtf16(out, units_);
    }

    // A BIFF2-5 byte string with a length of `countBytes` bytes, which may continue.
    void readByteString(SegmentReader& in, std::size_t countBytes, std::string& out) {
        // Bytes are collected across CONTINUE segments into scratch_ with no flag bytes between
        // them. They are then decoded as a whole in the workbook's code page, so a multibyte
        // character split across records still decodes as one.
        const std::size_t length = countBytes == 1 ? in.u8() : in.u16();
        scratch_.clear();
        in.bytes(length, scratch_);
        codePage_.append(out, std::span(reinterpret_cast<const std::uint8_t*>(scratch_.data()),
                                        scratch_.size()));
    }

    // The SST and its CONTINUE records are read as one. Each string is stored once in the
    // workbook, and sst_ maps the string's index to the stored TextRef that LABELSST cells look
    // up.
    void readSst(const Record& first) {
        records_.gather(first, segments_);
        SegmentReader in(segments_);
        in.u32(); // total references
        const std::uint32_t unique = in.u32();
        // The declared count is a hint: strings take at least 3 bytes each.
        sst_.reserve(std::min<std::size_t>(unique, stream_.size() / 3));
        std::string text;
        // Stops at the declared count or at the end of the data, whichever comes first. A short
        // SST therefore holds fewer entries, and LABELSST reports any index past them.
        for (std::uint32_t i = 0; i < unique && !in.atEnd(); ++i) {
            text.clear();
            readContinuedString(in, text);
            sst_.push_back(workbook_->storeText(fitToCell(text)));
        }
    }

    // Called right after a BOF, so depth starts at 1. Nested BOF/EOF pairs are counted, so only
    // the matching EOF ends the skip.
    void skipSubstream() {
        Record r;
        int depth = 1;
        while (depth > 0) {
            if (!nextRecord(r))
                throw BiffDamage("嵌入的数据在结束标记之前被截断");
            if (r.id == id::Bof)
                ++depth;
            else if (r.id == id::Eof)
                --depth;
        }
    }

    // ---- Sheets ----

    void readSheets() {
        // Sheets are read in BOUNDSHEET order by seeking to each one. Module sheets are left out,
        // and chart sheets are added as chart entries without reading their records.
        for (const SheetEntry& entry : sheets_) {
            if (entry.type == kSheetModule)
                continue;
            if (entry.type == kSheetChart) {
                workbook_->addSheet(entry.name, Sheet::Kind::Chart);
                continue;
            }
            sheet_ = &workbook_->addSheet(entry.name);
            // Cleared so that, if the sheet's start turns out to be invalid, the message does not
            // name the last globals record.
            haveRecord_ = false;
            records_.seek(entry.offset);
            Record bof;
            // Each worksheet must start with a BIFF5/8 BOF at its recorded offset.
            if (entry.offset >= stream_.size() || !nextRecord(bof) || bof.id != id::Bof)
                throw BiffDamage("工作表的起始位置无效");
            const std::size_t start = records_.position();
            readSheetBody();
            // Sheets never share records: more sheet data than the stream holds
            // means several sheets point into the same records.
            sheetBytes_ += records_.position() - start;
            // For example, two sheets whose offsets point at the same 600 bytes of a 1000-byte
            // stream add up to 1200, which is more than 1000, so the read stops instead of parsing
            // those records again.
            if (sheetBytes_ > stream_.size())
                throw BiffDamage("多个工作表指向同一段数据");
            sheet_ = nullptr;
        }
    }

    // In BIFF2-4 sheets, a BOF of any of the four versions opens a nested substream. In BIFF5 and
    // later, only the one BOF id does.
    bool isBof(std::uint16_t recordId) const {
        if (biff_ >= 5)
            return recordId == id::Bof;
        return recordId == id::Bof || recordId == id::Bof4 || recordId == id::Bof3 ||
               recordId == id::Bof2;
    }

    // The records of one sheet after its BOF, up to its EOF; nested substreams
    // (embedded charts) are skipped.
    void readSheetBody() {
        // depth counts nested substreams. Their records are skipped until the matching EOF, and
        // the EOF that brings depth back to 0 ends the sheet.
        Record r;
        int depth = 1;
        for (;;) {
            if (!nextRecord(r))
                throw BiffDamage("工作表在结束标记之前被截断");
            // A formula with a text result leaves pendingString_ set. Shared-formula, array and
            // table records may sit between the formula and its STRING, so they keep the text
            // pending. Any other record first gives the formula the empty text, and only then is
            // itself handled.
            if (pendingString_ && r.id != id::String && r.id != id::String2 &&
                r.id != id::ShrFmla && r.id != id::Array && r.id != id::Array2 &&
                r.id != id::Table && r.id != id::Table2)
                resolvePendingString(nullptr);
            if (isBof(r.id)) {
                ++depth;
                continue;
            }
            if (r.id == id::Eof) {
                if (--depth == 0)
                    return;
                continue;
            }
            if (depth > 1)
                continue;
            // Format, XF and code-page records are handled inside the sheet only in single-sheet
            // files. In a BIFF5/8 sheet they go on to readCellRecord.
            if (singleSheet_ && handleSharedRecord(r))
                continue;
            if (r.id == id::FilePass)
                throw EngineError(EngineErrc::Encrypted, ErrorPlace::ofFile(name_));
            readCellRecord(r);
        }
    }

    // Converts the record's 0-based row and column to the 1-based positions the sheet uses,
    // keeping them in row_ and column_ for messages. Row 0 becomes 1, so row_ is never 0 while a
    // cell is current. A column past kMaxColumns is damage.
    void at(std::uint16_t row, std::uint16_t column) {
        row_ = std::uint32_t{row} + 1;
        column_ = std::uint32_t{column} + 1;
        if (column_ > kMaxColumns)
            throw BiffDamage("列号超出范围");
    }

    // A style defined by a FORMAT record wins. Otherwise BIFF4 and later use the built-in meaning
    // of the index, while BIFF2-3 fall back to General, since their indices only count FORMAT2
    // records. formatStyles_ has 65536 entries, so every 16-bit index is in range.
    NumberStyle styleOfFormat(std::uint16_t format) const {
        const std::int8_t defined = formatStyles_[format];
        if (defined >= 0)
            return static_cast<NumberStyle>(defined);
        return biff_ >= 4 ? builtinNumberStyle(format) : NumberStyle::General;
    }

    // Without any XF records, every cell is General. With them, an XF number past the last one
    // read is damage: with 20 XFs read, XF 20 throws.
    NumberStyle styleOfXf(std::uint16_t xf) const {
        if (xfFormats_.empty())
            return NumberStyle::General;
        if (xf >= xfFormats_.size())
            throw BiffDamage("单元格格式编号超出范围");
        return styleOfFormat(xfFormats_[xf]);
    }

    // BIFF2 cells carry three attribute bytes instead of an XF number.
    NumberStyle styleOfAttributes(const Body& body) {
        // The low 6 bits of byte 4 give the XF number, and 63 means the number comes from the
        // latest IXFE record. When the file has no XF records, the format index is taken from the
        // low 6 bits of byte 5 instead.
        std::uint16_t xf = body.u8(4) & 0x3F;
        if (xf == 63)
            xf = ixfe_;
        if (!xfFormats_.empty())
            return styleOfXf(xf);
        return styleOfFormat(body.u8(5) & 0x3F);
    }

    void setNumber(double value, NumberStyle style) {
        sheet_->setNumber(row_, column_, value, style);
    }

    void setBlank(NumberStyle style) {
        // A blank without a format is no different from an absent cell.
        if (style != NumberStyle::General)
            sheet_->setBlank(row_, column_, style);
    }

    // When isError is zero, value is stored as a boolean, and any non-zero value is true.
    // Otherwise value is an error code, and a code unknown to errorFromCode is damage.
    void setBoolErr(std::uint8_t value, std::uint8_t isError) {
        if (isError == 0) {
            sheet_->setBoolean(row_, column_, value != 0);
            return;
        }
        const auto error = errorFromCode(value);
        if (!error)
            throw BiffDamage("未知的错误值");
        sheet_->setError(row_, column_, *error);
    }

    // The cached result of a formula: 8 bytes at `at`.
    void setFormulaResult(const Body& body, std::size_t at, NumberStyle style) {
        // When the top two bytes of the 8-byte result are not 0xFFFF, the 8 bytes are a double.
        // When they are 0xFFFF, byte 0 selects text, boolean, error or empty, and byte 2 holds the
        // boolean or error value.
        if (body.u16(at + 6) != 0xFFFF) {
            setNumber(body.f64(at), style);
            return;
        }
        switch (body.u8(at)) {
        case 0: // a text, in the STRING record that follows
            // The text arrives in a later STRING record, so the cell's position is saved, because
            // other records may be read before that one.
            pendingString_ = true;
            pendingRow_ = row_;
            pendingColumn_ = column_;
            break;
        case 1:
            sheet_->setBoolean(row_, column_, body.u8(at + 2) != 0);
            break;
        case 2:
            setBoolErr(body.u8(at + 2), 1);
            break;
        default: // 3: the empty text; anything else: no cached result
            sheet_->setText(row_, column_, TextRef{});
            break;
        }
    }

    // The formula awaiting its text result gets `text`, or the empty text when
    // the STRING record is missing.
    void resolvePendingString(const std::string* text) {
        // Swaps the pending cell into row_ and column_ for the setText call and then back, so the
        // current record's position in messages is kept. pendingString_ is cleared first, so a
        // second STRING record is ignored.
        pendingString_ = false;
        const std::uint32_t row = row_, column = column_;
        row_ = pendingRow_;
        column_ = pendingColumn_;
        sheet_->setText(row_, column_, text ? fitToCell(*text) : std::string_view());
        row_ = row;
        column_ = column;
    }

    // Each case calls at() before reading the XF or the value, so damage found in either is
    // reported at that cell.
    void readCellRecord(const Record& r) {
        const Body body(r.data);
        switch (r.id) {
        case id::LabelSst: {
            at(body.u16(0), body.u16(2));
            const NumberStyle style = styleOfXf(body.u16(4));
            const std::uint32_t index = body.u32(6);
            // An index beyond the SST strings actually read is damage.
            if (index >= sst_.size())
                throw BiffDamage("共享字符串编号超出范围");
            sheet_->setText(row_, column_, sst_[index], style);
            break;
        }
        case id::Number:
            at(body.u16(0), body.u16(2));
            setNumber(body.f64(6), styleOfXf(body.u16(4)));
            break;
        case id::Rk:
            at(body.u16(0), body.u16(2));
            setNumber(rkValue(body.u32(6)), styleOfXf(body.u16(4)));
            break;
        case id::MulRk: {
            // The body holds the row and first column, then 6 bytes per cell (XF and RK), then a
            // 2-byte last column. The 4 header bytes plus the 2 trailing bytes are subtracted
            // before dividing. For example, a 24-byte body holds (24 - 6) / 6 = 3 cells, and its
            // last-column word must equal first + 2.
            body.need(6);
            const std::size_t count = (body.size() - 6) / 6;
            const std::uint16_t first = body.u16(2);
            if ((body.size() - 6) % 6 != 0 || count == 0 ||
                body.u16(body.size() - 2) != first + count - 1)
                throw BiffDamage("多值记录的长度与列数不符");
            for (std::size_t i = 0; i < count; ++i) {
                at(body.u16(0), static_cast<std::uint16_t>(first + i));
                setNumber(rkValue(body.u32(6 + 6 * i)), styleOfXf(body.u16(4 + 6 * i)));
            }
            break;
        }
        case id::Label:
        case id::RString: {
            at(body.u16(0), body.u16(2));
            const NumberStyle style = styleOfXf(body.u16(4));
            // Gathered with its CONTINUE records because a long label may continue in them. The
            // first 6 bytes are row, column and XF, and only the string after them is read.
            records_.gather(r, segments_);
            SegmentReader in(segments_);
            in.skip(6);
            text_.clear();
            if (biff_ == 8)
                readContinuedString(in, text_);
            else
                readByteString(in, 2, text_);
            sheet_->setText(row_, column_, fitToCell(text_), style);
            break;
        }
        case id::BoolErr:
            at(body.u16(0), body.u16(2));
            // Called only for its XF range check; the boolean or error is stored without a style.
            styleOfXf(body.u16(4));
            setBoolErr(body.u8(6), body.u8(7));
            break;
        case id::Formula:
        case id::Formula3:
        case id::Formula4:
            // A BIFF2 FORMULA has three attribute bytes instead of the XF word, so its result
            // starts at offset 7 rather than 6.
            if (r.id == id::Formula && biff_ == 2) {
                at(body.u16(0), body.u16(2));
                setFormulaResult(body, 7, styleOfAttributes(body));
            } else {
                at(body.u16(0), body.u16(2));
                setFormulaResult(body, 6, styleOfXf(body.u16(4)));
            }
            break;
        case id::String:
        case id::String2:
            // A STRING with no formula waiting for it is ignored. Before BIFF8, STRING2 has a
            // one-byte length and STRING a two-byte one.
            if (pendingString_) {
                records_.gather(r, segments_);
                SegmentReader in(segments_);
                text_.clear();
                if (biff_ == 8)
                    readContinuedString(in, text_);
                else
                    readByteString(in, r.id == id::String2 ? 1 : 2, text_);
                resolvePendingString(&text_);
            }
            break;
        case id::Blank:
            at(body.u16(0), body.u16(2));
            setBlank(styleOfXf(body.u16(4)));
            break;
        case id::MulBlank: {
            body.need(6);
            // Each cell takes 2 bytes, just its XF, so a 12-byte body holds (12 - 6) / 2 = 3
            // blanks.
            const std::size_t count = (body.size() - 6) / 2;
            const std::uint16_t first = body.u16(2);
            if ((body.size() - 6) % 2 != 0 || count == 0 ||
                body.u16(body.size() - 2) != first + count - 1)
                throw BiffDamage("多值记录的长度与列数不符");
            for (std::size_t i = 0; i < count; ++i) {
                at(body.u16(0), static_cast<std::uint16_t>(first + i));
                setBlank(styleOfXf(body.u16(4 + 2 * i)));
            }
            break;
        }
        default:
            // Record ids of the BIFF2 cell kinds are looked at only in BIFF2 files.
            if (biff_ == 2)
                readBiff2CellRecord(r, body);
            break;
        }
    }

    // BIFF2 cells keep their value after the three attribute bytes, at offset 7. IXFE sets the XF
    // used by later cells whose attribute byte says 63.
    void readBiff2CellRecord(const Record& r, const Body& body) {
        switch (r.id) {
        case id::Ixfe:
            ixfe_ = body.u16(0);
            break;
        case id::Blank2:
            at(body.u16(0), body.u16(2));
            setBlank(styleOfAttributes(body));
            break;
        case id::Integer2:
            at(body.u16(0), body.u16(2));
            // INTEGER2 holds an unsigned 16-bit value, so it ranges over 0 to 65535.
            setNumber(body.u16(7), styleOfAttributes(body));
            break;
        case id::Number2:
            at(body.u16(0), body.u16(2));
            setNumber(body.f64(7), styleOfAttributes(body));
            break;
        case id::Label2: {
            at(body.u16(0), body.u16(2));
            const NumberStyle style = styleOfAttributes(body);
            text_.clear();
            // A one-byte length at 7, then that many code-page bytes from 8.
            codePage_.append(text_, body.bytes(8, body.u8(7)));
            sheet_->setText(row_, column_, fitToCell(text_), style);
            break;
        }
        case id::BoolErr2:
            at(body.u16(0), body.u16(2));
            // Called only for its XF range check.
            styleOfAttributes(body);
            setBoolErr(body.u8(7), body.u8(8));
            break;
        default:
            break;
        }
    }

    std::span<const std::uint8_t> stream_;
    RecordStream records_;
    bool bookStream_;
    const std::string& name_;
    std::unique_ptr<Workbook> workbook_;
    // Set by the first BOF in readAll.
    int biff_ = 8;
    bool singleSheet_ = false;
    // The bytes read by all sheets so far, compared with the stream size after each sheet.
    std::size_t sheetBytes_ = 0;
    xls::CodePageDecoder codePage_;

    // The style of each format a FORMAT record defines; -1 where none does.
    std::vector<std::int8_t> formatStyles_ = std::vector<std::int8_t>(65536, -1);
    // The next index given to a BIFF2-3 FORMAT2 record.
    std::size_t formatsInOrder_ = 0;
    // The format index of each XF, in XF order.
    std::vector<std::uint16_t> xfFormats_;
    // The XF number from the latest IXFE record, used by BIFF2 cells whose attribute says 63.
    std::uint16_t ixfe_ = 0;
    // TextRefs of the SST strings, by SST index.
    std::vector<TextRef> sst_;
    std::vector<SheetEntry> sheets_;

    // Where the reader is, for messages.
    Sheet* sheet_ = nullptr;
    // 1-based; a zero row_ means no cell is current.
    std::uint32_t row_ = 0, column_ = 0;
    bool haveRecord_ = false;
    std::size_t recordOffset_ = 0;

    // Set by a formula whose cached result is text, until a STRING record or another record
    // resolves it.
    bool pendingString_ = false;
    std::uint32_t pendingRow_ = 0, pendingColumn_ = 0;

    // Scratch buffers reused across records. The spans in segments_ point into stream_.
    std::vector<std::span<const std::uint8_t>> segments_;
    std::u16string units_;
    std::string text_;
    std::string scratch_;
};

} // namespace

bool xls::isBareBiff(std::span<const std::uint8_t> head) {
    // 09 00 (BIFF2), 09 02 (BIFF3), 09 04 (BIFF4) or 09 08 (BIFF5 and later).
    if (head.size() < 4 || head[0] != 0x09)
        return false;
    // At least 4 bytes, a full record header, are required, though only the first two are
    // compared.
    return head[1] == 0x08 || head[1] == 0x04 || head[1] == 0x02 || head[1] == 0x00;
}

namespace {

// The compound file's workbook stream must itself begin with a BOF. bookStream tells the reader
// which version to assume when the BOF's version word is neither BIFF5 nor BIFF8.
std::unique_ptr<Workbook> readStream(const xls::WorkbookStream& stream, const std::string& name) {
    if (!xls::isBareBiff(stream.bytes))
        throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(name),
                          "工作簿数据流不以BOF记录开头");
    return BiffReader(stream.bytes, stream.bookStream, name).read();
}

} // namespace

// The compound-file check comes first, then the bare-stream check. Bytes of neither kind are
// NotSpreadsheet.
std::unique_ptr<Workbook> xls::readWorkbook(std::span<const std::uint8_t> content,
                                            const std::string& name) {
    if (xls::isCompoundFile(content))
        return readStream(xls::readWorkbookStream(content, name), name);
    if (xls::isBareBiff(content))
        return BiffReader(content, false, name).read();
    throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(name));
}

std::unique_ptr<Workbook> xls::readWorkbookTaking(std::vector<std::uint8_t> content,
                                                  const std::string& name) {
    // Content that is not a compound file is read in place, so it must stay alive until
    // readWorkbook returns.
    if (!xls::isCompoundFile(content))
        return readWorkbook(content, name);
    const xls::WorkbookStream stream = xls::readWorkbookStream(content, name);
    // The records are parsed from the copied stream alone: holding the file
    // too would add its whole size to the peak while the cells are built.
    std::vector<std::uint8_t>().swap(content);
    return readStream(stream, name);
}

} // namespace vostrel::engine
