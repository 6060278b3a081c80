/*
 * Indexes one grid column's texts in an open-addressed hash table that maps each distinct text to
 * the first row holding it. build fills the table and must run before find or prefetch give
 * matches; find on a table never built returns no match. Texts of up to kInline bytes sit in their
 * slot, and longer ones are appended to texts_, with their offset kept in the slot. Each slot also
 * carries a mark byte that callers of find may set.
 */
#include "merge/KeyIndex.h"

#include "grid/MergeGrid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace vostrel::merge {

std::uint64_t KeyIndex::hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

std::string_view KeyIndex::textOf(const Slot& slot) const {
    if (slot.length <= kInline)
        return {slot.text, slot.length};
    std::size_t offset = 0;
    // The offset fills the first bytes of the char array, so it is copied bytewise rather than
    // read through an unaligned size_t.
    std::memcpy(&offset, slot.text, sizeof offset);
    return std::string_view(texts_).substr(offset, slot.length);
}

bool KeyIndex::build(const grid::MergeGrid& grid, int column, const ProgressPhase& phase,
                     const std::function<void(std::string_view)>& onNewText) {
    texts_.clear();
    repeatedRows_ = 0;
    const int rows = std::max(grid.RowCount(), 0);
    // At most half full, so the probe runs stay short.
    slots_.assign(std::bit_ceil(static_cast<std::size_t>(rows) * 2 + 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    // The texts are read and hashed kAhead rows before they are entered, and
    // their slots asked for then, so the slots' memory waits overlap.
    constexpr int kAhead = 16;
    std::string ahead[kAhead];
    std::uint64_t hashes[kAhead] = {};
    const auto read = [&](int row) {
        // A ring of kAhead entries: row r and row r + kAhead share entry r % kAhead.
        const int i = row % kAhead;
        ahead[i] = grid.cellText(row, column);
        hashes[i] = hashOf(ahead[i]);
        prefetch(hashes[i]);
    };
    for (int row = 0; row < std::min(rows, kAhead); ++row)
        read(row);
    for (int row = 0; row < rows; ++row) {
        // Moved out first, because the read of row + kAhead below overwrites this same ring entry.
        const std::string text = std::move(ahead[row % kAhead]);
        const std::uint64_t hash = hashes[row % kAhead];
        if (row + kAhead < rows)
            read(row + kAhead);
        std::size_t index = hash & mask;
        while (slots_[index].row >= 0 &&
               (slots_[index].hash != hash || textOf(slots_[index]) != text))
            index = (index + 1) & mask;
        Slot& slot = slots_[index];
        if (slot.row >= 0)
            ++repeatedRows_;
        // A text longer than the 32-bit length can hold is not entered, so find never returns its
        // row.
        if (slot.row < 0 && text.size() <= std::numeric_limits<std::uint32_t>::max()) {
            if (onNewText)
                onNewText(text);
            slot.hash = hash;
            slot.row = row;
            slot.length = static_cast<std::uint32_t>(text.size());
            if (text.size() <= kInline) {
                std::memcpy(slot.text, text.data(), text.size());
            } else {
                const std::size_t offset = texts_.size();
                std::memcpy(slot.text, &offset, sizeof offset);
                texts_ += text;
            }
        }
        // The phase is stepped with the count of rows done, 1 after row 0.
        if (!phase.step(static_cast<std::uint64_t>(row) + 1))
            return false;
    }
    return true;
}

KeyIndex::Match KeyIndex::find(std::string_view text, std::uint64_t hash) const {
    if (slots_.empty())
        return {};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = hash & mask; slots_[index].row >= 0; index = (index + 1) & mask) {
        const Slot& slot = slots_[index];
        if (slot.hash == hash && textOf(slot) == text)
            return {slot.row, index};
    }
    return {};
}

void KeyIndex::clearMarks() {
    for (Slot& slot : slots_)
        slot.mark = 0;
}

void KeyIndex::prefetch(std::uint64_t hash) const {
    if (!slots_.empty())
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

} // namespace vostrel::merge
