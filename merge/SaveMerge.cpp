#include "SaveMerge.h"

#include "app/Workbench.h"

namespace vostrel::merge {

void saveMergedWorkbook(app::Workbench& workbench) {
    (void)workbench;
}

} // namespace vostrel::merge
