#include "ColumnInsertion.h"

#include "app/Workbench.h"

namespace vostrel::merge {

void insertColumn(app::Workbench& workbench) {
    (void)workbench;
}

} // namespace vostrel::merge
