#pragma once

#include "merge/KeyIndex.h"
#include "merge/LooseKeyMatcher.h"
#include "merge/SourceColumn.h"
#include "merge/UserDialogs.h"

#include <memory>

namespace vostrel::grid {
class MergeGrid;
}

namespace vostrel::merge {

struct Workbench;
struct AlignmentReport;
class AlignmentReporter;
class KeySignatures;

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

/// Places the value (source column `valueColumn`) of every source row r(i) on the first
/// grid row whose key text equals the row's key (column keySourceColumn); the
/// column nextColumn − 1 is appended (width 60) at the first match when the
/// grid is narrower. A later source row with the same key overwrites an earlier
/// one; a key no grid row holds is dropped. Each source row is told to
/// `reporter` when one is given.
Alignment alignOnKey(Workbench& workbench, const KeyIndex& keys, const SourceRows& rows,
                     int valueColumn, const ProgressPhase& phase,
                     AlignmentReporter* reporter = nullptr);

/// Loose matching for alignOnKey: a source key no table key equals exactly is
/// looked up in `index` (built from grid column `keyColumn`), and a row placed
/// so is counted in `matched` under its reading.
struct LooseAlignment {
    LooseKeyIndex* index = nullptr;
    int keyColumn = 0;
    std::array<long long, kKeyReadingCount> matched{};
};
/// As alignOnKey, matching loosely through `loose` where exact matching finds
/// no row.
Alignment alignOnKey(Workbench& workbench, const KeyIndex& keys, const SourceRows& rows,
                     int valueColumn, const ProgressPhase& phase, AlignmentReporter* reporter,
                     LooseAlignment* loose);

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
    virtual Alignment alignOnKey(Workbench& workbench, const SourceRows& rows, int valueColumn,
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
    /// With `readings` a source key no table key equals exactly matches the
    /// first table row whose key is equal to it under them (LooseKeyIndex).
    explicit IndexedKeyMatcher(bool report = true, KeyReadings readings = {});
    ~IndexedKeyMatcher() override;
    bool prepare(const grid::MergeGrid& grid, int keyColumn, const ProgressPhase& phase) override;
    KeySearch findKeySourceColumn(Workbench& workbench, long long lastUsedRow,
                                  const ProgressPhase& phase) override;
    Alignment alignOnKey(Workbench& workbench, const SourceRows& rows, int valueColumn,
                         const ProgressPhase& phase) override;
    std::shared_ptr<const AlignmentReport> finishReport(bool columnExists,
                                                        bool titleWritten) override;

private:
    KeyIndex keys_;
    bool marksUsed_ = false; // a report has set marks since the last build
    bool reporting_;
    KeyReadings readings_;
    std::unique_ptr<LooseKeyIndex> loose_; // when readings_ are given
    LooseAlignment looseAlignment_;
    int keyColumn_ = 0;
    KeySearch search_;
    std::shared_ptr<AlignmentReport> report_;
    std::unique_ptr<AlignmentReporter> reporter_;
    std::unique_ptr<KeySignatures> signatures_; // of keys_, when reporting
};

/// Appends grid column nextColumn − 1 (width 60) when the grid is narrower, as
/// an alignment does at its first match; true when it did.
bool appendInsertedColumn(Workbench& workbench);

} // namespace vostrel::merge
