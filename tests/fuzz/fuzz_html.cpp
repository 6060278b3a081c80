// libFuzzer target: the web-page and web-archive readers over arbitrary bytes
// must refuse or read, never crash. Input starting with "MIME" goes to the
// archive reader, anything else to the page reader.
#include "excel/engine/EngineError.h"
#include "excel/engine/html/HtmlReader.h"
#include "excel/engine/html/MhtmlReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vostrel::engine;
    try {
        if (size >= 4 && std::memcmp(data, "MIME", 4) == 0)
            html::readMhtml({data, size}, "fuzz.mht");
        else
            html::readHtml({data, size}, "fuzz.html");
    } catch (const EngineError&) {
    }
    return 0;
}
