#include "excel/engine/Workbook.h"

#include "excel/engine/EngineError.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vostrel::engine {

std::string_view errorValueText(ErrorValue e) {
    switch (e) {
    case ErrorValue::Null:
        return "#NULL!";
    case ErrorValue::Div0:
        return "#DIV/0!";
    case ErrorValue::Value:
        return "#VALUE!";
    case ErrorValue::Ref:
        return "#REF!";
    case ErrorValue::Name:
        return "#NAME?";
    case ErrorValue::Num:
        return "#NUM!";
    case ErrorValue::NA:
        return "#N/A";
    }
    return "#N/A";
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

} // namespace

struct Sheet::Storage {

    std::vector<Record> records;
    bool sorted = true; // records ascending by key, one record a cell, no merge markers
    // Row index: rowStart[r] is the first record whose row is >= r; built lazily
    // after the records are normalised, and only when the rows are dense enough
    // for it to stay within a few bytes a cell. Empty when stale or not worth it.
    std::vector<std::uint32_t> rowStart;
    bool indexCurrent = false;
    std::uint32_t readsSinceChange = 0;
    bool boundsCurrent = false;
    bool hasValues = false;
    CellBounds bounds;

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

    void append(const Record& r) {
        if (records.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
            throw EngineError(EngineErrc::TooLarge, {}, "单元格数量超出上限");
        changed();
        if (records.empty()) {
            records.push_back(first(r));
            return;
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
            return;
        }
        if (sorted && last.key() < r.key()) {
            records.push_back(first(r));
            return;
        }
        sorted = false;
        records.push_back(r);
    }

    // Sorts by cell (stable, so later writes stay later), folds the records of
    // each cell into one and drops blanks that carry no format.
    void normalise() {
        if (sorted)
            return;
        std::stable_sort(records.begin(), records.end(),
                         [](const Record& a, const Record& b) { return a.key() < b.key(); });
        std::size_t out = 0;
        for (std::size_t i = 0; i < records.size();) {
            Record cell = first(records[i]);
            std::size_t j = i + 1;
            for (; j < records.size() && records[j].key() == cell.key(); ++j)
                fold(cell, records[j]);
            if (cell.kind() != CellKind::Empty || cell.style != NumberStyle::General)
                records[out++] = cell;
            i = j;
        }
        // Give room back only when much was dropped: the copy briefly holds
        // both arrays, so shrinking by a little would cost more than it frees.
        const bool shrink = out < records.size() / 2;
        records.resize(out);
        if (shrink)
            records.shrink_to_fit();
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
        auto begin = records.begin();
        auto end = records.end();
        if (indexCurrent && !rowStart.empty()) {
            if (row + std::size_t{1} >= rowStart.size())
                return nullptr;
            begin = records.begin() + rowStart[row];
            end = records.begin() + rowStart[row + 1];
        }
        const std::uint64_t key = (std::uint64_t{row} << 16) | column;
        auto it = std::lower_bound(begin, end, key,
                                   [](const Record& r, std::uint64_t k) { return r.key() < k; });
        if (it == end || it->key() != key)
            return nullptr;
        return &*it;
    }

    void computeBounds() {
        normalise();
        if (boundsCurrent)
            return;
        hasValues = false;
        bounds = CellBounds{};
        for (const Record& r : records) {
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

Record makeRecord(std::uint32_t row, std::uint32_t column, CellKind kind, NumberStyle style,
                  Merge merge, std::uint64_t payload) {
    checkCell(row, column);
    return Record{row, static_cast<std::uint16_t>(column),
                  static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) |
                                            (static_cast<std::uint8_t>(merge) << 4)),
                  style, payload};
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

void Sheet::setNumber(std::uint32_t row, std::uint32_t column, double value, NumberStyle style) {
    storage_->append(
        makeRecord(row, column, CellKind::Number, style, Merge::Replace, numberPayload(value)));
}

void Sheet::setText(std::uint32_t row, std::uint32_t column, TextRef text, NumberStyle style) {
    storage_->append(
        makeRecord(row, column, CellKind::Text, style, Merge::Replace, textPayload(text)));
}

void Sheet::setText(std::uint32_t row, std::uint32_t column, std::string_view text,
                    NumberStyle style) {
    checkCell(row, column);
    setText(row, column, owner_.storeText(text), style);
}

void Sheet::setBoolean(std::uint32_t row, std::uint32_t column, bool value) {
    storage_->append(makeRecord(row, column, CellKind::Boolean, NumberStyle::General,
                                Merge::Replace, value ? 1 : 0));
}

void Sheet::setError(std::uint32_t row, std::uint32_t column, ErrorValue value) {
    storage_->append(makeRecord(row, column, CellKind::Error, NumberStyle::General, Merge::Replace,
                                static_cast<std::uint8_t>(value)));
}

void Sheet::setBlank(std::uint32_t row, std::uint32_t column, NumberStyle style) {
    storage_->append(makeRecord(row, column, CellKind::Empty, style, Merge::Replace, 0));
}

void Sheet::setStyle(std::uint32_t row, std::uint32_t column, NumberStyle style) {
    storage_->append(makeRecord(row, column, CellKind::Empty, style, Merge::StyleOnly, 0));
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
    storage_->append(
        makeRecord(row, column, value.kind, NumberStyle::General, Merge::KeepStyle, payload));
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
    for (const Record& r : storage_->records)
        visit(r.row, r.column, toValue(owner_, r));
}

void Sheet::forEachCellIn(
    const CellBounds& area,
    const std::function<bool(std::uint32_t, std::uint32_t, const CellValue&)>& visit) const {
    if (area.firstRow > area.lastRow || area.firstColumn > area.lastColumn)
        return;
    storage_->normalise();
    const std::vector<Record>& records = storage_->records;
    const auto from = [&](std::vector<Record>::const_iterator begin, std::uint64_t row) {
        const std::uint64_t key = (row << 16) | area.firstColumn;
        return std::lower_bound(begin, records.end(), key,
                                [](const Record& r, std::uint64_t k) { return r.key() < k; });
    };
    auto it = from(records.begin(), area.firstRow);
    while (it != records.end() && it->row <= area.lastRow) {
        if (it->column < area.firstColumn) {
            it = from(it, it->row);
        } else if (it->column > area.lastColumn) {
            // The rest of this row lies right of the area.
            it = from(it, std::uint64_t{it->row} + 1);
        } else {
            if (!visit(it->row, it->column, toValue(owner_, *it)))
                return;
            ++it;
        }
    }
}

std::size_t Sheet::cellCount() const {
    storage_->normalise();
    return storage_->records.size();
}

std::size_t Sheet::memoryUsed() const {
    return storage_->records.capacity() * sizeof(Record) +
           storage_->rowStart.capacity() * sizeof(std::uint32_t) + sizeof(Storage);
}

Workbook::Workbook() = default;
Workbook::~Workbook() = default;

Sheet& Workbook::addSheet(std::string name, Sheet::Kind kind) {
    sheets_.push_back(std::make_unique<Sheet>(*this, std::move(name), kind));
    return *sheets_.back();
}

TextRef Workbook::storeText(std::string_view text) {
    if (text.empty())
        return {};
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (text.size() > limit || pool_.size() > limit - text.size())
        throw EngineError(EngineErrc::TooLarge, {}, "文本总量超过4 GiB");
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
