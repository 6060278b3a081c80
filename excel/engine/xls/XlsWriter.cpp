// The .xls writer: a BIFF8 Workbook stream of our own records inside a compound
// file written through libgsf. Everything is laid out first (the sheets' row
// blocks, DBCELL and INDEX positions, the shared-string table's size) and then
// streamed: the globals' small records from memory, the shared strings straight
// from the workbook's text pool, the sheets cell by cell.

#include "excel/engine/EngineError.h"
#include "excel/engine/Holders.h"
#include "excel/engine/SaveSupport.h"
#include "excel/engine/xls/Biff8Writer.h"
#include "excel/engine/xls/XlsFormat.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace vostrel::engine {

namespace {

using namespace xls;

// Cell XF indexes: 0-14 are the style XFs, 15 the default cell XF.
constexpr std::uint16_t kXfGeneral = 15;
constexpr std::uint16_t kXfText = 16;
constexpr std::uint16_t kXfDate = 17;
constexpr std::uint16_t kXfCurrency = 18;

constexpr std::uint16_t kFormatText = 49; // built-in "@"
constexpr std::uint16_t kFormatDate = 14; // built-in short date
constexpr std::uint16_t kFormatCurrency = 7;

constexpr std::uint32_t kRowsPerBlock = 32;
constexpr std::uint16_t kRowHeight = 270; // twips, fits 宋体 11 pt
constexpr std::size_t kMinimumStreamSize = 4096;

std::uint16_t xfFor(const CellValue& value) {
    if (value.kind == CellKind::Text)
        return kXfText; // every text cell carries the text format "@"
    switch (value.style) {
    case NumberStyle::General:
        return kXfGeneral;
    case NumberStyle::Date:
        return kXfDate;
    case NumberStyle::Currency:
        return kXfCurrency;
    case NumberStyle::Text:
        return kXfText;
    }
    return kXfGeneral;
}

std::uint32_t cellRecordSize(const CellValue& value) {
    switch (value.kind) {
    case CellKind::Text:
        return value.text.empty() ? 10 : 14; // BLANK or LABELSST
    case CellKind::Empty:
        return 10; // BLANK
    case CellKind::Number:
        return 18; // NUMBER
    case CellKind::Boolean:
    case CellKind::Error:
        return 12; // BOOLERR
    }
    return 10;
}

void putU16String(RecordBuffer& out, std::string_view utf8, bool shortCount) {
    std::u16string units;
    toUtf16(utf8, units);
    putUnicodeString(out, units, shortCount);
}

// ---- workbook globals -------------------------------------------------------

void putBof(RecordBuffer& out, std::uint16_t kind) {
    const std::size_t at = out.begin(id::Bof);
    out.u16(0x0600);     // BIFF8
    out.u16(kind);       // the substream type
    out.u16(0x0DBB);     // build
    out.u16(0x07CC);     // year
    out.u32(0x000100C1); // file history flags
    out.u32(0x00000006); // lowest BIFF version that reads this file
    out.end(at);
}

void putFont(RecordBuffer& out) {
    const std::size_t at = out.begin(id::Font);
    out.u16(220);    // height in twips: 11 pt
    out.u16(0);      // no attributes
    out.u16(0x7FFF); // automatic colour
    out.u16(400);    // normal weight
    out.u16(0);      // no super/subscript
    out.u8(0);       // no underline
    out.u8(2);       // family: roman
    out.u8(0x86);    // GB2312 character set
    out.u8(0);
    putU16String(out, "宋体", true);
    out.end(at);
}

void putFormat(RecordBuffer& out, std::uint16_t index, std::string_view code) {
    const std::size_t at = out.begin(id::Format);
    out.u16(index);
    putU16String(out, code, false);
    out.end(at);
}

void putXf(RecordBuffer& out, std::uint16_t font, std::uint16_t format, bool style,
           std::uint8_t usedAttributes) {
    const std::size_t at = out.begin(id::Xf);
    out.u16(font);
    out.u16(format);
    // locked; a style XF has the style bit and no parent, a cell XF the parent 0
    out.u16(style ? 0xFFF5 : 0x0001);
    out.u8(0x20); // general alignment, bottom
    out.u8(0);    // no rotation
    out.u8(0);    // no indent
    out.u8(usedAttributes);
    out.u32(0);      // no borders
    out.u32(0);      // no border colours, no diagonal
    out.u16(0x20C0); // pattern colours: system foreground and background
    out.end(at);
}

// The globals up to the shared-string table, which follows them, then EOF.
struct GlobalsLayout {
    RecordBuffer bytes;
    std::vector<std::size_t> sheetOffsetFields; // where each BOUNDSHEET's stream position goes
};

GlobalsLayout buildGlobals(const Workbook& workbook) {
    GlobalsLayout layout;
    RecordBuffer& out = layout.bytes;
    const auto sheetCount = static_cast<std::uint16_t>(workbook.sheetCount());
    out.bytes.reserve(4096 + 64 * workbook.sheetCount());

    putBof(out, substream::Globals);
    out.record16(id::InterfaceHdr, {1200});
    out.record16(id::Mms, {0});
    out.record16(id::InterfaceEnd, {});
    {
        const std::size_t at = out.begin(id::WriteAccess);
        putU16String(out, "Vostrel", false);
        while (out.size() - at - 4 < 112)
            out.u8(' ');
        out.end(at);
    }
    out.record16(id::CodePage, {1200});
    out.record16(id::Dsf, {0});
    // The sheet ids, continued in CONTINUE records beyond one record's data
    // (a workbook of more than 4,112 sheets).
    for (std::uint32_t first = 1; first <= sheetCount;) {
        const std::size_t at = out.begin(first == 1 ? id::TabId : id::Continue);
        const std::uint32_t last =
            std::min<std::uint32_t>(sheetCount, first + kMaxRecordData / 2 - 1);
        for (std::uint32_t i = first; i <= last; ++i)
            out.u16(static_cast<std::uint16_t>(i));
        out.end(at);
        first = last + 1;
    }
    out.record16(id::FnGroupCount, {0x000E});
    out.record16(id::WindowProtect, {0});
    out.record16(id::Protect, {0});
    out.record16(id::Password, {0});
    out.record16(id::Prot4Rev, {0});
    out.record16(id::Prot4RevPass, {0});
    // position, size, flags (horizontal scroll bar, vertical scroll bar, tabs),
    // active tab 0, first tab 0, one selected tab, tab bar ratio
    out.record16(id::Window1, {0x0168, 0x001E, 0x3A5C, 0x23BE, 0x0038, 0, 0, 1, 0x0258});
    out.record16(id::Backup, {0});
    out.record16(id::HideObj, {0});
    out.record16(id::DateMode, {static_cast<std::uint16_t>(workbook.date1904() ? 1 : 0)});
    out.record16(id::Precision, {1});
    out.record16(id::RefreshAll, {0});
    out.record16(id::BookBool, {0});

    for (int i = 0; i < 5; ++i) // indexes 0, 1, 2, 3 and 5: index 4 does not exist
        putFont(out);

    putFormat(out, 5, "\"¥\"#,##0;\"¥\"\\-#,##0");
    putFormat(out, 6, "\"¥\"#,##0;[Red]\"¥\"\\-#,##0");
    putFormat(out, 7, "\"¥\"#,##0.00;\"¥\"\\-#,##0.00");
    putFormat(out, 8, "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00");
    putFormat(out, 0x2A, "_ \"¥\"* #,##0_ ;_ \"¥\"* \\-#,##0_ ;_ \"¥\"* \"-\"_ ;_ @_ ");
    putFormat(out, 0x29, "_ * #,##0_ ;_ * \\-#,##0_ ;_ * \"-\"_ ;_ @_ ");
    putFormat(out, 0x2C, "_ \"¥\"* #,##0.00_ ;_ \"¥\"* \\-#,##0.00_ ;_ \"¥\"* \"-\"??_ ;_ @_ ");
    putFormat(out, 0x2B, "_ * #,##0.00_ ;_ * \\-#,##0.00_ ;_ * \"-\"??_ ;_ @_ ");

    // Fifteen style XFs: the Normal style, then the fourteen Excel reserves.
    putXf(out, 0, 0, true, 0x00);
    for (int i = 1; i < 15; ++i)
        putXf(out, i < 3 ? 1 : (i < 5 ? 2 : 0), 0, true, 0xF4);
    // Cell XFs; bit 0x04 marks a number format of their own.
    putXf(out, 0, 0, false, 0x00);
    putXf(out, 0, kFormatText, false, 0x04);
    putXf(out, 0, kFormatDate, false, 0x04);
    putXf(out, 0, kFormatCurrency, false, 0x04);
    {
        const std::size_t at = out.begin(id::Style); // Normal, built in, on XF 0
        out.u16(0x8000);
        out.u8(0);
        out.u8(0xFF);
        out.end(at);
    }
    out.record16(id::UsesElfs, {0});

    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
        const std::size_t at = out.begin(id::BoundSheet);
        layout.sheetOffsetFields.push_back(out.size());
        out.u32(0); // patched once the sheets are laid out
        out.u8(0);  // visible
        out.u8(0);  // worksheet
        putU16String(out, workbook.sheet(i).name(), true);
        out.end(at);
    }
    out.record16(id::Country, {86, 86});
    return layout;
}

// ---- sheets ------------------------------------------------------------------

struct RowInfo {
    std::uint32_t row;         // 0-based
    std::uint16_t firstColumn; // 0-based
    std::uint16_t columnsEnd;  // last column + 1
    std::uint32_t cellBytes;   // bytes of the row's cell records
};

struct SheetLayout {
    std::vector<RowInfo> rows;
    bool empty = true;
    std::uint32_t firstRow = 0, rowsEnd = 0;
    std::uint16_t firstColumn = 0, columnsEnd = 0;
    RecordBuffer head;          // BOF .. DIMENSIONS
    std::size_t indexField = 0; // offset in head of the INDEX record's first DBCELL position
    std::size_t blockCount = 0;
    std::uint64_t blocksSize = 0;
    RecordBuffer tail; // WINDOW2 .. EOF
    // The shared-string index of each text cell, in the order the cells are
    // written, so that writing them looks up no text again.
    std::vector<std::uint32_t> textIndexes;
    std::uint64_t size() const { return head.size() + blocksSize + tail.size(); }
};

std::size_t blockOf(std::uint32_t row) {
    return row / kRowsPerBlock;
}

// Row blocks: consecutive RowInfo entries with the same row / 32.
template <typename Visit>
void forEachBlock(const std::vector<RowInfo>& rows, Visit visit) {
    std::size_t first = 0;
    while (first < rows.size()) {
        std::size_t last = first + 1;
        while (last < rows.size() && blockOf(rows[last].row) == blockOf(rows[first].row))
            ++last;
        visit(first, last);
        first = last;
    }
}

std::uint64_t blockSize(const std::vector<RowInfo>& rows, std::size_t first, std::size_t last) {
    std::uint64_t size = 0;
    for (std::size_t i = first; i < last; ++i)
        size += 20 + rows[i].cellBytes;
    return size + 8 + 2 * (last - first); // DBCELL
}

void layOutSheet(const Sheet& sheet, SheetLayout& layout, SharedStrings& strings,
                 std::uint64_t& references, bool selected) {
    // Texts are looked up a batch at a time (see SharedStrings::internAll).
    constexpr std::size_t kBatch = 256;
    std::string_view pending[kBatch];
    std::size_t pendingCount = 0;
    const auto internPending = [&] {
        const std::size_t at = layout.textIndexes.size();
        layout.textIndexes.resize(at + pendingCount);
        strings.internAll(pending, pendingCount, layout.textIndexes.data() + at);
        references += pendingCount;
        pendingCount = 0;
    };
    layout.textIndexes.reserve(sheet.cellCount()); // pages no text reaches stay untouched
    sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
        const std::uint32_t r = row - 1;
        const auto c = static_cast<std::uint16_t>(column - 1);
        if (layout.rows.empty() || layout.rows.back().row != r)
            layout.rows.push_back({r, c, static_cast<std::uint16_t>(c + 1), 0});
        RowInfo& info = layout.rows.back();
        info.columnsEnd = static_cast<std::uint16_t>(c + 1);
        info.cellBytes += cellRecordSize(value);
        if (value.kind == CellKind::Text && !value.text.empty()) {
            pending[pendingCount++] = value.text;
            if (pendingCount == kBatch)
                internPending();
        }
        if (layout.empty) {
            layout.empty = false;
            layout.firstRow = r;
            layout.firstColumn = c;
            layout.columnsEnd = static_cast<std::uint16_t>(c + 1);
        }
        layout.rowsEnd = r + 1;
        layout.firstColumn = std::min(layout.firstColumn, c);
        layout.columnsEnd = std::max(layout.columnsEnd, static_cast<std::uint16_t>(c + 1));
    });
    internPending();

    forEachBlock(layout.rows, [&](std::size_t first, std::size_t last) {
        ++layout.blockCount;
        layout.blocksSize += blockSize(layout.rows, first, last);
    });

    RecordBuffer& out = layout.head;
    putBof(out, substream::Worksheet);
    {
        const std::size_t at = out.begin(id::Index);
        out.u32(0);
        out.u32(layout.empty ? 0 : layout.firstRow);
        out.u32(layout.empty ? 0 : layout.rowsEnd);
        layout.indexField = out.size(); // DEFCOLWIDTH position, then the DBCELL positions
        out.zeros(4 + 4 * layout.blockCount);
        out.end(at);
    }
    out.record16(id::CalcMode, {1});
    out.record16(id::CalcCount, {100});
    out.record16(id::RefMode, {1});
    out.record16(id::Iteration, {0});
    {
        const std::size_t at = out.begin(id::Delta);
        out.f64(0.001);
        out.end(at);
    }
    out.record16(id::SaveRecalc, {1});
    out.record16(id::PrintHeaders, {0});
    out.record16(id::PrintGridlines, {0});
    out.record16(id::GridSet, {1});
    out.record16(id::Guts, {0, 0, 0, 0});
    out.record16(id::DefaultRowHeight, {0, kRowHeight});
    out.record16(id::WsBool, {0x04C1});
    out.record16(id::Header, {});
    out.record16(id::Footer, {});
    out.record16(id::HCenter, {0});
    out.record16(id::VCenter, {0});
    {
        const std::size_t at = out.begin(id::Setup);
        out.u16(9);      // A4
        out.u16(100);    // scale
        out.u16(1);      // first page number
        out.u16(1);      // fit width
        out.u16(1);      // fit height
        out.u16(0x0006); // portrait, no printer settings
        out.u16(600);
        out.u16(600);
        out.f64(0.3); // header margin
        out.f64(0.3); // footer margin
        out.u16(1);   // copies
        out.end(at);
    }
    out.record16(id::DefColWidth, {8});
    {
        const std::size_t at = out.begin(id::Dimensions);
        out.u32(layout.empty ? 0 : layout.firstRow);
        out.u32(layout.empty ? 0 : layout.rowsEnd);
        out.u16(layout.empty ? 0 : layout.firstColumn);
        out.u16(layout.empty ? 0 : layout.columnsEnd);
        out.u16(0);
        out.end(at);
    }

    RecordBuffer& tail = layout.tail;
    // grid lines, headings, zeros, automatic grid colour, outline symbols; the
    // first sheet is also selected and shown
    tail.record16(id::Window2, {static_cast<std::uint16_t>(selected ? 0x06B6 : 0x00B6), 0, 0, 0x40,
                                0, 0, 0, 0, 0});
    {
        const std::size_t at = tail.begin(id::Selection);
        tail.u8(3); // bottom-right pane: the only one without splits
        tail.u16(0);
        tail.u16(0);
        tail.u16(0);
        tail.u16(1);
        tail.u16(0);
        tail.u16(0);
        tail.u8(0);
        tail.u8(0);
        tail.end(at);
    }
    tail.record16(id::Eof, {});
}

// Buffered writes into the Workbook stream; failures are found on the FILE
// underneath, where errno still tells why. Every few megabytes the disk is
// asked to start writing what the file holds so far, so that the fsync that
// commits the file finds little left to write.
class StreamWriter {
public:
    StreamWriter(GsfOutput* stream, FILE* file, const std::string& name)
        : stream_(stream), file_(file), name_(name), buffer_(new std::uint8_t[kCapacity]) {}
    void put(const std::uint8_t* data, std::size_t size) {
        if (used_ + size > kCapacity)
            flush();
        if (size > kCapacity) {
            pass(data, size);
            return;
        }
        std::memcpy(buffer_.get() + used_, data, size);
        used_ += size;
    }
    void put(const RecordBuffer& records) { put(records.bytes.data(), records.bytes.size()); }
    /// Bytes of the stream so far, those still in the buffer included.
    std::uint64_t written() const { return passed_ + used_; }
    void flush() {
        if (used_ != 0)
            pass(buffer_.get(), used_);
        used_ = 0;
    }

private:
    static constexpr std::size_t kCapacity = 1 << 16;
    static constexpr std::uint64_t kWritebackInterval = std::uint64_t{4} << 20;
    void pass(const std::uint8_t* data, std::size_t size) {
        errno = 0;
        const bool ok = gsf_output_write(stream_, size, data);
        const int error = errno;
        if (!ok || std::ferror(file_))
            save::throwFileError(error != 0 ? error : EIO, name_);
        passed_ += size;
        if (passed_ - writebackAt_ >= kWritebackInterval) {
            writebackAt_ = passed_;
            if (std::fflush(file_) != 0)
                save::throwFileError(errno, name_);
            save::startWriteback(fileno(file_));
        }
    }
    GsfOutput* stream_;
    FILE* file_;
    const std::string& name_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t passed_ = 0;
    std::uint64_t writebackAt_ = 0;
};

// One record of at most a few dozen bytes built in place: the row and cell
// records written by the million.
class SmallRecord {
public:
    SmallRecord(std::uint16_t id, std::uint16_t length) {
        u16(id);
        u16(length);
    }
    void u8(std::uint8_t v) { bytes_[size_++] = v; }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(static_cast<std::uint32_t>(bits));
        u32(static_cast<std::uint32_t>(bits >> 32));
    }
    void writeTo(StreamWriter& out) const { out.put(bytes_, size_); }

private:
    std::uint8_t bytes_[24];
    std::size_t size_ = 0;
};

// Cell records of one sheet, block by block: ROW records, cells, DBCELL.
class SheetStreamer {
public:
    SheetStreamer(const SheetLayout& layout, const SharedStrings& strings, StreamWriter& out,
                  save::ProgressTicker& ticker)
        : layout_(layout), strings_(strings), out_(out), ticker_(ticker) {}

    void cell(std::uint32_t row, std::uint32_t column, const CellValue& value) {
        const std::uint32_t r = row - 1;
        if (!inBlock_ || blockOf(r) != blockOf(layout_.rows[blockFirst_].row))
            startBlock(r);
        if (rowCellStart_.empty()) {
            rowCellStart_.push_back(out_.written()); // first row of the block
        } else if (r != layout_.rows[currentRow_].row) {
            if (++currentRow_ >= blockEnd_ || layout_.rows[currentRow_].row != r)
                throw std::logic_error("sheet changed while saving");
            rowCellStart_.push_back(out_.written());
        }
        const auto c = static_cast<std::uint16_t>(column - 1);
        const std::uint16_t xf = xfFor(value);
        switch (value.kind) {
        case CellKind::Text:
            if (!value.text.empty()) {
                SmallRecord rec(id::LabelSst, 10);
                rec.u16(static_cast<std::uint16_t>(r));
                rec.u16(c);
                rec.u16(xf);
                rec.u32(nextTextIndex());
                rec.writeTo(out_);
                break;
            }
            [[fallthrough]];
        case CellKind::Empty: {
            SmallRecord rec(id::Blank, 6);
            rec.u16(static_cast<std::uint16_t>(r));
            rec.u16(c);
            rec.u16(xf);
            rec.writeTo(out_);
            break;
        }
        case CellKind::Number: {
            SmallRecord rec(id::Number, 14);
            rec.u16(static_cast<std::uint16_t>(r));
            rec.u16(c);
            rec.u16(xf);
            rec.f64(value.number);
            rec.writeTo(out_);
            break;
        }
        case CellKind::Boolean:
        case CellKind::Error: {
            SmallRecord rec(id::BoolErr, 8);
            rec.u16(static_cast<std::uint16_t>(r));
            rec.u16(c);
            rec.u16(xf);
            const bool isError = value.kind == CellKind::Error;
            rec.u8(isError ? errorCode(value.error) : (value.boolean ? 1 : 0));
            rec.u8(isError ? 1 : 0);
            rec.writeTo(out_);
            break;
        }
        }
        ticker_.step();
    }

    void finish() {
        if (inBlock_)
            endBlock();
    }
    const std::vector<std::uint64_t>& dbCellPositions() const { return dbCells_; }

private:
    void startBlock(std::uint32_t row) {
        if (inBlock_)
            endBlock();
        inBlock_ = true;
        blockFirst_ = nextRow_;
        blockEnd_ = blockFirst_;
        while (blockEnd_ < layout_.rows.size() &&
               blockOf(layout_.rows[blockEnd_].row) == blockOf(row))
            ++blockEnd_;
        if (blockFirst_ >= layout_.rows.size() || layout_.rows[blockFirst_].row != row)
            throw std::logic_error("sheet changed while saving");
        currentRow_ = blockFirst_;
        rowCellStart_.clear();
        blockStart_ = out_.written();
        for (std::size_t i = blockFirst_; i < blockEnd_; ++i) {
            const RowInfo& info = layout_.rows[i];
            SmallRecord rec(id::Row, 16);
            rec.u16(static_cast<std::uint16_t>(info.row));
            rec.u16(info.firstColumn);
            rec.u16(info.columnsEnd);
            rec.u16(kRowHeight);
            rec.u16(0);
            rec.u16(0);
            rec.u16(0x0100);
            rec.u16(kXfGeneral);
            rec.writeTo(out_);
        }
    }

    void endBlock() {
        const std::size_t rows = blockEnd_ - blockFirst_;
        if (currentRow_ + 1 != blockEnd_ || rowCellStart_.size() != rows)
            throw std::logic_error("sheet changed while saving");
        const std::uint64_t position = out_.written();
        dbCells_.push_back(position);
        RecordBuffer& rec = scratch_;
        rec.bytes.clear();
        const std::size_t at = rec.begin(id::DbCell);
        rec.u32(static_cast<std::uint32_t>(position - blockStart_));
        // first: from the end of the first ROW record to the first cell;
        // then: from the first cell of the previous row
        rec.u16(static_cast<std::uint16_t>(rowCellStart_[0] - (blockStart_ + 20)));
        for (std::size_t i = 1; i < rows; ++i)
            rec.u16(static_cast<std::uint16_t>(rowCellStart_[i] - rowCellStart_[i - 1]));
        rec.end(at);
        out_.put(rec);
        nextRow_ = blockEnd_;
        inBlock_ = false;
    }

    std::uint32_t nextTextIndex() {
        if (nextText_ >= layout_.textIndexes.size() ||
            layout_.textIndexes[nextText_] >= strings_.size())
            throw std::logic_error("sheet changed while saving");
        return layout_.textIndexes[nextText_++];
    }

    const SheetLayout& layout_;
    const SharedStrings& strings_;
    std::size_t nextText_ = 0;
    StreamWriter& out_;
    save::ProgressTicker& ticker_;
    RecordBuffer scratch_;
    bool inBlock_ = false;
    std::size_t nextRow_ = 0, blockFirst_ = 0, blockEnd_ = 0, currentRow_ = 0;
    std::uint64_t blockStart_ = 0;
    std::vector<std::uint64_t> rowCellStart_;
    std::vector<std::uint64_t> dbCells_;
};

} // namespace

void xls::writeWorkbook(const Workbook& workbook, const std::string& file, const std::string& name,
                        const SaveProgress& progress) {
    static std::once_flag gsfReady;
    std::call_once(gsfReady, [] {
        gsf_init();
        // libgsf reports through GLib's log; the engine reports its own
        // errors, so nothing of libgsf's reaches standard error.
        for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:zip", "libgsf:open_pkg"})
            g_log_set_handler(
                domain,
                static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL |
                                            G_LOG_FLAG_RECURSION),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });

    // Lay out every sheet and collect the shared strings.
    SharedStrings strings(workbook);
    std::uint64_t references = 0;
    std::vector<SheetLayout> sheets(workbook.sheetCount());
    strings.reserve(save::totalCells(workbook));
    try {
        for (std::size_t i = 0; i < sheets.size(); ++i)
            layOutSheet(workbook.sheet(i), sheets[i], strings, references, i == 0);
    } catch (const std::length_error&) {
        throw EngineError(EngineErrc::TooLarge, ErrorPlace::ofFile(name),
                          "文本太多，.xls格式存不下");
    }
    if (references > std::numeric_limits<std::uint32_t>::max())
        throw EngineError(EngineErrc::TooLarge, ErrorPlace::ofFile(name),
                          "文本太多，.xls格式存不下");

    GlobalsLayout globals = buildGlobals(workbook);
    const auto sstStart = static_cast<std::uint32_t>(globals.bytes.size());
    const auto sstReferences = static_cast<std::uint32_t>(references);
    const std::uint64_t sstSize = strings.writtenSize(sstStart, sstReferences);

    // Stream positions: globals, then the sheets in order; BIFF8 positions are 32-bit.
    std::uint64_t position = sstStart + sstSize + 4; // EOF closes the globals
    std::vector<std::uint64_t> sheetStart(sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        sheetStart[i] = position;
        globals.bytes.patch32(globals.sheetOffsetFields[i], static_cast<std::uint32_t>(position));
        position += sheets[i].size();
    }
    if (position > std::numeric_limits<std::uint32_t>::max())
        throw EngineError(EngineErrc::TooLarge, ErrorPlace::ofFile(name),
                          "超过.xls格式的4 GiB上限");
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        SheetLayout& sheet = sheets[i];
        std::uint64_t at = sheetStart[i] + sheet.head.size();
        // DEFCOLWIDTH is the head's third-last record: DEFCOLWIDTH (6), DIMENSIONS (18).
        sheet.head.patch32(sheet.indexField,
                           static_cast<std::uint32_t>(sheetStart[i] + sheet.head.size() - 24));
        std::size_t block = 0;
        forEachBlock(sheet.rows, [&](std::size_t first, std::size_t last) {
            const std::uint64_t size = blockSize(sheet.rows, first, last);
            const std::uint64_t dbCell = at + size - (8 + 2 * (last - first));
            sheet.head.patch32(sheet.indexField + 4 + 4 * block,
                               static_cast<std::uint32_t>(dbCell));
            at += size;
            ++block;
        });
    }

    FileHolder stdio(std::fopen(file.c_str(), "wb"));
    if (!stdio)
        save::throwFileError(errno, name);
    std::setvbuf(stdio.get(), nullptr, _IOFBF, 1 << 20);

    GObjectHolder<GsfOutput> sink(gsf_output_stdio_new_FILE(file.c_str(), stdio.get(), TRUE));
    if (!sink)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name));
    GObjectHolder<GsfOutfile> compound(gsf_outfile_msole_new(sink.get()));
    if (!compound)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name));
    GObjectHolder<GsfOutput> stream(gsf_outfile_new_child(compound.get(), "Workbook", FALSE));
    if (!stream)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name));

    StreamWriter out(stream.get(), stdio.get(), name);
    save::ProgressTicker ticker(progress, save::totalCells(workbook), name);
    out.put(globals.bytes);
    globals.bytes = {};
    if (strings.write(sstStart, sstReferences,
                      [&](const RecordBuffer& records) { out.put(records); }) != sstSize)
        throw std::logic_error("shared-string table changed while saving");
    {
        RecordBuffer eof;
        eof.record16(id::Eof, {});
        out.put(eof);
    }
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const SheetLayout& layout = sheets[i];
        out.put(layout.head);
        SheetStreamer streamer(layout, strings, out, ticker);
        workbook.sheet(i).forEachCell(
            [&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
                streamer.cell(row, column, value);
            });
        streamer.finish();
        out.put(layout.tail);
        if (out.written() != sheetStart[i] + layout.size())
            throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name),
                              "工作表在保存时被改动");
    }
    // A stream under 4096 bytes would go into the compound file's mini stream,
    // where some readers do not look for the workbook: pad it after the last EOF.
    if (out.written() < kMinimumStreamSize) {
        const std::vector<std::uint8_t> padding(kMinimumStreamSize - out.written(), 0);
        out.put(padding.data(), padding.size());
    }
    out.flush();
    ticker.finish();

    errno = 0;
    if (!gsf_output_close(stream.get()) || !gsf_output_close(GSF_OUTPUT(compound.get())) ||
        std::ferror(stdio.get()) || std::fflush(stdio.get()) != 0) {
        const int error = errno;
        save::throwFileError(error != 0 ? error : EIO, name);
    }
    FILE* raw = stdio.release();
    if (std::fclose(raw) != 0)
        save::throwFileError(errno, name);
}

} // namespace vostrel::engine
