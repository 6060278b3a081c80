#pragma once

// BIFF, the record format of .xls workbooks: the record ids, the error codes
// of cells, and the little-endian reads and writes of record bodies, shared by
// the reader (BIFF2 to BIFF8) and the writer (BIFF8).

#include "excel/engine/LittleEndian.h"
#include "excel/engine/Workbook.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vostrel::engine::xls {

/// Record ids. A name without a digit is the id of BIFF8 (and of BIFF5 and
/// BIFF3/4 where they share it); a digit names the older version's own id.
namespace id {
enum : std::uint16_t {
    // Stream structure.
    Bof = 0x0809,
    Bof4 = 0x0409,
    Bof3 = 0x0209,
    Bof2 = 0x0009,
    Eof = 0x000A,
    Continue = 0x003C,
    // Workbook globals.
    FilePass = 0x002F,
    CodePage = 0x0042,
    DateMode = 0x0022,
    Format = 0x041E,
    Format2 = 0x001E,
    Xf = 0x00E0,
    Xf4 = 0x0443,
    Xf3 = 0x0243,
    Xf2 = 0x0043,
    Ixfe = 0x0044,
    BoundSheet = 0x0085,
    Sst = 0x00FC,
    ExtSst = 0x00FF,
    InterfaceHdr = 0x00E1,
    Mms = 0x00C1,
    InterfaceEnd = 0x00E2,
    WriteAccess = 0x005C,
    Dsf = 0x0161,
    TabId = 0x013D,
    FnGroupCount = 0x009C,
    WindowProtect = 0x0019,
    Protect = 0x0012,
    Password = 0x0013,
    Prot4Rev = 0x01AF,
    Prot4RevPass = 0x01BC,
    Window1 = 0x003D,
    Backup = 0x0040,
    HideObj = 0x008D,
    Precision = 0x000E,
    RefreshAll = 0x01B7,
    BookBool = 0x00DA,
    Font = 0x0031,
    Style = 0x0293,
    UsesElfs = 0x0160,
    Country = 0x008C,
    // Sheet settings.
    Index = 0x020B,
    CalcMode = 0x000D,
    CalcCount = 0x000C,
    RefMode = 0x000F,
    Iteration = 0x0011,
    Delta = 0x0010,
    SaveRecalc = 0x005F,
    PrintHeaders = 0x002A,
    PrintGridlines = 0x002B,
    GridSet = 0x0082,
    Guts = 0x0080,
    DefaultRowHeight = 0x0225,
    WsBool = 0x0081,
    Header = 0x0014,
    Footer = 0x0015,
    HCenter = 0x0083,
    VCenter = 0x0084,
    Setup = 0x00A1,
    DefColWidth = 0x0055,
    Dimensions = 0x0200,
    Row = 0x0208,
    DbCell = 0x00D7,
    Window2 = 0x023E,
    Selection = 0x001D,
    // Cells.
    LabelSst = 0x00FD,
    Label = 0x0204,
    Label2 = 0x0004,
    RString = 0x00D6,
    Rk = 0x027E,
    MulRk = 0x00BD,
    Number = 0x0203,
    Number2 = 0x0003,
    Integer2 = 0x0002,
    BoolErr = 0x0205,
    BoolErr2 = 0x0005,
    Formula = 0x0006,
    Formula3 = 0x0206,
    Formula4 = 0x0406,
    String = 0x0207,
    String2 = 0x0007,
    Blank = 0x0201,
    Blank2 = 0x0001,
    MulBlank = 0x00BE,
    ShrFmla = 0x04BC,
    Array = 0x0221,
    Array2 = 0x0021,
    Table = 0x0236,
    Table2 = 0x0036,
};
} // namespace id

/// The substream types a BOF record names.
namespace substream {
enum : std::uint16_t {
    Globals = 0x0005,
    Worksheet = 0x0010,
    Macro = 0x0040,
    Workspace = 0x0100,
};
} // namespace substream

/// The largest record body BIFF8 allows; longer data goes on in CONTINUE records.
inline constexpr std::size_t kMaxRecordData = 8224;

/// The error value of a BOOLERR (or cached formula) error code; nothing for a
/// code that names no error.
std::optional<ErrorValue> errorFromCode(std::uint8_t code);

/// The BOOLERR error code of an error value.
std::uint8_t errorCode(ErrorValue error);

/// Damage found in a BIFF stream; the reader adds the file, sheet and cell.
class BiffDamage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One record: its id and body, a view into the stream.
struct Record {
    std::uint16_t id = 0;
    std::span<const std::uint8_t> data;
    std::size_t offset = 0; // of the record header in the stream
};

/// Bounds-checked little-endian reads from one record body.
class Body {
public:
    explicit Body(std::span<const std::uint8_t> data) : data_(data) {}
    std::size_t size() const { return data_.size(); }
    void need(std::size_t bytes) const {
        if (data_.size() < bytes)
            throw BiffDamage("记录被截断");
    }
    std::uint8_t u8(std::size_t at) const {
        need(at + 1);
        return data_[at];
    }
    std::uint16_t u16(std::size_t at) const {
        need(at + 2);
        return u16At(data_.data() + at);
    }
    std::uint32_t u32(std::size_t at) const {
        need(at + 4);
        return u32At(data_.data() + at);
    }
    double f64(std::size_t at) const {
        need(at + 8);
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | data_[at + static_cast<std::size_t>(i)];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::span<const std::uint8_t> bytes(std::size_t at, std::size_t count) const {
        if (at > data_.size() || data_.size() - at < count)
            throw BiffDamage("记录被截断");
        return data_.subspan(at, count);
    }

private:
    std::span<const std::uint8_t> data_;
};

/// Walks the records of a BIFF stream. A record whose header or body runs past
/// the end of the stream is damage.
class RecordStream {
public:
    explicit RecordStream(std::span<const std::uint8_t> stream) : stream_(stream) {}

    bool atEnd() const { return position_ >= stream_.size(); }
    std::size_t position() const { return position_; }
    void seek(std::size_t offset) { position_ = offset; }

    /// The next record; false at the end of the stream.
    bool next(Record& record) {
        if (position_ >= stream_.size())
            return false;
        if (stream_.size() - position_ < 4)
            throw BiffDamage("记录头被截断");
        const std::size_t length = u16At(stream_.data() + position_ + 2);
        if (stream_.size() - position_ - 4 < length)
            throw BiffDamage("记录被截断");
        record.id = u16At(stream_.data() + position_);
        record.offset = position_;
        record.data = stream_.subspan(position_ + 4, length);
        position_ += 4 + length;
        return true;
    }

    /// Collects `first` and the CONTINUE records that follow it into `segments`,
    /// moving past them.
    void gather(const Record& first, std::vector<std::span<const std::uint8_t>>& segments) {
        segments.clear();
        segments.push_back(first.data);
        Record next;
        while (peekId() == id::Continue && this->next(next))
            segments.push_back(next.data);
    }

private:
    int peekId() const {
        if (stream_.size() - position_ < 4 || position_ >= stream_.size())
            return -1;
        return u16At(stream_.data() + position_);
    }

    std::span<const std::uint8_t> stream_;
    std::size_t position_ = 0;
};

/// Reads a record and its CONTINUE records as one, as BIFF8 strings need: a
/// string's characters may be split at a segment boundary, and each new
/// segment then starts with a flag byte saying whether they are 8-bit or UTF-16.
class SegmentReader {
public:
    explicit SegmentReader(const std::vector<std::span<const std::uint8_t>>& segments)
        : segments_(segments) {}

    bool atEnd() {
        settle();
        return segment_ >= segments_.size();
    }
    std::uint8_t u8() {
        settle();
        if (segment_ >= segments_.size())
            throw BiffDamage("记录被截断");
        return segments_[segment_][offset_++];
    }
    std::uint16_t u16() {
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t lo = u16();
        return lo | (static_cast<std::uint32_t>(u16()) << 16);
    }
    /// Skips bytes with no flag bytes at boundaries (rich-text runs, phonetic data).
    void skip(std::uint64_t count) {
        while (count > 0) {
            settle();
            if (segment_ >= segments_.size())
                throw BiffDamage("记录被截断");
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, available()));
            offset_ += step;
            count -= step;
        }
    }
    /// Plain bytes (code-page strings of BIFF5), continuing across segments.
    void bytes(std::size_t count, std::string& out) {
        while (count > 0) {
            settle();
            if (segment_ >= segments_.size())
                throw BiffDamage("字符串被截断");
            const std::size_t step = std::min(count, available());
            out.append(reinterpret_cast<const char*>(segments_[segment_].data() + offset_), step);
            offset_ += step;
            count -= step;
        }
    }
    /// `count` characters, 8-bit (`wide` false) or UTF-16, as code units.
    void chars(std::size_t count, bool wide, std::u16string& out) {
        while (count > 0) {
            if (available() == 0) {
                // The characters continue in the next segment, after a new flag byte.
                ++segment_;
                offset_ = 0;
                if (segment_ >= segments_.size() || segments_[segment_].empty())
                    throw BiffDamage("字符串被截断");
                wide = (segments_[segment_][offset_++] & 1) != 0;
                continue;
            }
            const std::size_t unit = wide ? 2 : 1;
            const std::size_t step = std::min(count, available() / unit);
            if (step == 0)
                throw BiffDamage("字符串在字符中间被截断");
            const std::uint8_t* p = segments_[segment_].data() + offset_;
            if (wide) {
                for (std::size_t i = 0; i < step; ++i)
                    out.push_back(static_cast<char16_t>(u16At(p + 2 * i)));
            } else {
                for (std::size_t i = 0; i < step; ++i)
                    out.push_back(p[i]);
            }
            offset_ += step * unit;
            count -= step;
        }
    }

private:
    std::size_t currentSize() const {
        return segment_ < segments_.size() ? segments_[segment_].size() : 0;
    }
    std::size_t available() const { return currentSize() - offset_; }
    // Moves past exhausted segments.
    void settle() {
        while (segment_ < segments_.size() && offset_ >= segments_[segment_].size()) {
            ++segment_;
            offset_ = 0;
        }
    }

    const std::vector<std::span<const std::uint8_t>>& segments_;
    std::size_t segment_ = 0;
    std::size_t offset_ = 0;
};

/// Little-endian bytes of a run of records, built in memory.
class RecordBuffer {
public:
    std::vector<std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void f64(double v);
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }

    /// Starts a record; its length is filled in by end(). Returns the record's
    /// position in this buffer.
    std::size_t begin(std::uint16_t id) {
        const std::size_t at = bytes.size();
        u16(id);
        u16(0);
        return at;
    }
    /// Ends the record started at `at`; throws std::length_error beyond kMaxRecordData.
    void end(std::size_t at);
    /// A record of 16-bit fields.
    void record16(std::uint16_t id, std::initializer_list<std::uint16_t> fields) {
        const std::size_t at = begin(id);
        for (const std::uint16_t f : fields)
            u16(f);
        end(at);
    }
    void patch32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

} // namespace vostrel::engine::xls
