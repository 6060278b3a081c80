/*
 * Wraps one automation object that the registry creates under the Excel.Application ProgID.
 * startExcel replaces any earlier object, and setVisible and quitExcel forward to it only while
 * one exists. Each AutomationError they meet is swallowed, so callers check startExcel's result or
 * connected() instead of catching.
 */
#include "excel/ExcelApplication.h"

#include "excel/engine/Members.h"

namespace vostrel::excel {

namespace member = automation::member;

ExcelApplication::ExcelApplication(const automation::ServerRegistry& registry)
    : registry_(registry) {}

ExcelApplication::~ExcelApplication() = default;

bool ExcelApplication::startExcel() {
    releaseExcel();
    try {
        // On failure the handle is reset, so connected() reports false rather than keeping a
        // half-made object.
        application_ = registry_.create("Excel.Application");
    } catch (const automation::AutomationError&) {
        application_.reset();
    }
    return application_ != nullptr;
}

void ExcelApplication::setVisible(bool on) {
    if (!application_)
        return;
    try {
        application_->put(member::Visible, on);
    } catch (const automation::AutomationError&) {
    }
}

void ExcelApplication::quitExcel() {
    if (!application_)
        return;
    try {
        application_->call(member::Quit);
    } catch (const automation::AutomationError&) {
    }
}

void ExcelApplication::releaseExcel() {
    application_.reset();
}

} // namespace vostrel::excel
