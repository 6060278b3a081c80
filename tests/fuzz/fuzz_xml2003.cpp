// libFuzzer target: the XML Spreadsheet 2003 reader over arbitrary bytes must
// refuse or read, never crash.
#include "excel/engine/EngineError.h"
#include "excel/engine/xml2003/Xml2003Reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        vostrel::engine::xml2003::readXml2003({data, size}, "fuzz.xml");
    } catch (const vostrel::engine::EngineError&) {
    }
    return 0;
}
