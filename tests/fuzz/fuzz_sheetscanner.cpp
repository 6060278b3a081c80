// libFuzzer target for the worksheet scanner alone: the input is the XML of a
// worksheet part. It is scanned at once and again in pieces whose size the
// first byte chooses, carrying each unfinished construct into the next piece
// as the part reader does; both must give the same events and the same verdict.
#include "excel/engine/xlsx/SheetScanner.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class Recorder final : public vostrel::engine::xlsx::ScanSink {
public:
    void start(const char* name, const char** attributes) override {
        log += '<';
        log += name;
        wanted = std::strlen(name) % 2 == 1; // text wanted or not, as a sheet handler switches
        for (const char** a = attributes; a[0]; a += 2) {
            log += ' ';
            log += a[0];
            log += '=';
            log += a[1];
        }
        log += '>';
    }
    void end(const char* name) override {
        log += "</";
        log += name;
        log += '>';
    }
    bool wantsText() const override { return wanted; }
    void text(const char* data, std::size_t length) override { log.append(data, length); }

    std::string log;
    bool wanted = true;
};

std::string scan(const std::string& xml, std::size_t piece) {
    Recorder recorder;
    vostrel::engine::xlsx::SheetScanner scanner(recorder);
    std::string window;
    std::size_t at = 0;
    try {
        for (;;) {
            const std::size_t n = std::min(piece, xml.size() - at);
            window.append(xml, at, n);
            at += n;
            const bool last = n == 0;
            window.erase(0, scanner.feed(window.data(), window.size(), last));
            if (last) {
                break;
            }
        }
    } catch (const vostrel::engine::xlsx::ScanError& e) {
        recorder.log = "!failed"; // text before the fault may differ
    }
    return recorder.log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 61;
    const std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (scan(xml, xml.size() + 1) != scan(xml, piece)) {
        std::abort();
    }
    return 0;
}
