// libFuzzer target for the worksheet scanner alone: the input is the XML of a
// worksheet part. It is scanned at once and again in pieces whose size the
// first byte chooses, carrying each unfinished construct into the next piece
// as the part reader does; both must give the same events and the same verdict.
#include "tests/support/ScanRecording.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 61;
    const std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    using vostrel::testing::scanInPieces;
    if (scanInPieces(xml, xml.size() + 1, true) != scanInPieces(xml, piece, true)) {
        std::abort();
    }
    return 0;
}
