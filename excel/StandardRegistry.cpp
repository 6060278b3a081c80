/*
 * Builds the program's server registry once, registering the engine with a factory that makes a
 * new WorkbookViewer on each call.
 */
#include "excel/StandardRegistry.h"

#include "excel/engine/EngineServer.h"
#include "excel/viewer/WorkbookViewer.h"

namespace vostrel::excel {

const automation::ServerRegistry& standardRegistry() {
    // The function-local static is built on the first call only; later calls return the same
    // registry.
    static const automation::ServerRegistry registry = [] {
        automation::ServerRegistry servers;
        engine::registerEngine(servers, [] { return std::make_unique<WorkbookViewer>(); });
        return servers;
    }();
    return registry;
}

} // namespace vostrel::excel
