#pragma once

#include "excel/engine/EngineError.h"
#include "excel/engine/Workbook.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vostrel::automation {

class Object;
using ObjectPtr = std::shared_ptr<Object>;
class Array;
using ArrayPtr = std::shared_ptr<Array>;

/// Variant kinds of the automation values, as a spreadsheet application passes them.
struct Empty {
    bool operator==(const Empty&) const = default;
};
struct Currency {
    double value = 0; // already rounded to 4 decimals
    bool operator==(const Currency&) const = default;
};
struct Date {
    double serial = 0; // automation date: day 0 is 1899-12-30, fraction is the time
    bool operator==(const Date&) const = default;
};
using ErrorValue = engine::ErrorValue;

using Variant =
    std::variant<Empty, double, Currency, std::string, bool, Date, ErrorValue, ObjectPtr, ArrayPtr>;

/// A two-dimensional array of values, as Range.Value passes many cells in one
/// call: rows × columns values stored row by row, every one Empty at first.
/// Index from 0 here (an automation client sees 1 … rows, 1 … columns). An
/// array holds no arrays and no objects when it goes to or comes from a range.
class Array {
public:
    /// The most values one array holds: a whole column of the largest sheet.
    /// Larger blocks are moved in several calls, so no call needs more memory
    /// than about 40 MB of values plus their texts.
    static constexpr std::uint64_t kMaxValues = std::uint64_t{1} << 20;

    /// Throws AutomationError when rows or columns is 0 or rows × columns
    /// exceeds kMaxValues.
    Array(std::uint32_t rows, std::uint32_t columns);

    std::uint32_t rows() const { return rows_; }
    std::uint32_t columns() const { return columns_; }
    /// Value at (row, column), 0-based; the indexes must lie inside the array.
    Variant& at(std::uint32_t row, std::uint32_t column) {
        return values_[std::size_t{row} * columns_ + column];
    }
    const Variant& at(std::uint32_t row, std::uint32_t column) const {
        return values_[std::size_t{row} * columns_ + column];
    }
    /// All values, row by row.
    std::span<Variant> values() { return values_; }
    std::span<const Variant> values() const { return values_; }

private:
    std::uint32_t rows_;
    std::uint32_t columns_;
    std::vector<Variant> values_;
};

/// The text a variant converts to (the zh-CN standard conversion: numbers with
/// 15 significant digits, dates as 2026/1/5 9:05:03, "TRUE"/"FALSE", error texts).
/// An object or an array converts to the empty text.
std::string variantText(const Variant& value);

/// A failed automation call; what() is the reason, in Chinese where a user sees it.
/// A failure of the engine itself (opening, saving, writing a cell) keeps the
/// engine's error, so callers decide by its code and place, not by the text.
class AutomationError : public std::runtime_error {
public:
    explicit AutomationError(const std::string& reason) : std::runtime_error(reason) {}
    explicit AutomationError(engine::EngineError cause)
        : std::runtime_error(cause.what()), cause_(std::move(cause)) {}
    /// The engine's error behind this failure; empty for other failures
    /// (unknown member, wrong arguments, a closed workbook, ...).
    const std::optional<engine::EngineError>& engineError() const noexcept { return cause_; }

private:
    std::optional<engine::EngineError> cause_;
};

/// An automation object: members reached by name, values passed as variants.
/// Member names compare case-insensitively, as in OLE Automation. The default
/// implementations throw AutomationError for an unknown member.
class Object {
public:
    virtual ~Object() = default;
    /// Reads a property (arguments for indexed properties such as Range("A1", "B2")).
    virtual Variant get(std::string_view member, std::span<const Variant> args = {});
    /// Writes a property.
    virtual void put(std::string_view member, const Variant& value);
    /// Calls a method.
    virtual Variant call(std::string_view member, std::span<const Variant> args = {});
};

/// Servers by ProgID. create() throws AutomationError when no server is
/// registered under the ProgID or the server fails to start.
class ServerRegistry {
public:
    using Factory = std::function<ObjectPtr()>;
    void registerServer(std::string progId, Factory factory);
    ObjectPtr create(std::string_view progId) const;

private:
    std::map<std::string, Factory, std::less<>> factories_;
};

} // namespace vostrel::automation
