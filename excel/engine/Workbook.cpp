#include "excel/engine/Workbook.h"

#include "excel/engine/EngineError.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace vostrel::engine {

namespace {

// Each error value with the text a spreadsheet shows for it, in enum order.
constexpr std::string_view kErrorTexts[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                            "#NAME?", "#NUM!",   "#N/A"};
static_assert(std::size(kErrorTexts) == static_cast<std::size_t>(ErrorValue::NA) + 1);

} // namespace

std::string_view errorValueText(ErrorValue e) {
    const auto index = static_cast<std::size_t>(e);
    return index < std::size(kErrorTexts) ? kErrorTexts[index]
                                          : kErrorTexts[std::size(kErrorTexts) - 1];
}

std::optional<ErrorValue> errorValueFromText(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kErrorTexts); ++i) {
        if (kErrorTexts[i] == text)
            return static_cast<ErrorValue>(i);
    }
    return std::nullopt;
}

namespace {

// How a stored record combines with the records written to the same cell before it.
enum class Merge : std::uint8_t {
    Replace,   // value and format replace whatever was there
    KeepStyle, // value replaces, the earlier format stays
    StyleOnly, // format replaces, the earlier value stays
};

// One cell: 16 bytes. The payload holds a double, a TextRef (offset << 32 | length),
// a boolean or an error code, by kind.
struct Record {
    std::uint32_t row;
    std::uint16_t column;
    std::uint8_t kindAndMerge; // low 4 bits CellKind, high 4 bits Merge
    NumberStyle style;
    std::uint64_t payload;

    CellKind kind() const { return static_cast<CellKind>(kindAndMerge & 0x0f); }
    Merge merge() const { return static_cast<Merge>(kindAndMerge >> 4); }
    std::uint64_t key() const { return (std::uint64_t{row} << 16) | column; }
};
static_assert(sizeof(Record) == 16);

/// The records of a sheet in blocks of 65,536 (the first block grows as it
/// fills): appending never moves what is stored, so a large sheet costs its
/// records and no more, with no moment holding a copy of them.
class RecordArray {
public:
    static constexpr std::size_t kShift = 16;
    static constexpr std::size_t kBlock = std::size_t{1} << kShift;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Record& operator[](std::size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    const Record& operator[](std::size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    Record& back() { return (*this)[size_ - 1]; }
    const Record& back() const { return (*this)[size_ - 1]; }

    void push_back(const Record& r) {
        if (blocks_.empty() || blocks_.back().size() == kBlock) [[unlikely]]
            addBlock();
        blocks_.back().push_back(r);
        ++size_;
    }

    /// Keeps the first n records, giving back the blocks no longer used.
    void truncate(std::size_t n) {
        if (n >= size_)
            return;
        const std::size_t keep = (n + kBlock - 1) >> kShift;
        blocks_.resize(keep);
        if (keep > 0)
            blocks_.back().resize(n - ((keep - 1) << kShift));
        size_ = n;
        if (n == 0)
            blocks_.clear();
    }

    std::vector<Record> copy() const {
        std::vector<Record> all;
        all.reserve(size_);
        for (const auto& block : blocks_)
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }

    void assign(const std::vector<Record>& all, std::size_t n) {
        blocks_.clear();
        size_ = 0;
        for (std::size_t i = 0; i < n; ++i)
            push_back(all[i]);
    }

    MemoryRoom spare() const {
        return spare_.capacity() == 0 ? MemoryRoom{}
                                      : MemoryRoom{reinterpret_cast<std::uintptr_t>(spare_.data()),
                                                   spare_.capacity() * sizeof(Record)};
    }

    std::size_t bytes() const {
        std::size_t total =
            blocks_.capacity() * sizeof(std::vector<Record>) + spare_.capacity() * sizeof(Record);
        for (const auto& block : blocks_)
            total += block.capacity() * sizeof(Record);
        return total;
    }

private:
    [[gnu::noinline]] void addBlock() {
        if (blocks_.empty()) {
            blocks_.emplace_back();
            return;
        }
        // From the second block on, the one after it is made now, so its
        // pages may be faulted in ahead (see spare()).
        if (spare_.capacity() == 0)
            spare_.reserve(kBlock);
        blocks_.push_back(std::move(spare_));
        spare_ = {};
        spare_.reserve(kBlock);
    }

    std::vector<std::vector<Record>> blocks_;
    std::vector<Record> spare_; // the next block, empty, once there are two
    std::size_t size_ = 0;
};

CellBounds unite(const CellBounds& a, const CellBounds& b) {
    return CellBounds{std::min(a.firstRow, b.firstRow), std::min(a.firstColumn, b.firstColumn),
                      std::max(a.lastRow, b.lastRow), std::max(a.lastColumn, b.lastColumn)};
}

} // namespace

struct Sheet::Storage {

    RecordArray records;
    bool sorted = true;        // records ascending by key, one record a cell, no merge markers
    std::size_t lastFound = 0; // the record storedRecord found last
    // Row index: rowStart[r] is the first record whose row is >= r; built lazily
    // after the records are normalised, and only when the rows are dense enough
    // for it to stay within a few bytes a cell. Empty when stale or not worth it.
    std::vector<std::uint32_t> rowStart;
    bool indexCurrent = false;
    std::uint32_t readsSinceChange = 0;
    // The bounds of an empty sheet are known; cells appended in order extend them.
    bool boundsCurrent = true;
    bool hasValues = false;
    CellBounds bounds;
    // The box of the formula cells without a value, which take no records.
    bool hasEmptyFormulas = false;
    CellBounds emptyFormulas;

    void changed() {
        indexCurrent = false;
        boundsCurrent = false;
        readsSinceChange = 0;
    }

    static void fold(Record& into, const Record& later) {
        switch (later.merge()) {
        case Merge::Replace:
            into = later;
            break;
        case Merge::KeepStyle: {
            const NumberStyle style = into.style;
            into = later;
            into.style = style;
            break;
        }
        case Merge::StyleOnly:
            into.style = later.style;
            break;
        }
        into.kindAndMerge = static_cast<std::uint8_t>(into.kindAndMerge & 0x0f);
    }

    // A record for a cell not written before: the merge rules applied to an empty cell.
    static Record first(const Record& r) {
        Record base{r.row, r.column, static_cast<std::uint8_t>(CellKind::Empty),
                    NumberStyle::General, 0};
        fold(base, r);
        return base;
    }

    // The combined effect of `earlier` then `later` on one cell, as one record.
    static Record compose(const Record& earlier, const Record& later) {
        if (later.merge() == Merge::Replace || later.merge() == earlier.merge())
            return later;
        Record result = earlier;
        if (earlier.merge() == Merge::Replace) {
            fold(result, later);
            return result;
        }
        // One record brings the value, the other the format: together they are complete.
        const Record& value = earlier.merge() == Merge::KeepStyle ? earlier : later;
        const Record& format = earlier.merge() == Merge::StyleOnly ? earlier : later;
        result = value;
        result.style = format.style;
        result.kindAndMerge = static_cast<std::uint8_t>(value.kindAndMerge & 0x0f);
        return result;
    }

    // The stored record of the cell `key` in sorted records, or null. Rewrites
    // come in order, so the record after the last one found is tried first.
    Record* storedRecord(std::uint64_t key) {
        if (lastFound + 1 < records.size() && records[lastFound + 1].key() == key)
            return &records[++lastFound];
        const std::size_t begin = firstAtOrAfter(key, 0, records.size());
        if (begin == records.size() || records[begin].key() != key)
            return nullptr;
        lastFound = begin;
        return &records[begin];
    }

    // After a record appended in order: current bounds take it in, as
    // computeBounds would, so reading a sheet in order never scans it again.
    void extendBounds(bool wereCurrent) {
        if (!wereCurrent)
            return;
        const Record& r = records.back();
        if (r.kind() != CellKind::Empty) {
            const CellBounds cell{r.row, r.column, r.row, r.column};
            bounds = hasValues ? unite(bounds, cell) : cell;
            hasValues = true;
        }
        boundsCurrent = true;
    }

    /// Stores a record; true when it took a new place (not folded into a stored one).
    bool append(const Record& r) {
        // What a reader mostly writes: a value for a cell after the last one,
        // on a sheet whose bounds are known. Stored as it comes (a replacing
        // record over an empty cell is itself), the bounds taking it in (the
        // records are sorted, so its row is the last).
        if (sorted && boundsCurrent && hasValues && r.merge() == Merge::Replace &&
            r.kind() != CellKind::Empty && !records.empty() && records.back().key() < r.key() &&
            records.size() < std::numeric_limits<std::uint32_t>::max() - 1) [[likely]] {
            records.push_back(r);
            indexCurrent = false;
            readsSinceChange = 0;
            bounds.lastRow = std::max(bounds.lastRow, r.row);
            bounds.firstColumn = std::min<std::uint32_t>(bounds.firstColumn, r.column);
            bounds.lastColumn = std::max<std::uint32_t>(bounds.lastColumn, r.column);
            return true;
        }
        return appendAnyhow(r);
    }

    /// append() for any record.
    [[gnu::noinline]] bool appendAnyhow(const Record& r) {
        if (records.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
            throw EngineError(EngineErrc::TooLarge, {}, "单元格数量超出上限");
        const bool boundsWereCurrent = boundsCurrent;
        changed();
        if (records.empty()) {
            records.push_back(first(r));
            extendBounds(boundsWereCurrent);
            return true;
        }
        Record& last = records.back();
        if (last.key() == r.key()) {
            // The same cell written again: combine now, so rewrites take no room.
            last = sorted ? [&] {
                Record folded = last;
                fold(folded, r);
                return folded;
            }()
                          : compose(last, r);
            return false;
        }
        if (sorted && last.key() < r.key()) {
            records.push_back(first(r));
            extendBounds(boundsWereCurrent);
            return true;
        }
        // A cell stored before is rewritten where it lies, so the records stay
        // in order: writing a block's values after its format costs no sort.
        if (sorted) {
            if (Record* stored = storedRecord(r.key())) {
                fold(*stored, r);
                return false;
            }
        }
        sorted = false;
        records.push_back(r);
        return true;
    }

    /// The first of records [begin, end), which are sorted, whose key is at
    /// least `key`; `end` when there is none.
    std::size_t firstAtOrAfter(std::uint64_t key, std::size_t begin, std::size_t end) const {
        while (begin < end) {
            const std::size_t middle = begin + (end - begin) / 2;
            if (records[middle].key() < key)
                begin = middle + 1;
            else
                end = middle;
        }
        return begin;
    }

    // Sorts by cell (stable, so later writes stay later), folds the records of
    // each cell into one and drops blanks that carry no format.
    void normalise() {
        if (sorted)
            return;
        std::vector<Record> all = records.copy();
        std::stable_sort(all.begin(), all.end(),
                         [](const Record& a, const Record& b) { return a.key() < b.key(); });
        std::size_t out = 0;
        for (std::size_t i = 0; i < all.size();) {
            Record cell = first(all[i]);
            std::size_t j = i + 1;
            for (; j < all.size() && all[j].key() == cell.key(); ++j)
                fold(cell, all[j]);
            if (cell.kind() != CellKind::Empty || cell.style != NumberStyle::General)
                all[out++] = cell;
            i = j;
        }
        records.assign(all, out);
        sorted = true;
        changed();
    }

    void buildIndex() {
        rowStart.clear();
        indexCurrent = true;
        if (records.empty())
            return;
        const std::uint32_t lastRow = records.back().row;
        // Dense enough: at most four index bytes a cell on average, plus a little.
        if (std::uint64_t{lastRow} > 4 * std::uint64_t{records.size()} + 4096)
            return;
        rowStart.assign(std::size_t{lastRow} + 2, 0);
        std::uint32_t r = 0;
        for (std::uint32_t i = 0; i < records.size(); ++i) {
            while (r <= records[i].row)
                rowStart[r++] = i;
        }
        while (r < rowStart.size())
            rowStart[r++] = static_cast<std::uint32_t>(records.size());
    }

    const Record* find(std::uint32_t row, std::uint32_t column) {
        normalise();
        if (!indexCurrent && ++readsSinceChange > 256)
            buildIndex();
        std::size_t begin = 0;
        std::size_t end = records.size();
        if (indexCurrent && !rowStart.empty()) {
            if (row + std::size_t{1} >= rowStart.size())
                return nullptr;
            begin = rowStart[row];
            end = rowStart[row + 1];
        }
        const std::uint64_t key = (std::uint64_t{row} << 16) | column;
        begin = firstAtOrAfter(key, begin, end);
        if (begin == records.size() || records[begin].key() != key)
            return nullptr;
        return &records[begin];
    }

    void computeBounds() {
        normalise();
        if (boundsCurrent)
            return;
        hasValues = false;
        bounds = CellBounds{};
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Record& r = records[i];
            if (r.kind() == CellKind::Empty)
                continue;
            if (!hasValues) {
                bounds = CellBounds{r.row, r.column, r.row, r.column};
                hasValues = true;
                continue;
            }
            // Records are sorted by row, so the first row is already right.
            bounds.lastRow = r.row;
            bounds.firstColumn = std::min<std::uint32_t>(bounds.firstColumn, r.column);
            bounds.lastColumn = std::max<std::uint32_t>(bounds.lastColumn, r.column);
        }
        if (hasEmptyFormulas) {
            bounds = hasValues ? unite(bounds, emptyFormulas) : emptyFormulas;
            hasValues = true;
        }
        boundsCurrent = true;
    }
};

namespace {

void checkCell(std::uint32_t row, std::uint32_t column) {
    if (row < 1 || row > kMaxRows)
        throw EngineError(EngineErrc::RowLimit, ErrorPlace::ofRow(row));
    if (column < 1 || column > kMaxColumns)
        throw EngineError(EngineErrc::ColumnLimit, ErrorPlace::ofColumn(column));
}

/// The record of a cell whose place is checked already.
Record recordAt(std::uint32_t row, std::uint32_t column, CellKind kind, NumberStyle style,
                Merge merge, std::uint64_t payload) {
    return Record{row, static_cast<std::uint16_t>(column),
                  static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) |
                                            (static_cast<std::uint8_t>(merge) << 4)),
                  style, payload};
}

Record makeRecord(std::uint32_t row, std::uint32_t column, CellKind kind, NumberStyle style,
                  Merge merge, std::uint64_t payload) {
    checkCell(row, column);
    return recordAt(row, column, kind, style, merge, payload);
}

std::uint64_t numberPayload(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::uint64_t textPayload(TextRef ref) {
    return (std::uint64_t{ref.offset} << 32) | ref.length;
}

} // namespace

Sheet::Sheet(Workbook& owner, std::string name, Kind kind)
    : owner_(owner), name_(std::move(name)), kind_(kind), storage_(std::make_unique<Storage>()) {}

Sheet::~Sheet() = default;

void Sheet::noteEmptyFormula(std::uint32_t row, std::uint32_t column) {
    checkCell(row, column);
    Storage& s = *storage_;
    const CellBounds cell{row, column, row, column};
    s.emptyFormulas = s.hasEmptyFormulas ? unite(s.emptyFormulas, cell) : cell;
    s.hasEmptyFormulas = true;
    s.boundsCurrent = false;
}

void Sheet::setNumber(std::uint32_t row, std::uint32_t column, double value, NumberStyle style) {
    if (storage_->append(
            makeRecord(row, column, CellKind::Number, style, Merge::Replace, numberPayload(value))))
        owner_.countCell();
}

void Sheet::setText(std::uint32_t row, std::uint32_t column, TextRef text, NumberStyle style) {
    if (storage_->append(
            makeRecord(row, column, CellKind::Text, style, Merge::Replace, textPayload(text))))
        owner_.countCell();
}

void Sheet::setText(std::uint32_t row, std::uint32_t column, std::string_view text,
                    NumberStyle style) {
    // The place is checked before the text goes into the pool, and once.
    checkCell(row, column);
    const TextRef ref = owner_.storeText(text);
    if (storage_->append(
            recordAt(row, column, CellKind::Text, style, Merge::Replace, textPayload(ref))))
        owner_.countCell();
}

void Sheet::setBoolean(std::uint32_t row, std::uint32_t column, bool value) {
    if (storage_->append(makeRecord(row, column, CellKind::Boolean, NumberStyle::General,
                                    Merge::Replace, value ? 1 : 0)))
        owner_.countCell();
}

void Sheet::setError(std::uint32_t row, std::uint32_t column, ErrorValue value) {
    if (storage_->append(makeRecord(row, column, CellKind::Error, NumberStyle::General,
                                    Merge::Replace, static_cast<std::uint8_t>(value))))
        owner_.countCell();
}

void Sheet::setBlank(std::uint32_t row, std::uint32_t column, NumberStyle style) {
    if (storage_->append(makeRecord(row, column, CellKind::Empty, style, Merge::Replace, 0)))
        owner_.countCell();
}

void Sheet::setStyle(std::uint32_t row, std::uint32_t column, NumberStyle style) {
    if (storage_->append(makeRecord(row, column, CellKind::Empty, style, Merge::StyleOnly, 0)))
        owner_.countCell();
}

void Sheet::setValueKeepingStyle(std::uint32_t row, std::uint32_t column, const CellValue& value) {
    checkCell(row, column);
    std::uint64_t payload = 0;
    switch (value.kind) {
    case CellKind::Empty:
        break;
    case CellKind::Number:
        payload = numberPayload(value.number);
        break;
    case CellKind::Text:
        payload = textPayload(owner_.storeText(value.text));
        break;
    case CellKind::Boolean:
        payload = value.boolean ? 1 : 0;
        break;
    case CellKind::Error:
        payload = static_cast<std::uint8_t>(value.error);
        break;
    }
    if (storage_->append(
            makeRecord(row, column, value.kind, NumberStyle::General, Merge::KeepStyle, payload)))
        owner_.countCell();
}

namespace {

CellValue toValue(const Workbook& owner, const Record& r) {
    CellValue v;
    v.kind = r.kind();
    v.style = r.style;
    switch (v.kind) {
    case CellKind::Empty:
        break;
    case CellKind::Number:
        std::memcpy(&v.number, &r.payload, sizeof v.number);
        break;
    case CellKind::Text:
        v.text = owner.text(TextRef{static_cast<std::uint32_t>(r.payload >> 32),
                                    static_cast<std::uint32_t>(r.payload & 0xffffffffu)});
        break;
    case CellKind::Boolean:
        v.boolean = r.payload != 0;
        break;
    case CellKind::Error: {
        const auto code = static_cast<std::uint8_t>(r.payload);
        v.error = code <= static_cast<std::uint8_t>(ErrorValue::NA) ? static_cast<ErrorValue>(code)
                                                                    : ErrorValue::NA;
        break;
    }
    }
    return v;
}

} // namespace

CellValue Sheet::cell(std::uint32_t row, std::uint32_t column) const {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        return {};
    const Record* r = storage_->find(row, column);
    return r ? toValue(owner_, *r) : CellValue{};
}

CellBounds Sheet::usedRange() const {
    storage_->computeBounds();
    return storage_->hasValues ? storage_->bounds : CellBounds{};
}

bool Sheet::hasValues() const {
    storage_->computeBounds();
    return storage_->hasValues;
}

void Sheet::forEachCell(
    const std::function<void(std::uint32_t, std::uint32_t, const CellValue&)>& visit) const {
    storage_->normalise();
    const RecordArray& records = storage_->records;
    for (std::size_t i = 0; i < records.size(); ++i)
        visit(records[i].row, records[i].column, toValue(owner_, records[i]));
}

void Sheet::forEachCellIn(
    const CellBounds& area,
    const std::function<bool(std::uint32_t, std::uint32_t, const CellValue&)>& visit) const {
    if (area.firstRow > area.lastRow || area.firstColumn > area.lastColumn)
        return;
    storage_->normalise();
    const RecordArray& records = storage_->records;
    // The first record at or after (row, area.firstColumn), searching from
    // `begin`. It mostly lies a few records on (the next row of a narrow area),
    // so steps that double in length bound the search before it halves.
    const auto from = [&](std::size_t begin, std::uint64_t row) {
        const std::uint64_t key = (row << 16) | area.firstColumn;
        std::size_t end = records.size();
        for (std::size_t step = 1; begin < end; step *= 2) {
            const std::size_t probe = begin + std::min(step, end - begin) - 1;
            if (records[probe].key() >= key) {
                end = probe + 1;
                break;
            }
            begin = probe + 1;
        }
        return storage_->firstAtOrAfter(key, begin, end);
    };
    std::size_t i = from(0, area.firstRow);
    // Where the search for the last row landed, and how far on from the one
    // before: the rows of a sheet are mostly equally wide, so the next row's
    // landing is tried first as far on again, at the cost of the record the
    // visit reads anyway and its neighbour. A narrow area of a wide sheet then
    // reads one place a row instead of a search's several.
    std::size_t landed = i;
    std::size_t stride = 0;
    const auto nextRow = [&](std::size_t begin, std::uint64_t row) {
        const std::uint64_t key = (row << 16) | area.firstColumn;
        const std::size_t guess = landed + stride;
        const std::size_t found = stride > 0 && guess > begin && guess < records.size() &&
                                          records[guess].key() >= key &&
                                          records[guess - 1].key() < key
                                      ? guess
                                      : from(begin, row);
        stride = found - landed;
        landed = found;
        return found;
    };
    while (i < records.size() && records[i].row <= area.lastRow) {
        const Record& r = records[i];
        if (r.column < area.firstColumn) {
            i = from(i, r.row);
        } else if (r.column > area.lastColumn) {
            // The rest of this row lies right of the area.
            i = nextRow(i, std::uint64_t{r.row} + 1);
        } else {
            if (!visit(r.row, r.column, toValue(owner_, r)))
                return;
            ++i;
        }
    }
}

std::size_t Sheet::cellCount() const {
    storage_->normalise();
    return storage_->records.size();
}

MemoryRoom Sheet::cellRoomAhead() const {
    return storage_->records.spare();
}

std::size_t Sheet::memoryUsed() const {
    return storage_->records.bytes() + storage_->rowStart.capacity() * sizeof(std::uint32_t) +
           sizeof(Storage);
}

Workbook::Workbook() = default;
Workbook::~Workbook() = default;

Sheet& Workbook::addSheet(std::string name, Sheet::Kind kind) {
    sheets_.push_back(std::make_unique<Sheet>(*this, std::move(name), kind));
    return *sheets_.back();
}

void Workbook::countCell() {
    if (++cells_ > maxCells_)
        throw EngineError(EngineErrc::TooLarge, {},
                          "单元格数量超过上限（" + std::to_string(maxCells_) + "个）");
}

void Workbook::limitToFileSize(std::uint64_t fileBytes) {
    maxCells_ = std::max<std::uint64_t>(kMinCellCap, kCellsPerFileByte * fileBytes);
    maxTextBytes_ = std::max<std::uint64_t>(kMinTextCap, kTextBytesPerFileByte * fileBytes);
}

TextRef Workbook::storeText(std::string_view text) {
    if (text.empty())
        return {};
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (text.size() > limit || pool_.size() > limit - text.size())
        throw EngineError(EngineErrc::TooLarge, {}, "文本总量超过4 GiB");
    if (pool_.size() + text.size() > maxTextBytes_)
        throw EngineError(EngineErrc::TooLarge, {},
                          "文本总量超过上限（" + std::to_string(maxTextBytes_ >> 20) + " MB）");
    const TextRef ref{static_cast<std::uint32_t>(pool_.size()),
                      static_cast<std::uint32_t>(text.size())};
    pool_.append(text);
    return ref;
}

void Workbook::reserveText(std::size_t bytes) {
    if (bytes <= std::numeric_limits<std::uint32_t>::max() - pool_.size())
        pool_.reserve(pool_.size() + bytes);
}

std::string_view Workbook::text(TextRef ref) const {
    if (ref.offset > pool_.size() || ref.length > pool_.size() - ref.offset)
        return {};
    return std::string_view(pool_).substr(ref.offset, ref.length);
}

MemoryRoom Workbook::textRoom() const {
    return MemoryRoom{reinterpret_cast<std::uintptr_t>(pool_.data()), pool_.capacity()};
}

void faultIn(MemoryRoom room, std::size_t from, std::size_t to) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    to = std::min(to, room.bytes);
    if (from >= to)
        return;
    const std::uintptr_t start = (room.start + from) / page * page;
    const std::uintptr_t end = room.start + to;
    // Whether the kernel knows the advice or not, the pages are right either way.
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

TextRef Workbook::textRef(std::string_view text) const {
    if (text.empty())
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto base = reinterpret_cast<std::uintptr_t>(pool_.data());
    if (at < base || at - base > pool_.size() || text.size() > pool_.size() - (at - base))
        throw std::invalid_argument("text not in the workbook's pool");
    return TextRef{static_cast<std::uint32_t>(at - base), static_cast<std::uint32_t>(text.size())};
}

std::size_t Workbook::memoryUsed() const {
    std::size_t bytes = pool_.capacity();
    for (const auto& sheet : sheets_)
        bytes += sheet->memoryUsed() + sizeof(Sheet);
    return bytes;
}

} // namespace vostrel::engine
