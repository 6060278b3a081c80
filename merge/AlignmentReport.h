#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::merge {

class KeyIndex;

/// The readings under which a key that matched no table key may still look
/// like one, in the order they are tried.
enum class LookAlike : std::uint8_t {
    Blanks, // blanks (space, tab, line breaks) at either end dropped
    Width,  // full-width forms U+FF01–U+FF5E and the ideographic space read half-width
    Case,   // ASCII letters in one case
    Number, // both texts read as decimal numbers and the numbers are equal
};
inline constexpr std::size_t kLookAlikeCount = 4;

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
    AlignmentReporter(AlignmentReport& report, const KeyIndex& keys, int gridRows);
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
    long long nonEmpty_ = 0;
    std::vector<DroppedRow> dropped_; // rows with a non-empty key, in the order walked
    std::string droppedKeys_;
};

} // namespace vostrel::merge
