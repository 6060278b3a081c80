#pragma once

#include "merge/KeyReadings.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::merge {

/// How one source key found its table row.
struct LooseMatch {
    /// How the row was found: kExact, a KeyReading (as its number), or kNone.
    static constexpr int kNone = -1;
    static constexpr int kExact = -2;
    int row = -1; // the table row, −1 when none
    int how = kNone;
    bool exact() const { return how == kExact; }
};

/// Matches source keys to the key column of a table: exactly first, as the
/// key alignment does (the first table row, from row 0, whose key text equals
/// the source key byte for byte), and only when no table key equals it, under
/// a set of readings (the first table row whose key is equal to it under
/// them, see canonicalKey). A key empty under the readings never matches
/// loosely; an empty key still matches an empty table key exactly.
///
/// The table keys are given one row at a time, row 0 first, and copied, so
/// the caller's texts may change afterwards. Each distinct text and each
/// distinct canonical form is kept once in one open-addressing table; a key
/// that is its own canonical form (most keys) costs one entry and one lookup.
///
/// A loosely matched source row is counted under one reading: the first, in
/// the order Blanks, Width, Case, Number, at which the chosen readings up to
/// and including it make the source key and the matched table key equal (so
/// " abc" found "abc" through blanks; "ＡＢＣ " found "abc" through case, the
/// last of width and case it needs).
///
/// Not thread-safe: match() uses a scratch text of the index.
class LooseKeyIndex {
public:
    /// `expectedRows` only sizes the table at first; more rows may be added.
    explicit LooseKeyIndex(KeyReadings readings, std::size_t expectedRows = 0);

    /// Takes the key of the next table row (rows are numbered from 0 in the
    /// order given).
    void addTableKey(std::string_view key);
    /// The table row for `sourceKey`, and how it was found.
    LooseMatch match(std::string_view sourceKey);

    KeyReadings readings() const { return readings_; }
    int tableRows() const { return rows_; }
    /// Table rows whose key a row above holds exactly (no key ever finds them).
    long long gridRepeats() const { return gridRepeats_; }
    /// Table rows whose key no row above holds, but whose canonical form (not
    /// empty) a row above has: loose matches never reach them, the first row
    /// wins.
    long long gridCollisions() const { return gridCollisions_; }

private:
    /// One distinct text: a table key, a canonical form of one, or both.
    /// Texts of up to kInline bytes live in the slot itself.
    static constexpr std::size_t kInline = 12;
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t tag = 0;          // high bits of the text's hash
        std::int32_t exactRow = -1;     // first table row whose key is this text
        std::int32_t looseRow = -1;     // first table row whose canonical form is this text
        std::uint32_t looseFrom = 0;    // the slot of that row's key
        std::uint32_t length = kNoSlot; // kNoSlot marks a free slot
        char text[kInline] = {};        // the text, or for a longer one its offset in texts_
    };
    static_assert(sizeof(Slot) == 32);

    std::string_view textOf(const Slot& slot) const;
    /// The slot holding `text`, or the free slot where it goes (kept free).
    std::uint32_t place(std::string_view text, std::uint64_t hash) const;
    /// The slot holding `text`, filled in when new (there must be room).
    std::uint32_t enter(std::string_view text, std::uint64_t hash);
    void grow();
    /// The reading a loose match is counted under (see the class comment).
    KeyReading readingOf(std::string_view sourceKey, std::string_view tableKey);

    KeyReadings readings_;
    std::vector<Slot> slots_; // a power of two long, at most half full
    std::size_t used_ = 0;
    std::string texts_;
    int rows_ = 0;
    long long gridRepeats_ = 0;
    long long gridCollisions_ = 0;
    std::string form_; // scratch for canonical forms
    std::string otherForm_;
};

/// The matches of a whole source column at once.
struct LooseMatches {
    std::vector<LooseMatch> rows;                      // one per source key, in the order given
    long long exact = 0;                               // source keys matched exactly
    std::array<long long, kKeyReadingCount> matched{}; // matched loosely, per reading
    long long unmatched = 0;
    long long gridRepeats = 0;
    long long gridCollisions = 0;
};

/// `sourceKeys` matched onto `tableKeys` (table row g's key at g, row 0
/// included) through a LooseKeyIndex built once.
LooseMatches matchKeysLoosely(std::span<const std::string_view> tableKeys,
                              std::span<const std::string_view> sourceKeys, KeyReadings readings);

} // namespace vostrel::merge
