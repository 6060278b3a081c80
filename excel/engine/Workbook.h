#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vostrel::engine {

/// Rows and columns are 1-based, as in a spreadsheet. The model accepts any cell
/// up to the largest grid a format allows; a writer refuses what its format cannot hold.
inline constexpr std::uint32_t kMaxRows = 1'048'576;
inline constexpr std::uint32_t kMaxColumns = 16'384;

/// What a cell's number format says about how its value reads as text.
enum class NumberStyle : std::uint8_t {
    General,  // plain number
    Date,     // a date or time format (the value decides date, time or both)
    Currency, // a currency format: rounded to at most 4 decimals when read
    Text,     // the text format "@"
};

enum class ErrorValue : std::uint8_t { Null, Div0, Value, Ref, Name, Num, NA };

/// The text a spreadsheet shows for an error value: "#NULL!", "#DIV/0!", ...
std::string_view errorValueText(ErrorValue e);

/// The error value a spreadsheet shows as `text` (exactly), if any.
std::optional<ErrorValue> errorValueFromText(std::string_view text);

enum class CellKind : std::uint8_t {
    Empty,  // never written, or a formatted blank
    Number, // number (dates and times are numbers with NumberStyle::Date)
    Text,
    Boolean,
    Error,
};

/// One cell as read from the model. `text` points into the workbook's text pool
/// and stays valid until the workbook is destroyed.
struct CellValue {
    CellKind kind = CellKind::Empty;
    NumberStyle style = NumberStyle::General;
    double number = 0;                 // kind Number
    std::string_view text;             // kind Text
    bool boolean = false;              // kind Boolean
    ErrorValue error = ErrorValue::NA; // kind Error
};

/// A handle to a text stored once in the workbook's text pool (shared strings
/// are stored once and referenced by every cell that uses them).
struct TextRef {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

/// Inclusive bounding box of the cells that hold a value.
struct CellBounds {
    std::uint32_t firstRow = 1, firstColumn = 1, lastRow = 1, lastColumn = 1;
};

class Workbook;

/// Memory a workbook will store into: where it lies and its bytes.
struct MemoryRoom {
    std::uintptr_t start = 0;
    std::size_t bytes = 0;
};

/// Faults in the memory pages of bytes [from, to) of `room` (as far as it
/// reaches), so what is stored there later takes no page faults on the way.
/// For a second thread to run ahead of the one storing cells: it neither
/// reads nor writes the memory, only the `room` it was given. Should the
/// memory have been given back meanwhile, it is to no effect.
void faultIn(MemoryRoom room, std::size_t from, std::size_t to);

/// A worksheet or a chart sheet. Cells are stored compactly (16 bytes a cell
/// in blocks that never move, texts in the workbook's pool); cells may be written in any order, and
/// a later write to the same cell replaces the earlier one. Not thread-safe: reads after writes
/// reorganise the storage lazily.
class Sheet {
public:
    enum class Kind : std::uint8_t { Worksheet, Chart };

    Sheet(Workbook& owner, std::string name, Kind kind);
    ~Sheet();
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    const std::string& name() const { return name_; }
    /// Renames the sheet (a reader naming its sheets once it has seen them all).
    void rename(std::string name) { name_ = std::move(name); }
    Kind kind() const { return kind_; }

    /// Writers. Row and column must lie in 1..kMaxRows, 1..kMaxColumns (else
    /// EngineError TooLarge / RowLimit / ColumnLimit).
    void setNumber(std::uint32_t row, std::uint32_t column, double value,
                   NumberStyle style = NumberStyle::General);
    void setText(std::uint32_t row, std::uint32_t column, TextRef text,
                 NumberStyle style = NumberStyle::General);
    void setText(std::uint32_t row, std::uint32_t column, std::string_view text,
                 NumberStyle style = NumberStyle::General);
    void setBoolean(std::uint32_t row, std::uint32_t column, bool value);
    void setError(std::uint32_t row, std::uint32_t column, ErrorValue value);
    /// An empty cell that keeps its number format (an "@" cell with no text yet).
    void setBlank(std::uint32_t row, std::uint32_t column, NumberStyle style);
    /// Changes the number format of a cell, keeping its value (creates a blank if needed).
    void setStyle(std::uint32_t row, std::uint32_t column, NumberStyle style);
    /// Writes `value` (kind and payload; a Text value is copied into the pool) and
    /// keeps the cell's number format, as a write of Range.Value does.
    void setValueKeepingStyle(std::uint32_t row, std::uint32_t column, const CellValue& value);

    /// A formula cell without a cached value: it reads as empty, so nothing is
    /// stored, but it counts in the used range as a formula cell does.
    void noteEmptyFormula(std::uint32_t row, std::uint32_t column);

    /// The cell at (row, column); an absent cell reads as Empty/General.
    CellValue cell(std::uint32_t row, std::uint32_t column) const;

    /// Bounding box of the cells holding a value or a formula (formatted
    /// blanks excluded); an empty sheet gives A1, one row by one column.
    CellBounds usedRange() const;
    bool hasValues() const;

    /// Every stored cell, formatted blanks included, in row-major order
    /// (row ascending, then column ascending), each cell once.
    void forEachCell(const std::function<void(std::uint32_t row, std::uint32_t column,
                                              const CellValue&)>& visit) const;
    /// The stored cells (formatted blanks included) inside `area`, in row-major
    /// order, each once; cells never written are not visited. Stops as soon as
    /// `visit` returns false. Costs about the cells visited plus a search per
    /// row of the area that holds cells, whatever the area's width.
    void forEachCellIn(const CellBounds& area,
                       const std::function<bool(std::uint32_t row, std::uint32_t column,
                                                const CellValue&)>& visit) const;
    std::size_t cellCount() const;
    /// The memory the cells go on into once the storage in use fills, made
    /// ahead on a large sheet (see faultIn); empty when there is none yet.
    MemoryRoom cellRoomAhead() const;
    /// Bytes held by the cell storage and its index.
    std::size_t memoryUsed() const;

private:
    struct Storage;
    Workbook& owner_;
    std::string name_;
    Kind kind_;
    std::unique_ptr<Storage> storage_;
};

/// A workbook: its sheets in order, the date system and the text pool.
class Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    /// Appends a sheet; the reference stays valid for the workbook's life.
    Sheet& addSheet(std::string name, Sheet::Kind kind = Sheet::Kind::Worksheet);
    std::size_t sheetCount() const { return sheets_.size(); }
    Sheet& sheet(std::size_t index) { return *sheets_.at(index); }
    const Sheet& sheet(std::size_t index) const { return *sheets_.at(index); }

    /// True for the 1904 date system (see SpreadsheetDates.h).
    bool date1904() const { return date1904_; }
    void setDate1904(bool on) { date1904_ = on; }

    /// Stores a text once; EngineError TooLarge when the pool would exceed 4 GiB.
    TextRef storeText(std::string_view text);
    /// Makes room in the text pool for `bytes` more bytes of text, so a reader
    /// that knows its texts' total size grows the pool once.
    void reserveText(std::size_t bytes);
    std::string_view text(TextRef ref) const;
    /// Bytes of text stored.
    std::size_t textBytes() const { return pool_.size(); }

    /// Where the text pool's memory lies, as reserveText left it.
    MemoryRoom textRoom() const;
    /// The handle of a text that lies in the pool (a CellValue's text); the
    /// empty handle for an empty text. Throws std::invalid_argument for a
    /// non-empty text that lies elsewhere.
    TextRef textRef(std::string_view text) const;

    /// Bytes held by the text pool and the cell storage (for the benchmarks).
    std::size_t memoryUsed() const;

    /// What a workbook read from a file may hold, in proportion to the file's
    /// size: a real workbook needs about two bytes of file a cell, so these
    /// caps stay far above any real one, yet a small file that inflates to
    /// millions of cells is refused (EngineError TooLarge) long before it
    /// could exhaust memory. Unlimited until set.
    static constexpr std::uint64_t kCellsPerFileByte = 8;
    static constexpr std::uint64_t kMinCellCap = std::uint64_t{1} << 20;
    static constexpr std::uint64_t kTextBytesPerFileByte = 32;
    static constexpr std::uint64_t kMinTextCap = std::uint64_t{64} << 20;
    void limitToFileSize(std::uint64_t fileBytes);

private:
    friend class Sheet;
    /// Counts a newly stored cell against the cap.
    void countCell();

    std::vector<std::unique_ptr<Sheet>> sheets_;
    std::string pool_;
    bool date1904_ = false;
    std::uint64_t cells_ = 0;
    std::uint64_t maxCells_ = ~std::uint64_t{0};
    std::uint64_t maxTextBytes_ = ~std::uint64_t{0};
};

} // namespace vostrel::engine
