#pragma once

#include "merge/UserDialogs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::grid {
class MergeGrid;
}

namespace vostrel::merge {

/// The texts of one grid column, indexed once per command: for each distinct
/// text the first row (from row 0) that holds it. Texts compare byte for byte;
/// the empty text is a text like any other.
class KeyIndex {
public:
    /// A distinct text found: its first grid row (−1 when none) and its place
    /// in the index.
    struct Match {
        int row = -1;
        std::size_t slot = 0;
    };

    static std::uint64_t hashOf(std::string_view text);

    /// Reads cellText(row, column) for every row 0 … RowCount − 1; a column
    /// outside the grid reads as empty texts. False when cancelled. Every
    /// mark is 0 afterwards. `onNewText`, when given, is told each distinct
    /// text once, as it is first met (so a caller can learn about the texts
    /// without a second pass over them).
    bool build(const grid::MergeGrid& grid, int column, const ProgressPhase& phase,
               const std::function<void(std::string_view)>& onNewText = {});
    /// First grid row holding `text`, −1 when none does.
    int firstRow(std::string_view text) const { return find(text, hashOf(text)).row; }
    bool contains(std::string_view text) const { return firstRow(text) >= 0; }
    /// As firstRow, with the text's hashOf computed beforehand.
    Match find(std::string_view text, std::uint64_t hash) const;
    /// Asks the processor to load where find(…, hash) starts looking, so that
    /// lookups issued a few keys ahead overlap their memory waits.
    void prefetch(std::uint64_t hash) const;
    /// One byte per distinct text that the caller of find may keep for its own
    /// bookkeeping: it lives beside the text, so it costs no second memory
    /// access. Only for a match with row ≥ 0.
    std::uint8_t& mark(const Match& match) const { return slots_[match.slot].mark; }
    /// Every mark back to 0.
    void clearMarks();
    /// Grid rows whose text a row above already holds (they never take a value).
    long long repeatedRows() const { return repeatedRows_; }
    /// Calls visit(text, firstRow) once for every distinct text, in no
    /// particular order; the views stay valid until the next build.
    template <class Visit>
    void forEachText(Visit&& visit) const {
        for (const Slot& slot : slots_) {
            if (slot.row >= 0)
                visit(textOf(slot), slot.row);
        }
    }

private:
    /// One distinct text. Texts of up to kInline bytes are kept in the slot
    /// itself, so most lookups touch one slot and nothing else.
    static constexpr std::size_t kInline = 15;
    struct Slot {
        std::uint64_t hash = 0;
        std::int32_t row = -1; // −1 marks a free slot
        std::uint32_t length = 0;
        char text[kInline] = {}; // the text, or for a longer one its offset into texts_
        mutable std::uint8_t mark = 0;
    };
    static_assert(sizeof(Slot) == 32);
    std::string_view textOf(const Slot& slot) const;
    std::string texts_;
    std::vector<Slot> slots_; // open addressing, a power of two long
    long long repeatedRows_ = 0;
};

} // namespace vostrel::merge
