#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::excel {
class ExcelWorkbook;
}
namespace vostrel::grid {
class MergeGrid;
}

namespace vostrel::merge {

struct Workbench;
struct AlignmentReport;
class AlignmentReporter;
class KeySignatures;
class Progress;

/// One phase of a longer command reported to its Progress: step `done` of this
/// phase counts as offset + done of total.
struct ProgressPhase {
    Progress* progress = nullptr; // null: the phase is never cancelled
    std::uint64_t offset = 0;
    std::uint64_t total = 0;
    /// False once the user has pressed Cancel.
    bool step(std::uint64_t done) const;
};

/// The source rows an insertion walks, r(1) … r(count): rows 1 … count without
/// a row range; with one, row 1 and then rangeStartRow, rangeStartRow + 1, …
/// Rows below 1 or after lastUsedRow hold no value (their cells read as the
/// empty text).
struct SourceRows {
    long long count = 0;
    bool rangeOn = false;
    long long rangeStartRow = 0;
    long long lastUsedRow = 0;
    long long row(long long i) const { return !rangeOn || i == 1 ? i : i + rangeStartRow - 2; }
};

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
    /// mark is 0 afterwards. Each distinct text goes to `signatures` when given.
    bool build(const grid::MergeGrid& grid, int column, const ProgressPhase& phase,
               KeySignatures* signatures = nullptr);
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

struct KeySearch {
    int column = 0; // source column holding the keys; 0 when no cell matched
    bool cancelled = false;
    long long row = 0; // the source row of the matching cell
};

/// The source column holding the key values: the column of the first source
/// cell, lowest row first (rows 1 … sourceRowCount), then lowest column
/// (columns 1 … sourceColumnCount, also beyond Z), whose text is not empty and
/// equals a text of the key grid column. Walks only the cells the current
/// sheet of Excel工作簿1 stores (an empty cell never identifies the column), so
/// its cost follows the stored cells, not the used range's area; changes nothing.
KeySearch findKeySourceColumn(Workbench& workbench, const KeyIndex& keys, long long lastUsedRow,
                              const ProgressPhase& phase);

struct Alignment {
    bool columnAdded = false;
    bool cancelled = false; // the grid may be half written: the caller puts it back
};

/// Places the value (column 插入列编辑框) of every source row r(i) on the first
/// grid row whose key text equals the row's key (column keySourceColumn); the
/// column nextColumn − 1 is appended (width 60) at the first match when the
/// grid is narrower. A later source row with the same key overwrites an earlier
/// one; a key no grid row holds is dropped. Each source row is told to
/// `reporter` when one is given.
Alignment alignOnKey(Workbench& workbench, const KeyIndex& keys, const SourceRows& rows,
                     const ProgressPhase& phase, AlignmentReporter* reporter = nullptr);

/// How a key-aligned insertion matches keys: the two steps above behind one
/// interface, called in this order once per command. The insertion's own way is
/// IndexedKeyMatcher; another way (a reference to check it against) can be put
/// in its place with the same results.
class KeyMatcher {
public:
    virtual ~KeyMatcher() = default;
    /// Before the search: the grid column `keyColumn` holds the keys (rows
    /// 0 … RowCount − 1); steps the phase once per grid row it reads. False when
    /// cancelled.
    virtual bool prepare(const grid::MergeGrid& grid, int keyColumn,
                         const ProgressPhase& phase) = 0;
    /// As findKeySourceColumn.
    virtual KeySearch findKeySourceColumn(Workbench& workbench, long long lastUsedRow,
                                          const ProgressPhase& phase) = 0;
    /// As alignOnKey, with keySourceColumn set to the search's column.
    virtual Alignment alignOnKey(Workbench& workbench, const SourceRows& rows,
                                 const ProgressPhase& phase) = 0;
    /// After a completed alignment and the title's write: the report of what it
    /// did (`columnExists` when the new column is in the grid, `titleWritten`
    /// when a typed title went to its row 0); null when this way keeps none.
    virtual std::shared_ptr<const AlignmentReport> finishReport(bool columnExists,
                                                                bool titleWritten) {
        (void)columnExists;
        (void)titleWritten;
        return nullptr;
    }
};

/// Matches through a KeyIndex of the key grid column built in prepare().
/// With `report` it keeps an AlignmentReport of each alignment, told row by row
/// as it runs; without, none (to measure what the report costs).
class IndexedKeyMatcher final : public KeyMatcher {
public:
    explicit IndexedKeyMatcher(bool report = true);
    ~IndexedKeyMatcher() override;
    bool prepare(const grid::MergeGrid& grid, int keyColumn, const ProgressPhase& phase) override;
    KeySearch findKeySourceColumn(Workbench& workbench, long long lastUsedRow,
                                  const ProgressPhase& phase) override;
    Alignment alignOnKey(Workbench& workbench, const SourceRows& rows,
                         const ProgressPhase& phase) override;
    std::shared_ptr<const AlignmentReport> finishReport(bool columnExists,
                                                        bool titleWritten) override;

private:
    KeyIndex keys_;
    bool marksUsed_ = false; // a report has set marks since the last build
    bool reporting_;
    int keyColumn_ = 0;
    KeySearch search_;
    std::shared_ptr<AlignmentReport> report_;
    std::unique_ptr<AlignmentReporter> reporter_;
    std::unique_ptr<KeySignatures> signatures_; // of keys_, when reporting
};

/// The text of one source cell of the current sheet of `book`, read as every
/// command reads it: the address written to both range ends, then the value at
/// the range's start. Changes nothing but the layer's range.
std::string readSourceCell(excel::ExcelWorkbook& book, std::string_view letters, long long row);

/// Appends grid column nextColumn − 1 (width 60) when the grid is narrower, as
/// an alignment does at its first match; true when it did.
bool appendInsertedColumn(Workbench& workbench);

} // namespace vostrel::merge
