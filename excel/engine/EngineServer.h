#pragma once

#include "excel/engine/Automation.h"
#include "excel/engine/Workbook.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vostrel::engine {

/// One open workbook as the viewer gets it: its name in the instance (the file
/// name without folders for an opened workbook, "工作簿N" for an added one) and
/// its contents. `workbook` may be null; the viewer skips such an entry.
struct ShownWorkbook {
    std::string name;
    std::shared_ptr<const Workbook> workbook;
};

/// The window that shows an instance's open workbooks while Application.Visible
/// is true. The engine core only notifies it; the Qt viewer in excel/ implements it.
class ViewerHost {
public:
    virtual ~ViewerHost() = default;
    /// Called when Visible changes and whenever the set of open workbooks changes
    /// while visible; `open` is in the instance's order (Workbooks(1) first). The
    /// workbooks stay alive as long as the viewer holds them.
    virtual void showWorkbooks(const std::vector<ShownWorkbook>& open) = 0;
    virtual void hideViewer() = 0;
};

using ViewerFactory = std::function<std::unique_ptr<ViewerHost>()>;

/// Walks the stored cells of `area` on the worksheet behind `worksheet` (a
/// Worksheet object of this engine), row by row and within a row by column,
/// giving each cell's text as a read of its Range.Value does; cells never
/// written read as the empty text and are not visited. Stops as soon as
/// `visit` returns false. Throws AutomationError when `worksheet` is no
/// worksheet of this engine, its workbook is closed, or it is a chart sheet.
void forEachStoredCellText(const automation::ObjectPtr& worksheet, const CellBounds& area,
                           const std::function<bool(std::uint32_t row, std::uint32_t column,
                                                    const std::string& text)>& visit);

/// A new engine instance: its Application object. `viewer` may be empty (no window).
automation::ObjectPtr createApplication(ViewerFactory viewer = {});

/// Registers the engine under the ProgID "Excel.Application".
void registerEngine(automation::ServerRegistry& registry, ViewerFactory viewer = {});

} // namespace vostrel::engine
