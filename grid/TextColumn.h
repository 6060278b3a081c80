#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vostrel::grid {

/// One column of text cells, 16 bytes a cell: texts of up to 15 bytes are kept
/// inline, longer ones in a heap block the column owns. The column may be
/// shorter than the table: cells at or past size() read as the empty text, so
/// appending rows costs nothing until a cell of the new row is written.
class TextColumn {
public:
    TextColumn() = default;
    ~TextColumn();
    TextColumn(TextColumn&& other) noexcept;
    TextColumn& operator=(TextColumn&& other) noexcept;
    TextColumn(const TextColumn&) = delete;
    TextColumn& operator=(const TextColumn&) = delete;

    /// Valid until the next change of this column.
    std::string_view text(std::size_t row) const;
    /// The texts of rows first … first + out.size() − 1 in one call (empty past
    /// the last cell), for passes over many cells; valid as text() is.
    void texts(std::size_t first, std::span<std::string_view> out) const;
    /// True when the cell's text changed.
    bool set(std::size_t row, std::string_view text);
    /// Removes the cell at `row`; later cells move up one.
    void erase(std::size_t row);
    /// A new cell holding `text` at `row`; the cells from `row` on move down one.
    void insert(std::size_t row, std::string_view text);
    /// An independent column with the same texts (the class is not copyable by
    /// accident: a column may hold a million cells).
    TextColumn copy() const;
    /// Drops every cell at or past `rows`.
    void truncate(std::size_t rows);
    void clear();
    /// Room for `rows` cells, so a column written top to bottom grows once
    /// instead of copying itself at every doubling.
    void reserve(std::size_t rows) { slots_.reserve(rows); }
    bool hasText() const;

    std::size_t size() const { return slots_.size(); }
    /// Bytes held: the slots' capacity plus the heap blocks of long texts.
    std::size_t bytesUsed() const;

private:
    static constexpr std::uint8_t kHeap = 0xFF;
    static constexpr std::size_t kInline = 15;
    struct Slot {
        char bytes[kInline]; // the text, or the address of its heap block
        std::uint8_t tag;    // inline length 0..15, or kHeap
    };
    static_assert(sizeof(Slot) == 16);

    static void release(Slot& slot);
    static std::string_view view(const Slot& slot);

    std::vector<Slot> slots_;
};

} // namespace vostrel::grid
