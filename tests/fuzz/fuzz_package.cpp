// libFuzzer target for the zip packages as opening a file reads them: the
// package reader, the choice of format by the package's parts, and that
// format's reader (.ods, .xlsx). Input that is no zip is read as a flat
// OpenDocument file. The seeds (seeds/package/) hold OpenDocument files,
// hostile ones among them: repeat bombs, deep nesting, a zip bomb.
#include "excel/engine/EngineError.h"
#include "excel/engine/FileFormats.h"
#include "excel/engine/ods/OdsFormat.h"
#include "excel/engine/package/Package.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vostrel::engine;
    const std::span<const std::uint8_t> content(data, size);
    try {
        if (package::isZip(content)) {
            package::Package package(content, "fuzz.ods");
            if (const FileFormat* format = packageFormat(package); format && format->readPackage)
                format->readPackage(package, size);
        } else {
            ods::readFlatDocument(content, "fuzz.fods");
        }
    } catch (const EngineError&) {
    }
    return 0;
}
