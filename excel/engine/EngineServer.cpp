/*
 * Serves the workbook engine as an automation server. An Application object hands out Workbooks,
 * Workbook, Sheets, Worksheet and Range objects, and each of them dispatches member names through
 * a small static table to one of its member functions. All objects of one engine share an
 * Instance, which holds the open workbook entries, the viewer and the quit flag. Get, call and put
 * first check that the instance has not quit, and objects tied to a workbook check in most members
 * that their entry is still open, so objects kept after Close or Quit fail rather than act on a
 * workbook no longer listed. Engine errors and allocation failures raised while opening, saving or
 * writing are rethrown as AutomationError. The free functions at the end create an Application,
 * register it under the Excel.Application name, and let a caller walk the stored cell texts of a
 * worksheet object.
 */
#include "excel/engine/EngineServer.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/CellAddress.h"
#include "excel/engine/CellText.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/Members.h"
#include "excel/engine/NumberFormat.h"
#include "excel/engine/WorkbookFiles.h"

#include <array>
#include <cmath>
#include <new>

namespace vostrel::engine {

namespace {

using automation::AutomationError;
using automation::Object;
using automation::ObjectPtr;
using automation::Variant;
using Args = std::span<const Variant>;
namespace member = automation::member;

// A write of Value or NumberFormatLocal touches every cell of its range; larger
// ranges are refused rather than filling memory.
constexpr std::uint64_t kMaxCellsPerWrite = std::uint64_t{1} << 22;

// Raised for any name that no table lists, and for every write to an object that has no writable
// members, through the default assign.
[[noreturn]] void unknownMember(std::string_view member) {
    throw AutomationError("对象不支持此属性或方法：" + std::string(member));
}

// Each object class names its members in tables: the name, and the member
// function that reads (or calls) it, or the one that writes it. Names compare
// case-insensitively, as in OLE Automation.
template <class Self>
struct Reader {
    std::string_view name;
    // A property read and a method call both land here with the call's arguments, so one function
    // serves both.
    Variant (Self::*read)(Args);
};
template <class Self>
struct Writer {
    std::string_view name;
    // The writer receives the member name as called, so writers shared by two names, such as
    // writeFormat, can name it in their own errors.
    void (Self::*write)(std::string_view, const Variant&);
};

// Searches linearly in table order and returns the first case-insensitive match. When nothing
// matches it falls through to unknownMember, which never returns, so no final return is needed.
template <class Entry, std::size_t N>
const Entry& lookUp(const std::array<Entry, N>& table, std::string_view member) {
    for (const Entry& entry : table)
        if (equalsIgnoringAsciiCase(entry.name, member))
            return entry;
    unknownMember(member);
}

// Both bounds are inclusive: least 1 and most 2 accept one or two arguments, as SaveAs and Open
// use.
void expectArgs(std::string_view member, Args args, std::size_t least, std::size_t most) {
    if (args.size() < least || args.size() > most)
        throw AutomationError("参数个数不正确：" + std::string(member));
}

// Accepts only a number or a Boolean; true maps to -1, as VARIANT_TRUE does in OLE Automation, and
// false maps to 0. Text such as "3" is a type mismatch.
double numberArg(const Variant& v, std::string_view member) {
    if (const double* d = std::get_if<double>(&v))
        return *d;
    if (const bool* b = std::get_if<bool>(&v))
        return *b ? -1.0 : 0.0;
    throw AutomationError("参数类型不匹配：" + std::string(member));
}

// Text passes through unchanged. Objects and Empty are refused, and any other kind is turned into
// text by variantText, so a number given as a path becomes its text form.
std::string textArg(const Variant& v, std::string_view member) {
    if (const std::string* s = std::get_if<std::string>(&v))
        return *s;
    if (std::holds_alternative<ObjectPtr>(v) || std::holds_alternative<automation::Empty>(v))
        throw AutomationError("参数类型不匹配：" + std::string(member));
    return automation::variantText(v);
}

// ---------------------------------------------------------------------------
// The state of one engine instance, shared by all of its objects. Objects keep
// it alive; it holds no objects, so there are no cycles.

struct OpenWorkbook {
    std::shared_ptr<Workbook> workbook;
    // For Open this is the last part of the path after '/', and for Add a counted name.
    std::string name;
    // Set by close or closeAll and never cleared. The entry still holds the workbook, so
    // WorkbookPart::workbook relies on this flag to refuse objects kept past Close.
    bool closed = false;
};

// The open list keeps entries in the order they were added, which is the 1-based order that
// Workbooks.Item uses.
struct Instance {
    // Called only when Visible becomes true while no viewer exists. If it is empty, no viewer is
    // ever made and notifyViewer does nothing.
    ViewerFactory viewerFactory;
    std::unique_ptr<ViewerHost> viewer;
    std::vector<std::shared_ptr<OpenWorkbook>> open;
    bool visible = false;
    // Once set, checkRunning makes every later get, call or put on any object of this instance
    // fail; nothing clears it.
    bool quit = false;
    // Counter for the names of workbooks made by Add. It only grows, so Add, Add, Close, Add
    // numbers them 1, 2 and 3, with no reuse.
    int added = 0;

    void checkRunning() const {
        if (quit)
            throw AutomationError("EXCEL实例已退出");
    }

    // Sends the whole current list after each change, not a difference. Changes made while hidden
    // are not lost, because setVisible(true) sends the list again.
    void notifyViewer() {
        if (!visible || !viewer)
            return;
        std::vector<ShownWorkbook> workbooks;
        workbooks.reserve(open.size());
        for (const auto& entry : open)
            workbooks.push_back({entry->name, entry->workbook});
        viewer->showWorkbooks(workbooks);
    }

    // Hiding keeps the viewer object for reuse; only Quit destroys it.
    void setVisible(bool on) {
        visible = on;
        if (on) {
            if (!viewer && viewerFactory)
                viewer = viewerFactory();
            notifyViewer();
        } else if (viewer) {
            viewer->hideViewer();
        }
    }

    std::shared_ptr<OpenWorkbook> add(std::unique_ptr<Workbook> workbook, std::string name) {
        auto entry = std::make_shared<OpenWorkbook>();
        entry->workbook = std::move(workbook);
        entry->name = std::move(name);
        open.push_back(entry);
        notifyViewer();
        return entry;
    }

    // std::erase matches the entry by pointer. The closed flag is set before the entry is removed,
    // so every object sharing the entry fails from then on.
    void close(const std::shared_ptr<OpenWorkbook>& entry) {
        entry->closed = true;
        std::erase(open, entry);
        notifyViewer();
    }

    // Every entry is marked closed before the list is dropped, so objects a caller still holds
    // fail on their next workbook access.
    void closeAll() {
        for (const auto& entry : open)
            entry->closed = true;
        open.clear();
        notifyViewer();
    }
};

using InstancePtr = std::shared_ptr<Instance>;
using EntryPtr = std::shared_ptr<OpenWorkbook>;

// Members are dispatched by name; reading a property and calling a method are
// the same request, as with IDispatch's combined property-get/method invocation.
class EngineObject : public Object {
public:
    // Each object owns a share of the instance, so the shared state lives as long as any object
    // does.
    explicit EngineObject(InstancePtr instance) : instance_(std::move(instance)) {}
    // Get and call behave alike; both check the quit flag first, so after Quit even a plain
    // property read fails.
    Variant get(std::string_view member, Args args) override {
        instance_->checkRunning();
        return invoke(member, args);
    }
    Variant call(std::string_view member, Args args) override {
        instance_->checkRunning();
        return invoke(member, args);
    }
    void put(std::string_view member, const Variant& value) override {
        instance_->checkRunning();
        assign(member, value);
    }

protected:
    virtual Variant invoke(std::string_view member, Args args) = 0;
    // Default for objects without writable properties: every write is reported as an unknown
    // member.
    virtual void assign(std::string_view member, const Variant&) { unknownMember(member); }
    const InstancePtr instance_;
};

// An object that belongs to one open workbook and fails once it is closed.
class WorkbookPart : public EngineObject {
public:
    WorkbookPart(InstancePtr instance, EntryPtr entry)
        : EngineObject(std::move(instance)), entry_(std::move(entry)) {}

protected:
    // Objects handed out before Close stay valid to hold but fail when they use the workbook.
    Workbook& workbook() const {
        if (entry_->closed)
            throw AutomationError("工作簿“" + entry_->name + "”已关闭");
        return *entry_->workbook;
    }
    const EntryPtr entry_;
};

ObjectPtr makeWorkbookObject(const InstancePtr& instance, const EntryPtr& entry);
ObjectPtr makeSheetObject(const InstancePtr& instance, const EntryPtr& entry, std::size_t index);

// A progress object passed to SaveAs or Open: its method Step(done, total)
// answers whether to go on. Any failure of the object cancels the work.
SaveProgress progressFromObject(const ObjectPtr& object) {
    // With no object there is no callback, and a default-constructed SaveProgress is passed on.
    if (!object)
        return {};
    // The lambda captures the object pointer by value, so the progress object lives as long as the
    // callback does.
    return [object](std::uint64_t done, std::uint64_t total) {
        try {
            // The counts go as doubles because that is the Variant's number type; counts above
            // 2^53 lose precision.
            const Variant args[] = {static_cast<double>(done), static_cast<double>(total)};
            const Variant answer = object->call(member::Step, args);
            // Only true or a nonzero number means go on. Empty, text or any other answer stops,
            // and so does any exception, so an object without a Step member cancels at the first
            // report.
            if (const bool* b = std::get_if<bool>(&answer))
                return *b;
            if (const double* d = std::get_if<double>(&answer))
                return *d != 0;
            return false;
        } catch (...) {
            return false;
        }
    };
}

// Takes path[, progress]. A second argument that is not an object is ignored rather than refused,
// and the save then runs without progress.
void saveAs(const Workbook& workbook, Args args) {
    expectArgs(member::SaveAs, args, 1, 2);
    const std::string path = textArg(args[0], member::SaveAs);
    if (path.empty())
        throw AutomationError("文件名不能为空");
    ObjectPtr progress;
    if (args.size() == 2) {
        if (const ObjectPtr* p = std::get_if<ObjectPtr>(&args[1]))
            progress = *p;
    }
    // An EngineError is rethrown as an AutomationError built from it. bad_alloc becomes a message
    // that names the path.
    try {
        saveWorkbookFile(workbook, path, progressFromObject(progress));
    } catch (const EngineError& e) {
        throw AutomationError(e);
    } catch (const std::bad_alloc&) {
        throw AutomationError("内存不足，无法保存“" + path + "”");
    }
}

// ---------------------------------------------------------------------------

class RangeObject : public WorkbookPart {
public:
    // Chooses what Count reports. Rows and Columns return the same area with another Counting, so
    // Range.Rows.Count gives the number of rows.
    enum class Counting { Cells, Rows, Columns };

    RangeObject(InstancePtr instance, EntryPtr entry, std::size_t sheet, CellBounds area,
                Counting counting = Counting::Cells)
        : WorkbookPart(std::move(instance), std::move(entry)), sheet_(sheet), area_(area),
          counting_(counting) {}

    const CellBounds& area() const { return area_; }
    std::size_t sheetIndex() const { return sheet_; }
    const OpenWorkbook* owner() const { return entry_.get(); }

protected:
    Variant invoke(std::string_view name, Args args) override {
        // Every Range member takes no arguments. The count is checked before the lookup, so an
        // unknown name called with arguments reports the argument count.
        expectArgs(name, args, 0, 0);
        static constexpr std::array<Reader<RangeObject>, 8> kReaders{{
            {member::Value, &RangeObject::value},
            {member::Row, &RangeObject::row},
            {member::Column, &RangeObject::column},
            {member::Count, &RangeObject::count},
            {member::Rows, &RangeObject::rows},
            {member::Columns, &RangeObject::columns},
            {member::NumberFormatLocal, &RangeObject::numberFormatLocal},
            {member::Address, &RangeObject::address},
        }};
        return (this->*lookUp(kReaders, name).read)(args);
    }

    void assign(std::string_view name, const Variant& value) override {
        // Called only for its check, so a closed workbook fails before the lookup and the size
        // check.
        workbook();
        static constexpr std::array<Writer<RangeObject>, 4> kWriters{{
            {member::Value, &RangeObject::writeValue},
            {member::Value2, &RangeObject::writeValue},
            {member::NumberFormatLocal, &RangeObject::writeFormat},
            {member::NumberFormat, &RangeObject::writeFormat},
        }};
        const auto write = lookUp(kWriters, name).write;
        // Computed in 64 bits from inclusive bounds. For example, 1000 rows by 5000 columns gives
        // 5,000,000 cells, which is over the limit of 4,194,304.
        const std::uint64_t cells = std::uint64_t{area_.lastRow - area_.firstRow + 1} *
                                    (area_.lastColumn - area_.firstColumn + 1);
        if (cells > kMaxCellsPerWrite)
            throw AutomationError("区域过大：" + areaAddress(area_));
        // Engine errors from the sheet while storing are rewrapped. Cells stored before such a
        // failure keep their new values.
        try {
            (this->*write)(name, value);
        } catch (const EngineError& e) {
            throw AutomationError(e);
        } catch (const std::bad_alloc&) {
            throw AutomationError("内存不足");
        }
    }

private:
    // The bounds are inclusive: firstRow 2 to lastRow 5 gives 4 rows.
    std::uint64_t rowCount() const { return area_.lastRow - area_.firstRow + 1; }
    std::uint64_t columnCount() const { return area_.lastColumn - area_.firstColumn + 1; }

    // One cell gives its value; a larger range an array of rows × columns
    // values, Empty where no cell is stored.
    Variant value(Args) {
        const Workbook& book = workbook();
        const Sheet& sheet = book.sheet(sheet_);
        // A single cell returns the bare value, never a 1×1 array.
        if (rowCount() == 1 && columnCount() == 1)
            return cellVariant(book, sheet.cell(area_.firstRow, area_.firstColumn));
        // The product is 64-bit, so the limit check holds even for an area that covers a whole
        // sheet.
        if (rowCount() * columnCount() > automation::Array::kMaxValues)
            throw AutomationError("区域过大，无法一次读取：" + areaAddress(area_) + "，一次最多" +
                                  std::to_string(automation::Array::kMaxValues) + "个单元格");
        try {
            auto values = std::make_shared<automation::Array>(
                static_cast<std::uint32_t>(rowCount()), static_cast<std::uint32_t>(columnCount()));
            sheet.forEachCellIn(
                area_, [&](std::uint32_t row, std::uint32_t column, const CellValue& cell) {
                    // Sheet coordinates become 0-based array indices: cell C4 in range B2:D5 lands
                    // at row 2, column 1.
                    values->at(row - area_.firstRow, column - area_.firstColumn) =
                        cellVariant(book, cell);
                    return true;
                });
            return values;
        } catch (const std::bad_alloc&) {
            throw AutomationError("内存不足，无法读取" + areaAddress(area_));
        }
    }
    Variant row(Args) { return static_cast<double>(area_.firstRow); }
    Variant column(Args) { return static_cast<double>(area_.firstColumn); }
    // The workbook check comes first, so Count fails once the workbook is closed, even though the
    // count comes from the stored area alone.
    Variant count(Args) {
        workbook();
        switch (counting_) {
        case Counting::Rows:
            return static_cast<double>(rowCount());
        case Counting::Columns:
            return static_cast<double>(columnCount());
        case Counting::Cells:
            break;
        }
        return static_cast<double>(rowCount() * columnCount());
    }
    Variant rows(Args) { return part(Counting::Rows); }
    Variant columns(Args) { return part(Counting::Columns); }
    // The new object keeps the sheet and area; only Counting differs, so its Value and Address
    // match the original range.
    Variant part(Counting counting) {
        workbook();
        return ObjectPtr(std::make_shared<RangeObject>(instance_, entry_, sheet_, area_, counting));
    }
    // Only the first cell's style is reported, whatever the size of the range.
    Variant numberFormatLocal(Args) {
        const Workbook& book = workbook();
        return std::string(
            styleFormat(book.sheet(sheet_).cell(area_.firstRow, area_.firstColumn).style));
    }
    Variant address(Args) { return areaAddress(area_); }

    // Gives one fixed format code for each style. General, and any value the switch does not name,
    // returns the general format text.
    static std::string_view styleFormat(NumberStyle style) {
        switch (style) {
        case NumberStyle::Text:
            return "@";
        case NumberStyle::Date:
            return "yyyy/m/d";
        case NumberStyle::Currency:
            return "¥#,##0.00";
        case NumberStyle::General:
            break;
        }
        return "G/通用格式";
    }

    // A value as a write of Range.Value stores it: the cell's kind and payload,
    // and for currencies and dates the format they bring.
    struct CellWrite {
        CellValue cell;
        bool replaceStyle = false;
        NumberStyle style = NumberStyle::General;
    };
    // Empty input and empty text leave the cell's default kind. Objects and arrays throw, which
    // lets writeValue check every array element before it stores anything.
    static CellWrite cellWrite(const Variant& value) {
        CellWrite write;
        CellValue& cell = write.cell;
        if (const std::string* s = std::get_if<std::string>(&value)) {
            // The empty text leaves an empty cell that keeps its format.
            if (!s->empty()) {
                cell.kind = CellKind::Text;
                cell.text = *s;
            }
        } else if (const double* d = std::get_if<double>(&value)) {
            cell.kind = CellKind::Number;
            cell.number = *d;
        } else if (const auto* c = std::get_if<automation::Currency>(&value)) {
            cell.kind = CellKind::Number;
            cell.number = c->value;
            write.replaceStyle = true;
            write.style = NumberStyle::Currency;
        } else if (const auto* t = std::get_if<automation::Date>(&value)) {
            cell.kind = CellKind::Number;
            cell.number = t->serial;
            write.replaceStyle = true;
            write.style = NumberStyle::Date;
        } else if (const bool* b = std::get_if<bool>(&value)) {
            cell.kind = CellKind::Boolean;
            cell.boolean = *b;
        } else if (const auto* e = std::get_if<ErrorValue>(&value)) {
            cell.kind = CellKind::Error;
            cell.error = *e;
        } else if (std::holds_alternative<ObjectPtr>(value)) {
            throw AutomationError("类型不匹配：不能把对象写入单元格");
        } else if (std::holds_alternative<automation::ArrayPtr>(value)) {
            throw AutomationError("类型不匹配：数组的元素不能是数组");
        }
        return write;
    }

    static void store(Sheet& sheet, std::uint32_t row, std::uint32_t column,
                      const CellWrite& write) {
        // Only currency and date writes replace the style; every other value keeps the style the
        // cell already has.
        if (write.replaceStyle)
            sheet.setNumber(row, column, write.cell.number, write.style);
        else
            sheet.setValueKeepingStyle(row, column, write.cell);
    }

    // A single value goes to every cell of the range; an array goes cell by
    // cell and must have the range's shape. An array of another shape, or
    // holding an object or an array, is refused before any cell changes.
    void writeValue(std::string_view, const Variant& value) {
        Sheet& sheet = workbook().sheet(sheet_);
        if (const auto* array = std::get_if<automation::ArrayPtr>(&value)) {
            if (!*array)
                throw AutomationError("类型不匹配：空数组");
            const automation::Array& values = **array;
            // The shape must match exactly: a 1×3 array does not spread over a 2×3 range.
            if (values.rows() != rowCount() || values.columns() != columnCount())
                throw AutomationError("数组的大小与区域" + areaAddress(area_) + "不符：区域有" +
                                      std::to_string(rowCount()) + "行" +
                                      std::to_string(columnCount()) + "列，数组有" +
                                      std::to_string(values.rows()) + "行" +
                                      std::to_string(values.columns()) + "列");
            // A first pass only validates. cellWrite throws on an object or a nested array, so a
            // bad element anywhere fails before any cell changes; the results are thrown away and
            // rebuilt in the second pass.
            for (const Variant& v : values.values())
                cellWrite(v);
            for (std::uint32_t r = 0; r < values.rows(); ++r)
                for (std::uint32_t c = 0; c < values.columns(); ++c)
                    store(sheet, area_.firstRow + r, area_.firstColumn + c,
                          cellWrite(values.at(r, c)));
            return;
        }
        // A single value is converted once and stored in every cell of the area.
        const CellWrite write = cellWrite(value);
        for (std::uint32_t r = area_.firstRow; r <= area_.lastRow; ++r)
            for (std::uint32_t c = area_.firstColumn; c <= area_.lastColumn; ++c)
                store(sheet, r, c, write);
    }

    void writeFormat(std::string_view name, const Variant& value) {
        Sheet& sheet = workbook().sheet(sheet_);
        // The format text goes through numberStyleOfCode to a NumberStyle, and only the style of
        // each cell changes, never its value.
        const NumberStyle style = numberStyleOfCode(textArg(value, name));
        for (std::uint32_t r = area_.firstRow; r <= area_.lastRow; ++r)
            for (std::uint32_t c = area_.firstColumn; c <= area_.lastColumn; ++c)
                sheet.setStyle(r, c, style);
    }

    std::size_t sheet_;
    CellBounds area_;
    Counting counting_;
};

class WorksheetObject : public WorkbookPart {
public:
    WorksheetObject(InstancePtr instance, EntryPtr entry, std::size_t index)
        : WorkbookPart(std::move(instance), std::move(entry)), index_(index) {}

protected:
    Variant invoke(std::string_view name, Args args) override {
        // Checks that the workbook is open before the lookup; each member then checks its own
        // arguments.
        workbook();
        static constexpr std::array<Reader<WorksheetObject>, 4> kReaders{{
            {member::Name, &WorksheetObject::name},
            {member::SaveAs, &WorksheetObject::saveAs},
            {member::UsedRange, &WorksheetObject::usedRange},
            {member::Range, &WorksheetObject::rangeOf},
        }};
        return (this->*lookUp(kReaders, name).read)(args);
    }

public:
    /// The sheet behind this object, as its members see it.
    const Sheet& sheet(const Workbook*& owner) const {
        // The workbook goes out through owner so that forEachStoredCellText can turn cells into
        // text with it. A closed workbook throws here as in any member.
        const Workbook& book = workbook();
        owner = &book;
        return book.sheet(index_);
    }

private:
    const Sheet& ownSheet() const { return workbook().sheet(index_); }

    Variant name(Args args) {
        expectArgs(member::Name, args, 0, 0);
        return ownSheet().name();
    }
    // Saves the whole workbook, not only this sheet.
    Variant saveAs(Args args) {
        engine::saveAs(workbook(), args);
        return automation::Empty{};
    }
    // A chart sheet has no cells.
    const Sheet& cellSheet() const {
        const Sheet& s = ownSheet();
        if (s.kind() == Sheet::Kind::Chart)
            throw AutomationError("图表工作表“" + s.name() + "”没有单元格区域");
        return s;
    }
    Variant usedRange(Args args) {
        // The chart check comes before the argument count, so a chart sheet fails with its own
        // message whatever the arguments.
        const Sheet& s = cellSheet();
        expectArgs(member::UsedRange, args, 0, 0);
        return range(s.usedRange());
    }
    // Range(a) or Range(a, b). With two arguments the result is the smallest rectangle that
    // encloses both, so Range("B5", "D2") becomes B2:D5.
    Variant rangeOf(Args args) {
        // Called only for the chart check; a chart sheet has no ranges to give.
        cellSheet();
        expectArgs(member::Range, args, 1, 2);
        CellBounds area = areaOf(args[0]);
        if (args.size() == 2) {
            const CellBounds other = areaOf(args[1]);
            area.firstRow = std::min(area.firstRow, other.firstRow);
            area.firstColumn = std::min(area.firstColumn, other.firstColumn);
            area.lastRow = std::max(area.lastRow, other.lastRow);
            area.lastColumn = std::max(area.lastColumn, other.lastColumn);
        }
        return range(area);
    }

    ObjectPtr range(const CellBounds& area) const {
        return std::make_shared<RangeObject>(instance_, entry_, index_, area);
    }

    CellBounds areaOf(const Variant& v) const {
        // A Range object qualifies only if it shares this entry, compared by pointer, and this
        // sheet index. Anything else goes through textArg and parseArea as an address.
        if (const ObjectPtr* object = std::get_if<ObjectPtr>(&v)) {
            const auto* other = dynamic_cast<const RangeObject*>(object->get());
            if (!other || other->owner() != entry_.get() || other->sheetIndex() != index_)
                throw AutomationError("Range的参数不是本工作表的区域");
            return other->area();
        }
        const std::string text = textArg(v, member::Range);
        const auto area = parseArea(text);
        if (!area)
            throw AutomationError("无效的单元格地址：“" + text + "”");
        return *area;
    }

    std::size_t index_;
};

class SheetsObject : public WorkbookPart {
public:
    using WorkbookPart::WorkbookPart;

protected:
    Variant invoke(std::string_view name, Args args) override {
        workbook();
        static constexpr std::array<Reader<SheetsObject>, 2> kReaders{{
            {member::Count, &SheetsObject::count},
            {member::Item, &SheetsObject::item},
        }};
        return (this->*lookUp(kReaders, name).read)(args);
    }

private:
    Variant count(Args args) {
        expectArgs(member::Count, args, 0, 0);
        return static_cast<double>(workbook().sheetCount());
    }
    Variant item(Args args) {
        expectArgs(member::Item, args, 1, 1);
        const Workbook& book = workbook();
        // A string is taken as a sheet name, matched case-insensitively, and the first match wins.
        if (const std::string* name = std::get_if<std::string>(&args[0])) {
            for (std::size_t i = 0; i < book.sheetCount(); ++i)
                if (equalsIgnoringAsciiCase(book.sheet(i).name(), *name))
                    return makeSheetObject(instance_, entry_, i);
            throw AutomationError("找不到工作表“" + *name + "”");
        }
        // Other kinds must be a number or a Boolean, rounded in the current rounding mode, which
        // by default sends ties to even: 2.5 gives 2 and 1.5 gives 2. A Boolean true becomes -1
        // and is out of range.
        const double index = std::nearbyint(numberArg(args[0], member::Item));
        // The negated test also refuses NaN, which fails both comparisons.
        if (!(index >= 1 && index <= static_cast<double>(book.sheetCount())))
            throw AutomationError("下标越界：工作表" + automation::variantText(args[0]));
        // Each call makes a new object; two Items of the same sheet are separate objects sharing
        // one entry.
        return makeSheetObject(instance_, entry_, static_cast<std::size_t>(index) - 1);
    }
};

class WorkbookObject : public WorkbookPart {
public:
    using WorkbookPart::WorkbookPart;

protected:
    Variant invoke(std::string_view name, Args args) override {
        workbook();
        static constexpr std::array<Reader<WorkbookObject>, 5> kReaders{{
            {member::Sheets, &WorkbookObject::sheets},
            {member::Worksheets, &WorkbookObject::sheets},
            {member::Name, &WorkbookObject::name},
            {member::SaveAs, &WorkbookObject::saveAs},
            {member::Close, &WorkbookObject::close},
        }};
        return (this->*lookUp(kReaders, name).read)(args);
    }

private:
    // Sheets and Worksheets return the same collection, which counts every sheet, chart sheets
    // included.
    Variant sheets(Args args) {
        expectArgs(member::Sheets, args, 0, 0);
        return ObjectPtr(std::make_shared<SheetsObject>(instance_, entry_));
    }
    Variant name(Args args) {
        expectArgs(member::Name, args, 0, 0);
        return entry_->name;
    }
    Variant saveAs(Args args) {
        engine::saveAs(workbook(), args);
        return automation::Empty{};
    }
    // Arguments are not checked and nothing is saved. invoke has already checked that the entry is
    // open, so a second Close through any object of this workbook fails.
    Variant close(Args) {
        instance_->close(entry_);
        return automation::Empty{};
    }
};

// Splits only at '/': "/home/a/b.xls" gives "b.xls", and a path without '/' is kept whole.
std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class WorkbooksObject : public EngineObject {
public:
    using EngineObject::EngineObject;

protected:
    Variant invoke(std::string_view name, Args args) override {
        static constexpr std::array<Reader<WorkbooksObject>, 5> kReaders{{
            {member::Count, &WorkbooksObject::count},
            {member::Add, &WorkbooksObject::add},
            {member::Open, &WorkbooksObject::open},
            {member::Close, &WorkbooksObject::close},
            {member::Item, &WorkbooksObject::item},
        }};
        return (this->*lookUp(kReaders, name).read)(args);
    }

private:
    Variant count(Args args) {
        expectArgs(member::Count, args, 0, 0);
        return static_cast<double>(instance_->open.size());
    }
    // An optional argument is accepted and ignored. The new workbook starts with one sheet named
    // Sheet1 and is shown to a visible viewer at once.
    Variant add(Args args) {
        expectArgs(member::Add, args, 0, 1);
        auto workbook = std::make_unique<Workbook>();
        workbook->addSheet("Sheet1");
        const auto entry =
            instance_->add(std::move(workbook), "工作簿" + std::to_string(++instance_->added));
        return makeWorkbookObject(instance_, entry);
    }
    // Open(path[, progress]): the progress object's Step(done, total) hears how
    // the reading goes; answering false cancels it. With a progress object the
    // file is read in a thread of its own and Step is called on the calling
    // thread every few milliseconds, so that a caller with a window keeps it
    // painted; this instance's state is only touched here, once the workbook
    // is complete.
    Variant open(Args args) {
        expectArgs(member::Open, args, 1, 2);
        const std::string path = textArg(args[0], member::Open);
        ObjectPtr progress;
        if (args.size() == 2) {
            if (const ObjectPtr* p = std::get_if<ObjectPtr>(&args[1]))
                progress = *p;
        }
        std::unique_ptr<Workbook> workbook;
        try {
            // The background reader is used only when a progress object was given; otherwise the
            // file is read on this thread.
            workbook = progress ? openWorkbookFileInBackground(path, progressFromObject(progress))
                                : openWorkbookFile(path);
        } catch (const EngineError& e) {
            throw AutomationError(e);
        } catch (const std::bad_alloc&) {
            throw AutomationError("内存不足，无法打开“" + path + "”");
        }
        // A null result without an exception is reported as a corrupt file at that path.
        if (!workbook)
            throw AutomationError(EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(path)));
        // The instance is changed only here, after the workbook has been read in full, so a failed
        // or cancelled open leaves the list as it was.
        return makeWorkbookObject(instance_, instance_->add(std::move(workbook), fileNameOf(path)));
    }
    Variant close(Args args) {
        expectArgs(member::Close, args, 0, 0);
        // Closes every workbook without saving; objects of those workbooks fail from then on.
        instance_->closeAll();
        return automation::Empty{};
    }
    Variant item(Args args) {
        expectArgs(member::Item, args, 1, 1);
        // Rounded and 1-based as in Sheets.Item; NaN and values outside 1 to the open count are
        // refused.
        const double index = std::nearbyint(numberArg(args[0], member::Item));
        if (!(index >= 1 && index <= static_cast<double>(instance_->open.size())))
            throw AutomationError("下标越界：工作簿" + automation::variantText(args[0]));
        // Returns a new object that shares the listed entry.
        return makeWorkbookObject(instance_, instance_->open[static_cast<std::size_t>(index) - 1]);
    }
};

class ApplicationObject : public EngineObject {
public:
    using EngineObject::EngineObject;

protected:
    Variant invoke(std::string_view name, Args args) override {
        // No Application member takes arguments, and the count is checked before the lookup.
        expectArgs(name, args, 0, 0);
        static constexpr std::array<Reader<ApplicationObject>, 3> kReaders{{
            {member::Visible, &ApplicationObject::visible},
            {member::Workbooks, &ApplicationObject::workbooks},
            {member::Quit, &ApplicationObject::quit},
        }};
        return (this->*lookUp(kReaders, name).read)(args);
    }

    void assign(std::string_view name, const Variant& value) override {
        static constexpr std::array<Writer<ApplicationObject>, 1> kWriters{{
            {member::Visible, &ApplicationObject::setVisible},
        }};
        (this->*lookUp(kWriters, name).write)(name, value);
    }

private:
    Variant visible(Args) { return instance_->visible; }
    Variant workbooks(Args) { return ObjectPtr(std::make_shared<WorkbooksObject>(instance_)); }
    // The order matters. Closing every workbook first sends an empty list to a viewer that is
    // still visible; then the viewer is hidden and destroyed, and the quit flag finally makes
    // every later request on any object fail.
    Variant quit(Args) {
        instance_->closeAll();
        if (instance_->viewer) {
            instance_->viewer->hideViewer();
            instance_->viewer.reset();
        }
        instance_->visible = false;
        instance_->quit = true;
        return automation::Empty{};
    }
    void setVisible(std::string_view name, const Variant& value) {
        // Accepts a number or a Boolean; any nonzero number, true included, shows the viewer.
        instance_->setVisible(numberArg(value, name) != 0);
    }
};

ObjectPtr makeWorkbookObject(const InstancePtr& instance, const EntryPtr& entry) {
    return std::make_shared<WorkbookObject>(instance, entry);
}

ObjectPtr makeSheetObject(const InstancePtr& instance, const EntryPtr& entry, std::size_t index) {
    return std::make_shared<WorksheetObject>(instance, entry, index);
}

} // namespace

// Each call makes a fresh Instance, so two applications share no workbooks or viewer.
automation::ObjectPtr createApplication(ViewerFactory viewer) {
    auto instance = std::make_shared<Instance>();
    instance->viewerFactory = std::move(viewer);
    return std::make_shared<ApplicationObject>(std::move(instance));
}

void registerEngine(automation::ServerRegistry& registry, ViewerFactory viewer) {
    // The factory is copied into the registered lambda, and each creation gets its own copy and
    // its own Instance.
    registry.registerServer("Excel.Application", [viewer] { return createApplication(viewer); });
}

// Accepts only a WorksheetObject from this engine. Each stored cell in the area goes through
// cellText with the owning workbook, and the visitor's answer decides whether the walk goes on.
void forEachStoredCellText(
    const ObjectPtr& worksheet, const CellBounds& area,
    const std::function<bool(std::uint32_t, std::uint32_t, const std::string&)>& visit) {
    const auto* object = dynamic_cast<const WorksheetObject*>(worksheet.get());
    if (object == nullptr)
        throw AutomationError("不是本程序的工作表对象");
    const Workbook* book = nullptr;
    // Fails if the workbook is closed. The quit flag is not checked, because no member dispatch
    // takes place here.
    const Sheet& sheet = object->sheet(book);
    if (sheet.kind() == Sheet::Kind::Chart)
        throw AutomationError("图表工作表“" + sheet.name() + "”没有单元格区域");
    sheet.forEachCellIn(area, [&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
        return visit(row, column, cellText(*book, value));
    });
}

} // namespace vostrel::engine
