// libFuzzer target: the .xls reader over arbitrary bytes must refuse or read, never crash.
#include "excel/engine/EngineError.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/xls/XlsFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        vostrel::engine::xls::readWorkbook({data, size}, "fuzz.xls");
    } catch (const vostrel::engine::EngineError&) {
    }
    return 0;
}
