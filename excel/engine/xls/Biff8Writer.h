#pragma once

#include "excel/engine/Workbook.h"
#include "excel/engine/xls/Biff.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::engine::xls {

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
    /// intern() of `count` texts in order, their indexes written to `indexes`;
    /// faster than one at a time in a large table.
    void internAll(const std::string_view* texts, std::size_t count, std::uint32_t* indexes);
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
    std::uint32_t intern(std::string_view text, std::uint64_t hash);
    /// write() handing the bytes to `*emit`, or only measuring them without `emit`.
    std::uint64_t layOut(std::uint32_t base, std::uint32_t references,
                         const std::function<void(const RecordBuffer&)>* emit) const;
    static std::uint32_t indexOf(std::uint64_t slot) {
        return static_cast<std::uint32_t>(slot) - 1;
    }
    static std::uint32_t tagOf(std::uint64_t slot) {
        return static_cast<std::uint32_t>(slot >> 32);
    }
    std::size_t home(std::uint64_t hash) const;
    void prefetch(std::uint64_t hash) const;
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

} // namespace vostrel::engine::xls
