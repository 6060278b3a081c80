#pragma once

#include "excel/engine/EngineError.h"
#include "excel/engine/Workbook.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace vostrel::automation {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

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
    std::variant<Empty, double, Currency, std::string, bool, Date, ErrorValue, ObjectPtr>;

/// The text a variant converts to (the zh-CN standard conversion: numbers with
/// 15 significant digits, dates as 2026/1/5 9:05:03, "TRUE"/"FALSE", error texts).
/// An object converts to the empty text.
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
