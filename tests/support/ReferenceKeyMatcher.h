#pragma once

#include "merge/KeyAlignment.h"

namespace vostrel::testing {

/// The key search and the alignment done one comparison at a time, as literally
/// as they can be: for each source cell every grid row from row 0 is compared
/// until one matches, both texts fetched anew for every comparison, pending
/// window messages processed before each. The reference the indexed matcher is
/// checked and measured against; the results are the same, the cost quadratic.
class ReferenceKeyMatcher final : public merge::KeyMatcher {
public:
    bool prepare(const grid::MergeGrid& grid, int keyColumn,
                 const merge::ProgressPhase& phase) override;
    merge::KeySearch findKeySourceColumn(merge::Workbench& workbench, long long lastUsedRow,
                                         const merge::ProgressPhase& phase) override;
    merge::Alignment alignOnKey(merge::Workbench& workbench, const merge::SourceRows& rows,
                                int valueColumn, const merge::ProgressPhase& phase) override;

private:
    int keyColumn_ = 0;
};

} // namespace vostrel::testing
