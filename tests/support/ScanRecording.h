#pragma once

// The worksheet scanner's events written down as text, and the scanner fed in
// pieces as the part reader feeds it: shared by the scanner's test and its
// fuzz target, which both compare a whole feed with a piecewise one. Header
// only and free of Qt, so the engine-only fuzz build can use it.

#include "excel/engine/xlsx/SheetScanner.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace vostrel::testing {

/// Records every event as text. With `switchesText`, text is wanted only
/// inside elements whose name has an odd length, as a sheet handler switches
/// text on and off.
class ScanRecorder final : public engine::xlsx::ScanSink {
public:
    explicit ScanRecorder(bool switchesText = false) : switchesText_(switchesText) {}

    void start(const char* name, const char** attributes) override {
        log += '<';
        log += name;
        if (switchesText_)
            wanted_ = std::strlen(name) % 2 == 1;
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
    bool wantsText() const override { return wanted_; }
    void text(const char* data, std::size_t length) override { log.append(data, length); }

    std::string log;

private:
    bool switchesText_;
    bool wanted_ = true;
};

/// Scans `xml` offered in pieces of `piece` bytes, carrying what a piece
/// leaves unfinished into the next, as the part reader does. Returns the
/// recorded events, or "!failed" when the scanner refused the text (events
/// before the fault may differ with the piece size).
inline std::string scanInPieces(const std::string& xml, std::size_t piece,
                                bool switchesText = false) {
    ScanRecorder recorder(switchesText);
    engine::xlsx::SheetScanner scanner(recorder);
    std::string window;
    std::size_t at = 0;
    try {
        for (;;) {
            const std::size_t n = std::min(piece, xml.size() - at);
            window.append(xml, at, n);
            at += n;
            const bool last = n == 0;
            window.erase(0, scanner.feed(window.data(), window.size(), last));
            if (last)
                break;
        }
    } catch (const engine::xlsx::ScanError&) {
        recorder.log = "!failed";
    }
    return recorder.log;
}

} // namespace vostrel::testing
