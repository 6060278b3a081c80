#include "StandardRegistry.h"

#include "engine/EngineServer.h"
#include "viewer/WorkbookViewer.h"

namespace vostrel::excel {

const automation::ServerRegistry& standardRegistry() {
    static const automation::ServerRegistry registry = [] {
        automation::ServerRegistry servers;
        engine::registerEngine(servers, [] { return std::make_unique<WorkbookViewer>(); });
        return servers;
    }();
    return registry;
}

} // namespace vostrel::excel
