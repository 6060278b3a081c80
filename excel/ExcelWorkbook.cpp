/*
 * Drives a spreadsheet through automation objects reached from an ExcelApplication, keeping four
 * handles: the Workbooks collection, the Sheets of the workbook last added or opened, a current
 * sheet and a current range. attachWorkbook or an open call must come first, then setCurrentSheet
 * picks the sheet. setRangeStart followed by setRangeEnd resolves the range that the value,
 * text-block and number-format calls act on. Automation errors are caught inside each method and
 * become empty results, false, or an OperationResult whose message failure() builds. Progress
 * callbacks reach the engine as a ProgressObject appended to the Open or SaveAs arguments.
 */
#include "excel/ExcelWorkbook.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineServer.h"
#include "excel/engine/Members.h"
#include "excel/engine/Workbook.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vostrel::excel {

namespace {

using automation::AutomationError;
using automation::ObjectPtr;
using automation::Variant;
namespace member = automation::member;

// A variant that holds a null ObjectPtr is rejected like a non-object, so callers may dereference
// the result without checking it.
ObjectPtr asObject(const Variant& value) {
    if (const ObjectPtr* object = std::get_if<ObjectPtr>(&value); object && *object)
        return *object;
    throw AutomationError("返回值不是对象");
}

// The argument SaveAs receives for progress: an object with the method
// Step(done, total) that answers whether to go on.
class ProgressObject : public automation::Object {
public:
    explicit ProgressObject(engine::SaveProgress progress) : progress_(std::move(progress)) {}
    // Only a case-insensitive Step with exactly two arguments reaches the callback; any other name
    // or argument count goes to the base Object's handling.
    Variant call(std::string_view name, std::span<const Variant> args) override {
        if (!isStep(name) || args.size() != 2)
            return Object::call(name, args);
        const double* done = std::get_if<double>(&args[0]);
        const double* total = std::get_if<double>(&args[1]);
        if (!done || !total)
            throw AutomationError("参数类型不匹配：Step");
        // Both numbers arrive as doubles and are truncated to unsigned 64-bit counts; the
        // callback's bool becomes the variant that tells the engine whether to go on.
        return progress_(static_cast<std::uint64_t>(*done), static_cast<std::uint64_t>(*total));
    }

private:
    static bool isStep(std::string_view name) {
        return engine::equalsIgnoringAsciiCase(name, member::Step);
    }
    engine::SaveProgress progress_;
};

// The failure as the user reads it: the engine's message names the file, or
// the folder that refused it, in its place; any other reason is preceded by
// the action and the file.
OperationResult failure(const AutomationError& error, const std::string& path,
                        std::string_view action) {
    // The engine's own error, if any, is kept so that its code travels in the result in both
    // branches.
    const auto& cause = error.engineError();
    if (cause && (!cause->place().file.empty() || !cause->place().folder.empty()))
        return {false, error.what(), cause->code()};
    // Otherwise the text is the action, the path in quotation marks and the error message, and the
    // code is present only when an engine error was attached.
    return {false, std::string(action) + "“" + path + "”：" + error.what(),
            cause ? std::optional(cause->code()) : std::nullopt};
}

// The cell at {row, column} (numbers) of a worksheet object, as a range.
ObjectPtr firstCell(automation::Object& sheet, std::span<const Variant, 2> position) {
    const double* row = std::get_if<double>(&position[0]);
    const double* column = std::get_if<double>(&position[1]);
    // Row and column arrive as doubles from Row and Column and are bounds-checked before
    // conversion, so cellName never sees zero or a value past kMaxRows or kMaxColumns.
    if (!row || !column || *row < 1 || *column < 1 || *row > engine::kMaxRows ||
        *column > engine::kMaxColumns)
        throw AutomationError("区域的位置无效");
    const Variant address[] = {
        engine::cellName(static_cast<std::uint32_t>(*row), static_cast<std::uint32_t>(*column))};
    return asObject(sheet.get(member::Range, address));
}

} // namespace

ExcelWorkbook::~ExcelWorkbook() = default;

// Any earlier handles are dropped first. It returns false only when the application isn't
// connected; after a mid-way automation error it still returns true, with the handles not yet
// reached left empty.
bool ExcelWorkbook::attachWorkbook(ExcelApplication& application) {
    releaseWorkbook();
    if (!application.connected())
        return false;
    try {
        workbooks_ = asObject(application.application()->get(member::Workbooks));
        // Workbooks.Add makes a new workbook whose first sheet, fetched with Item(1.0), becomes
        // the current sheet.
        const ObjectPtr workbook = asObject(workbooks_->call(member::Add));
        sheets_ = asObject(workbook->get(member::Sheets));
        const Variant first[] = {1.0};
        currentSheet_ = asObject(sheets_->call(member::Item, first));
    } catch (const AutomationError&) {
    }
    return true;
}

// Closes the workbooks in the instance but keeps every handle; releaseWorkbook is what drops them.
void ExcelWorkbook::closeWorkbooks() {
    if (!workbooks_)
        return;
    try {
        workbooks_->call(member::Close);
    } catch (const AutomationError&) {
    }
}

OperationResult ExcelWorkbook::openWorkbook(const std::string& path) {
    if (!workbooks_)
        return {false, "无法打开“" + path + "”：没有连接到EXCEL", std::nullopt};
    try {
        const Variant args[] = {path};
        // Only sheets_ is replaced: currentSheet_ still points into the earlier workbook until
        // setCurrentSheet is called.
        const ObjectPtr workbook = asObject(workbooks_->call(member::Open, args));
        sheets_ = asObject(workbook->get(member::Sheets));
    } catch (const AutomationError& e) {
        return failure(e, path, "无法打开");
    }
    return {};
}

// The file is opened before any held state is dropped, so a failed open leaves the earlier
// workbook's handles as they were.
OperationResult ExcelWorkbook::openWorkbookAlone(ExcelApplication& application,
                                                 const std::string& path,
                                                 const engine::ReadProgress& progress) {
    if (!application.connected())
        return {false, "无法打开“" + path + "”：没有连接到EXCEL", std::nullopt};
    ObjectPtr books;
    ObjectPtr sheets;
    try {
        books = asObject(application.application()->get(member::Workbooks));
        std::vector<Variant> args{path};
        if (progress)
            args.emplace_back(ObjectPtr(std::make_shared<ProgressObject>(progress)));
        const ObjectPtr workbook = asObject(books->call(member::Open, args));
        sheets = asObject(workbook->get(member::Sheets));
    } catch (const AutomationError& e) {
        return failure(e, path, "无法打开");
    }
    // currentSheet_ and currentRange_ are cleared here and stay empty until setCurrentSheet is
    // called.
    releaseWorkbook();
    workbooks_ = books;
    sheets_ = sheets;
    // Open put the new workbook last: the earlier ones go from the front.
    try {
        const Variant count = books->get(member::Count);
        const double* n = std::get_if<double>(&count);
        const Variant first[] = {1.0};
        // Each close shifts the rest forward, so Item(1) is closed Count−1 times; with three books
        // open, two closes leave only the one just opened.
        for (int i = 1; n && i < *n; ++i)
            asObject(books->call(member::Item, first))->call(member::Close);
    } catch (const AutomationError&) {
    }
    return {};
}

int ExcelWorkbook::sheetCount() {
    if (!sheets_)
        return 0;
    try {
        const Variant count = sheets_->get(member::Count);
        // The count is accepted only in 0..1e9, which keeps the cast to int in range; anything
        // else reads as zero sheets.
        if (const double* n = std::get_if<double>(&count); n && *n >= 0 && *n <= 1e9)
            return static_cast<int>(*n);
    } catch (const AutomationError&) {
    }
    return 0;
}

void ExcelWorkbook::setCurrentSheet(int index) {
    if (!sheets_)
        return;
    try {
        const Variant args[] = {static_cast<double>(index)};
        // On an automation error currentSheet_ keeps its previous sheet.
        currentSheet_ = asObject(sheets_->call(member::Item, args));
    } catch (const AutomationError&) {
    }
}

std::string ExcelWorkbook::sheetName() {
    if (!currentSheet_)
        return {};
    try {
        return automation::variantText(currentSheet_->get(member::Name));
    } catch (const AutomationError&) {
    }
    return {};
}

automation::ObjectPtr ExcelWorkbook::worksheetObject() {
    return currentSheet_;
}

namespace {

// Rejects non-numbers, NaN, infinities, negatives and values above limit, then truncates toward
// zero, so 3.9 gives 3.
std::optional<long long> wholeNumber(const Variant& value, long long limit) {
    const double* number = std::get_if<double>(&value);
    if (number == nullptr || !std::isfinite(*number) || *number < 0 ||
        *number > static_cast<double>(limit))
        return std::nullopt;
    return static_cast<long long>(std::trunc(*number));
}

} // namespace

std::optional<SheetExtent> ExcelWorkbook::measureUsedRange() {
    if (!currentSheet_)
        return std::nullopt;
    try {
        const ObjectPtr usedRange = asObject(currentSheet_->get(member::UsedRange));
        const ObjectPtr rows = asObject(usedRange->get(member::Rows));
        const auto rowCount = wholeNumber(rows->get(member::Count), engine::kMaxRows);
        const ObjectPtr columns = asObject(usedRange->get(member::Columns));
        const auto columnCount = wholeNumber(columns->get(member::Count), engine::kMaxColumns);
        const auto firstRow = wholeNumber(usedRange->get(member::Row), engine::kMaxRows);
        const auto firstColumn = wholeNumber(usedRange->get(member::Column), engine::kMaxColumns);
        if (!rowCount || !columnCount || !firstRow || !firstColumn || *firstRow < 1 ||
            *firstColumn < 1)
            return std::nullopt;
        // The extent is the last used row and column: Row 2 with Rows.Count 5 gives last row 6.
        return SheetExtent{*firstRow + *rowCount - 1, *firstColumn + *columnCount - 1};
    } catch (const AutomationError&) {
        return std::nullopt;
    }
}

bool ExcelWorkbook::forEachStoredCell(
    long long firstRow, long long lastRow, long long firstColumn, long long lastColumn,
    const std::function<bool(long long, long long, const std::string&)>& visit) {
    if (!currentSheet_)
        return false;
    // Rows and columns outside the sheet hold no cell.
    const auto clamp = [](long long n, std::uint32_t most) {
        // Each bound is forced into 1..most, so firstRow −5 and lastRow 10 become rows 1 to 10.
        return static_cast<std::uint32_t>(std::clamp<long long>(n, 1, most));
    };
    const engine::CellBounds area{
        clamp(firstRow, engine::kMaxRows), clamp(firstColumn, engine::kMaxColumns),
        clamp(lastRow, engine::kMaxRows), clamp(lastColumn, engine::kMaxColumns)};
    // An area lying wholly outside the sheet visits nothing and still counts as success.
    if (lastRow < 1 || lastColumn < 1 || firstRow > engine::kMaxRows ||
        firstColumn > engine::kMaxColumns)
        return true;
    try {
        engine::forEachStoredCellText(
            currentSheet_, area,
            [&](std::uint32_t row, std::uint32_t column, const std::string& text) {
                // The visitor's bool is handed straight back to forEachStoredCellText; false
                // results here come only from a missing sheet or an automation error.
                return visit(row, column, text);
            });
    } catch (const AutomationError&) {
        return false;
    }
    return true;
}

void ExcelWorkbook::setRangeStart(std::string address) {
    rangeStart_ = std::move(address);
}

// The range is resolved from both stored addresses, so setRangeStart must be called first; if
// resolving fails, currentRange_ keeps the previous range.
void ExcelWorkbook::setRangeEnd(std::string address) {
    rangeEnd_ = std::move(address);
    if (!currentSheet_)
        return;
    try {
        const Variant args[] = {rangeStart_, rangeEnd_};
        currentRange_ = asObject(currentSheet_->get(member::Range, args));
    } catch (const AutomationError&) {
    }
}

std::string ExcelWorkbook::rangeValue() {
    if (!currentSheet_)
        return {};
    try {
        // Reads the range named by the start address alone, not currentRange_.
        const Variant args[] = {rangeStart_};
        const ObjectPtr range = asObject(currentSheet_->get(member::Range, args));
        // An area's Value is an array, or too large to read at all: its
        // first cell is read on its own.
        Variant value;
        try {
            value = range->get(member::Value);
        } catch (const AutomationError&) {
            // The fallback uses the area's Row and Column to read just its top-left cell through
            // firstCell.
            const Variant first[] = {range->get(member::Row), range->get(member::Column)};
            value = firstCell(*currentSheet_, first)->get(member::Value);
        }
        if (const auto* array = std::get_if<automation::ArrayPtr>(&value); array && *array)
            return automation::variantText((*array)->at(0, 0));
        return automation::variantText(value);
    } catch (const AutomationError&) {
    }
    return {};
}

void ExcelWorkbook::setRangeValue(const std::string& text) {
    if (!currentRange_)
        return;
    try {
        currentRange_->put(member::Value, text);
    } catch (const AutomationError&) {
    }
}

std::vector<std::string> ExcelWorkbook::rangeTexts() {
    std::vector<std::string> texts;
    if (!currentRange_)
        return texts;
    try {
        Variant value = currentRange_->get(member::Value);
        auto* array = std::get_if<automation::ArrayPtr>(&value);
        if (array == nullptr) {
            // A single cell's Value is not an array and yields exactly one text.
            texts.push_back(automation::variantText(value));
            return texts;
        }
        if (!*array)
            return texts;
        // The array is this call's own: its texts are moved out, not copied.
        const std::span<Variant> values = (*array)->values();
        texts.reserve(values.size());
        for (Variant& v : values) {
            if (std::string* text = std::get_if<std::string>(&v))
                texts.push_back(std::move(*text));
            else
                texts.push_back(automation::variantText(v));
        }
    } catch (const AutomationError&) {
        // On failure, including running out of memory, the result is empty, which a caller cannot
        // tell apart from an empty area.
        texts.clear();
    } catch (const std::bad_alloc&) {
        texts.clear();
    }
    return texts;
}

bool ExcelWorkbook::setRangeTexts(std::uint32_t rows, std::uint32_t columns,
                                  std::vector<std::string> texts) {
    // The product is taken in 64 bits, so 70000 rows by 70000 columns cannot wrap in 32 bits and
    // pass the size check by accident.
    if (!currentRange_ || std::uint64_t{rows} * columns != texts.size())
        return false;
    try {
        auto array = std::make_shared<automation::Array>(rows, columns);
        std::size_t i = 0;
        for (Variant& v : array->values())
            v = std::move(texts[i++]);
        currentRange_->put(member::Value, Variant(std::move(array)));
    } catch (const AutomationError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ExcelWorkbook::setRangeNumberFormat(const std::string& format) {
    if (!currentRange_)
        return;
    try {
        // Writes NumberFormatLocal, the format string in the locale's own spelling.
        currentRange_->put(member::NumberFormatLocal, format);
    } catch (const AutomationError&) {
    }
}

OperationResult ExcelWorkbook::saveWorkbookAs(const std::string& path,
                                              const engine::SaveProgress& progress) {
    if (!currentSheet_)
        return {false, "没有可保存的工作簿，未保存“" + path + "”", std::nullopt};
    try {
        std::vector<Variant> args{path};
        if (progress)
            args.emplace_back(ObjectPtr(std::make_shared<ProgressObject>(progress)));
        // SaveAs is called on the current sheet object, so saving needs setCurrentSheet or
        // attachWorkbook to have set one.
        currentSheet_->call(member::SaveAs, args);
    } catch (const AutomationError& e) {
        return failure(e, path, "无法保存");
    }
    return {};
}

void ExcelWorkbook::releaseWorkbook() {
    // Only references are dropped here; nothing in the instance is closed.
    workbooks_.reset();
    sheets_.reset();
    currentSheet_.reset();
    currentRange_.reset();
    rangeStart_.clear();
    rangeEnd_.clear();
}

} // namespace vostrel::excel
