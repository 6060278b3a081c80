/*
 * Implements the shared pieces of the automation layer: variant-to-text conversion, Array sizing,
 * default Object members that reject every name, and the ProgID registry. The registry lowercases
 * the ASCII letters of a ProgID both when registering and when creating, so lookups ignore case. A
 * factory that fails or returns null surfaces as an AutomationError naming the ProgID.
 */
#include "excel/engine/Automation.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/ValueText.h"

#include <cctype>
#include <exception>

namespace vostrel::automation {

namespace {

// Every default get, put and call ends here, so an Object subclass answers only the members it
// overrides.
[[noreturn]] void unknownMember(std::string_view member) {
    throw AutomationError("对象不支持此属性或方法：" + std::string(member));
}

} // namespace

std::string variantText(const Variant& value) {
    // Each variant kind maps to one text; objects and arrays still need a case for std::visit, and
    // they give the empty text.
    struct Visitor {
        std::string operator()(const Empty&) const { return {}; }
        std::string operator()(double number) const { return engine::numberText(number); }
        std::string operator()(const Currency& c) const { return engine::currencyText(c.value); }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(bool b) const { return b ? "TRUE" : "FALSE"; }
        std::string operator()(const Date& d) const { return engine::dateText(d.serial); }
        std::string operator()(ErrorValue e) const {
            return std::string(engine::errorValueText(e));
        }
        std::string operator()(const ObjectPtr&) const { return {}; }
        std::string operator()(const ArrayPtr&) const { return {}; }
    };
    return std::visit(Visitor{}, value);
}

Array::Array(std::uint32_t rows, std::uint32_t columns) : rows_(rows), columns_(columns) {
    if (rows == 0 || columns == 0)
        throw AutomationError("数组不能为空：" + std::to_string(rows) + "行" +
                              std::to_string(columns) + "列");
    // Widening to 64 bits keeps the product from wrapping: 65536 × 65536 in 32 bits would be 0 and
    // pass the check.
    if (std::uint64_t{rows} * columns > kMaxValues)
        throw AutomationError("数组过大：" + std::to_string(rows) + "行" + std::to_string(columns) +
                              "列，一次最多" + std::to_string(kMaxValues) + "个值");
    values_.resize(std::size_t{rows} * columns);
}

Variant Object::get(std::string_view member, std::span<const Variant>) {
    unknownMember(member);
}

void Object::put(std::string_view member, const Variant&) {
    unknownMember(member);
}

Variant Object::call(std::string_view member, std::span<const Variant>) {
    unknownMember(member);
}

void ServerRegistry::registerServer(std::string progId, Factory factory) {
    // Registering the same ProgID again, in any letter case, replaces the earlier factory.
    factories_[engine::asciiLowered(progId)] = std::move(factory);
}

ObjectPtr ServerRegistry::create(std::string_view progId) const {
    const auto it = factories_.find(engine::asciiLowered(progId));
    // An empty std::function counts as unregistered, so calling it cannot throw bad_function_call.
    if (it == factories_.end() || !it->second)
        throw AutomationError("无法创建对象：未注册的程序标识“" + std::string(progId) + "”");
    ObjectPtr object;
    try {
        object = it->second();
    } catch (const AutomationError&) {
        throw;
    } catch (const std::exception& e) {
        throw AutomationError("无法启动“" + std::string(progId) + "”：" + e.what());
    }
    if (!object)
        throw AutomationError("无法启动“" + std::string(progId) + "”");
    return object;
}

} // namespace vostrel::automation
