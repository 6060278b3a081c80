#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::engine::biff8 {

/// The largest record body BIFF8 allows; longer data goes on in CONTINUE records.
inline constexpr std::size_t kMaxRecordData = 8224;

/// Record ids written by the .xls writer.
enum RecordId : std::uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kInterfaceHdr = 0x00E1,
    kMms = 0x00C1,
    kInterfaceEnd = 0x00E2,
    kWriteAccess = 0x005C,
    kCodePage = 0x0042,
    kDsf = 0x0161,
    kTabId = 0x013D,
    kFnGroupCount = 0x009C,
    kWindowProtect = 0x0019,
    kProtect = 0x0012,
    kPassword = 0x0013,
    kProt4Rev = 0x01AF,
    kProt4RevPass = 0x01BC,
    kWindow1 = 0x003D,
    kBackup = 0x0040,
    kHideObj = 0x008D,
    kDateMode = 0x0022,
    kPrecision = 0x000E,
    kRefreshAll = 0x01B7,
    kBookBool = 0x00DA,
    kFont = 0x0031,
    kFormat = 0x041E,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kUsesElfs = 0x0160,
    kBoundSheet = 0x0085,
    kCountry = 0x008C,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kIndex = 0x020B,
    kCalcMode = 0x000D,
    kCalcCount = 0x000C,
    kRefMode = 0x000F,
    kIteration = 0x0011,
    kDelta = 0x0010,
    kSaveRecalc = 0x005F,
    kPrintHeaders = 0x002A,
    kPrintGridlines = 0x002B,
    kGridSet = 0x0082,
    kGuts = 0x0080,
    kDefaultRowHeight = 0x0225,
    kWsBool = 0x0081,
    kHeader = 0x0014,
    kFooter = 0x0015,
    kHCenter = 0x0083,
    kVCenter = 0x0084,
    kSetup = 0x00A1,
    kDefColWidth = 0x0055,
    kDimensions = 0x0200,
    kRow = 0x0208,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kBoolErr = 0x0205,
    kDbCell = 0x00D7,
    kWindow2 = 0x023E,
    kSelection = 0x001D,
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

/// UTF-16 code units of well-formed UTF-8 `text`, appended to `out` after clearing it.
void toUtf16(std::string_view text, std::u16string& out);

/// True when every code unit fits in one byte, so the text is stored compressed.
bool fitsCompressed(std::u16string_view text);

/// XLUnicodeString (16-bit count) or ShortXLUnicodeString (8-bit count): count,
/// the flags byte (0 compressed, 1 UTF-16LE) and the characters.
void putUnicodeString(RecordBuffer& out, std::u16string_view text, bool shortCount);

/// The shared-string table: each distinct text once, in first-use order.
/// Holds views of the workbook's texts, which must outlive it.
class SharedStrings {
public:
    /// The index of `text`, adding it when new. Throws std::length_error when
    /// the table would pass 2^32 - 1 entries.
    std::uint32_t intern(std::string_view text);
    /// The index of a text added before.
    std::uint32_t find(std::string_view text) const;
    std::size_t size() const { return strings_.size(); }
    /// Room for `count` texts (untouched room costs address space, not memory).
    void reserve(std::size_t count) { strings_.reserve(count); }
    /// An upper bound of the bytes write() appends.
    std::size_t writtenSizeBound() const;

    /// Appends the SST record (split into CONTINUE records so that no string
    /// header and no character is cut, the flags byte repeated at each split)
    /// and its EXTSST to `out`, whose first byte is at stream position `base`.
    void write(RecordBuffer& out, std::uint32_t base, std::uint32_t references) const;

private:
    void grow();
    std::vector<std::string_view> strings_;
    std::vector<std::uint32_t> slots_; // open addressing: 0 empty, else index + 1
};

} // namespace vostrel::engine::biff8
