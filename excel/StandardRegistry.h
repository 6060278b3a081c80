#pragma once

#include "excel/engine/Automation.h"

namespace vostrel::excel {

/// The registry of the running program: the embedded engine under
/// "Excel.Application", with its Qt viewer window. Needs a QApplication.
const automation::ServerRegistry& standardRegistry();

} // namespace vostrel::excel
