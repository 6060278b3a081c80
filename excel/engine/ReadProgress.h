#pragma once

#include <cstdint>
#include <functional>

namespace vostrel::engine {

/// Progress of reading a workbook file: called with the part of the work done
/// and the whole, in the reader's own units (the bytes of a text, the records
/// of an .xls stream by their offset, the compressed bytes of the zip part
/// being read; a file with several large parts starts again from 0 for each).
/// Readers report as they go, every few tens of milliseconds of their work at
/// most. Answering false cancels the reading: it ends with EngineError
/// Cancelled and gives no workbook.
using ReadProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

/// While it lives, reading on this thread reports to `progress` (which must
/// outlive it); scopes nest, the innermost one counting.
class ReadProgressScope {
public:
    explicit ReadProgressScope(const ReadProgress& progress);
    ~ReadProgressScope();
    ReadProgressScope(const ReadProgressScope&) = delete;
    ReadProgressScope& operator=(const ReadProgressScope&) = delete;

private:
    const ReadProgress* previous_;
};

/// Called by the readers from their loops, as often as they like: the progress
/// of the scope in force hears of it about every thousandth of `total` (and at
/// the start of a new whole); it throws EngineError Cancelled when that asks to
/// cancel. Without a scope it does nothing.
void reportReading(std::uint64_t done, std::uint64_t total);

} // namespace vostrel::engine
