/*
 * Keeps, per thread, the progress callback of the innermost ReadProgressScope and thins the
 * readers' reports to it: reportReading() passes a report on only when enough work has been done,
 * and turns a false answer into a Cancelled error.
 */
#include "excel/engine/ReadProgress.h"

#include "excel/engine/EngineError.h"

namespace vostrel::engine {

namespace {

struct Reporting {
    const ReadProgress* progress = nullptr;
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    bool reported = false;
};

thread_local Reporting reporting;

} // namespace

ReadProgressScope::ReadProgressScope(const ReadProgress& progress) : previous_(reporting.progress) {
    reporting.progress = progress ? &progress : nullptr;
    reporting.reported = false;
}

ReadProgressScope::~ReadProgressScope() {
    reporting.progress = previous_;
    reporting.reported = false;
}

void reportReading(std::uint64_t done, std::uint64_t total) {
    Reporting& r = reporting;
    if (r.progress == nullptr)
        return;
    // A thousandth of the whole, or every call for a small one.
    const std::uint64_t stride = total / 1000;
    // A report is due on the first call, on a new total, when done goes back, after a stride's
    // worth of progress, or at the end; a total of 5000 gives a stride of 5, while a total under
    // 1000 gives 0, so every call reports.
    const bool due = !r.reported || total != r.lastTotal || done < r.lastDone ||
                     done - r.lastDone >= stride || done >= total;
    if (!due)
        return;
    r.reported = true;
    r.lastDone = done;
    r.lastTotal = total;
    if (!(*r.progress)(done, total))
        throw EngineError(EngineErrc::Cancelled);
}

} // namespace vostrel::engine
