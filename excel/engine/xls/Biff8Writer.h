#pragma once

#include "excel/engine/Workbook.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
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

/// True when every code unit fits in one byte, so the text is stored compressed.
bool fitsCompressed(std::u16string_view text);

/// XLUnicodeString (16-bit count) or ShortXLUnicodeString (8-bit count): count,
/// the flags byte (0 compressed, 1 UTF-16LE) and the characters.
void putUnicodeString(RecordBuffer& out, std::u16string_view text, bool shortCount);

/// The shared-string table: each distinct text once, in first-use order, kept
/// as handles into the workbook's text pool (8 bytes a text) with an
/// open-addressing index of 4-byte slots. The workbook must outlive the table
/// and stay unchanged while it is used.
class SharedStrings {
public:
    explicit SharedStrings(const Workbook& workbook) : workbook_(workbook) {}
    SharedStrings(const SharedStrings&) = delete;
    SharedStrings& operator=(const SharedStrings&) = delete;

    /// Room for `count` distinct texts, taken up front so that the index never
    /// grows; pages of it no text lands on are never touched.
    void reserve(std::size_t count);
    /// The index of `text`, a text of the workbook's pool (a CellValue's text),
    /// adding it when new. Throws std::length_error when the table would pass
    /// 2^32 - 2 entries.
    std::uint32_t intern(std::string_view text);
    /// The index of a text added before; std::logic_error for any other.
    std::uint32_t find(std::string_view text) const;
    std::size_t size() const { return texts_.size(); }

    /// The bytes write() gives for the same arguments.
    std::uint64_t writtenSize(std::uint32_t base, std::uint32_t references) const;
    /// Writes the SST record (split into CONTINUE records so that no string
    /// header and no character is cut, the flags byte repeated at each split)
    /// and its EXTSST, whose first byte is at stream position `base`, handing
    /// the bytes to `emit` a record or so at a time. Returns the bytes written.
    std::uint64_t write(std::uint32_t base, std::uint32_t references,
                        const std::function<void(const RecordBuffer&)>& emit) const;

private:
    struct FreeSlots {
        void operator()(std::uint64_t* slots) const { std::free(slots); }
    };
    static std::uint64_t hashOf(std::string_view text);
    static std::uint32_t indexOf(std::uint64_t slot) {
        return static_cast<std::uint32_t>(slot) - 1;
    }
    static std::uint32_t tagOf(std::uint64_t slot) {
        return static_cast<std::uint32_t>(slot >> 32);
    }
    std::size_t home(std::uint64_t hash) const;
    /// The slot holding `text`, or the empty slot where it would go.
    std::size_t probe(std::string_view text, std::uint64_t hash) const;
    std::size_t next(std::size_t at) const { return at + 1 == slotCount_ ? 0 : at + 1; }
    void allocate(std::size_t slotCount);

    const Workbook& workbook_;
    std::vector<TextRef> texts_;
    // 0 empty, else the text's hash's low 32 bits above its index + 1.
    std::unique_ptr<std::uint64_t[], FreeSlots> slots_;
    std::size_t slotCount_ = 0;
};

} // namespace vostrel::engine::biff8
