#pragma once

#include "excel/engine/Automation.h"

namespace vostrel::excel {

/// An application object: holds at most one connection to a spreadsheet
/// instance created by ProgID "Excel.Application". Automation errors never leave
/// this class; they are caught and dropped.
class ExcelApplication {
public:
    explicit ExcelApplication(const automation::ServerRegistry& registry);
    ~ExcelApplication();
    ExcelApplication(const ExcelApplication&) = delete;
    ExcelApplication& operator=(const ExcelApplication&) = delete;

    /// Drops any earlier connection and creates a new instance; false on failure.
    bool startExcel();
    /// Application.Visible := on.
    void setVisible(bool on);
    /// Application.Quit; the connection stays.
    void quitExcel();
    /// Drops the connection.
    void releaseExcel();

    bool connected() const { return application_ != nullptr; }
    const automation::ObjectPtr& application() const { return application_; }

private:
    const automation::ServerRegistry& registry_;
    automation::ObjectPtr application_;
};

} // namespace vostrel::excel
