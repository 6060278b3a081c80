// libFuzzer target: the delimited-text reader and the decoding before it, over
// arbitrary bytes, must refuse or read, never crash; the first byte picks the
// name (a .csv or a .txt), which decides the separator.
#include "excel/engine/EngineError.h"
#include "excel/engine/text/DelimitedReader.h"
#include "excel/engine/text/TextDecoding.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vostrel::engine;
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> content(data + 1, size - 1);
    try {
        text::sniffText(content);
        text::readDelimitedText(content, data[0] & 1 ? "fuzz.csv" : "fuzz.txt");
    } catch (const EngineError&) {
    }
    return 0;
}
