#pragma once

#include "merge/KeyIndex.h"
#include "merge/KeyReadings.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::merge {

/// The readings under which a key that matched no table key may still look
/// like one, tried in their order (each defined by KeyReading).
using LookAlike = KeyReading;
inline constexpr std::size_t kLookAlikeCount = kKeyReadingCount;

/// What one key-aligned insertion did, told row by row as it ran. Source rows
/// are numbered as in the sheet, table rows from 0 as the grid's rows.
struct AlignmentReport {
    std::string keyTitle;      // row-0 text of the key grid column
    std::string sourceLetters; // the source key column's letters
    long long keyFoundRow = 0; // the source row where the search found it
    long long rows = 0;        // source rows walked
    long long placed = 0;      // source rows whose key matched, each writing its value
    long long dropped = 0;     // source rows whose key matched no table row
    long long emptyKey = 0;    // of the dropped, those with an empty key
    long long overwritten = 0; // placed values replaced by a later source row
    long long gridRepeats = 0; // table rows whose key a row above already holds
    long long gridEmpty = 0;   // table rows, row 0 included, empty in the new column
    std::array<long long, kLookAlikeCount> lookAlikes{}; // dropped keys per first reading
    /// A loose insertion's readings (none for an exact one), the source rows
    /// placed through each (see LooseKeyIndex), and the table rows whose key
    /// became equal to an earlier row's under them.
    KeyReadings readings;
    std::array<long long, kKeyReadingCount> matched{};
    long long gridCollisions = 0;
    struct Example {
        LookAlike reading = LookAlike::Blanks;
        long long sourceRow = 0;
        std::string sourceKey;
        int gridRow = 0;
        std::string gridKey;
    };
    static constexpr std::size_t kMaxExamples = 20;
    std::vector<Example> examples; // the first kMaxExamples, in the order rows were walked
};

/// The name of a reading in `print report` records: blanks, width, case, number.
std::string_view lookAlikeName(LookAlike reading);

/// The report as the completion notice's detailed text: plain Chinese
/// sentences with the numbers. Empty when every source row was placed and
/// nothing was overwritten (the notice then has no details).
QString alignmentReportText(const AlignmentReport& report);

/// What the distinct table keys look like, gathered as the key index is
/// built: for the keys as they are and for their normal forms under each
/// reading, a set of (length, first byte, last byte) signatures. A dropped key
/// whose own forms meet none of them cannot look like any table key, so it
/// needs no look-alike search at all.
class KeySignatures {
public:
    KeySignatures();
    /// Takes in one distinct table key.
    void add(std::string_view tableKey);
    /// False when `droppedKey` surely looks like no table key under any reading.
    bool mayLookAlike(std::string_view droppedKey) const;

private:
    static constexpr std::size_t kBits = std::size_t{1} << 16;
    using Bits = std::vector<std::uint64_t>;
    static void set(Bits& bits, std::size_t bit) {
        bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    static bool test(const Bits& bits, std::size_t bit) {
        return (bits[bit / 64] >> (bit % 64)) & 1u;
    }
    Bits keys_;                               // the keys as they are
    std::array<Bits, kLookAlikeCount> forms_; // forms of the keys a reading may change
    bool numbers_ = false;                    // some key may read as a number
};

/// Fills an AlignmentReport while the alignment runs: told of each source row
/// as it is placed or dropped. Whether a grid row got a value is kept in the
/// key index's mark of its key (the lookup has just read it), and a dropped
/// row only has its key noted; the look-alike keys are looked for once, when
/// the alignment ends and only when a row with a non-empty key was dropped.
class AlignmentReporter {
public:
    /// `keys` must outlive the reporter, its marks all 0 (as a build leaves
    /// them); `gridRows` is the grid's row count. report.keyTitle (grid row
    /// 0's key) is set already.
    /// With `signatures` (of the same keys, outliving the reporter) dropped
    /// keys that look like no table key are not kept for the look-alike search.
    AlignmentReporter(AlignmentReport& report, const KeyIndex& keys, int gridRows,
                      const KeySignatures* signatures = nullptr);
    ~AlignmentReporter();
    AlignmentReporter(const AlignmentReporter&) = delete;
    AlignmentReporter& operator=(const AlignmentReporter&) = delete;

    /// `times` source rows in a row (all with the same key and value) placed
    /// their value on `gridRow`, the first row of its key, whose mark in the
    /// key index is `mark`.
    void placed(int gridRow, std::uint8_t& mark, bool valueEmpty, long long times = 1);
    /// `times` source rows from `sourceRow` on, all with `key`, matched no table row.
    void dropped(long long sourceRow, std::string_view key, long long times = 1);
    /// Completes the counts once the alignment ended: `columnExists` when the
    /// new column is in the grid, `titleWritten` when a non-empty title went to
    /// its row 0.
    void finish(bool columnExists, bool titleWritten);

private:
    /// Counts the dropped keys that look like table keys, and keeps examples.
    void findLookAlikes();

    struct DroppedRow {
        long long sourceRow = 0;
        long long times = 0;
        std::size_t offset = 0; // of the key in droppedKeys_
        std::size_t length = 0;
    };
    AlignmentReport& report_;
    const KeyIndex& keys_;
    int gridRows_;
    const KeySignatures* signatures_;
    long long nonEmpty_ = 0;
    std::vector<DroppedRow> dropped_; // rows with a non-empty key, in the order walked
    std::string droppedKeys_;
};

} // namespace vostrel::merge
