#pragma once

// The zip + XML packaging that .xlsx and .ods share: the zip entries read from
// memory through libzip with caps on declared and inflated sizes and on the
// compression ratio, and expat over a part (or a whole XML document) with every
// DOCTYPE and entity declaration refused and tokens that never end cut off.

#include "excel/engine/EngineError.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

struct zip;
struct zip_file;
typedef struct XML_ParserStruct* XML_Parser;

namespace vostrel::engine::package {

/// Limits on what the parts of one package may inflate to. Declared sizes are
/// only checked against them; the bytes really inflated are counted as well.
inline constexpr std::uint64_t kMaxPartBytes = 2ull << 30;  // one part
inline constexpr std::uint64_t kMaxTotalBytes = 4ull << 30; // all parts read
/// A part inflating beyond kRatioFloorBytes at more than kMaxRatio times its
/// compressed size is taken for a zip bomb.
inline constexpr std::uint64_t kMaxRatio = 1000;
inline constexpr std::uint64_t kRatioFloorBytes = 32ull << 20;
/// The longest text a handler collects for one cell or shared string (the
/// spreadsheet's own limit is 32,767 characters).
inline constexpr std::size_t kMaxCollectedText = 1u << 20;

/// Whether `head`, a file's first bytes, starts a zip archive (a local file
/// header's signature).
bool isZip(std::span<const std::uint8_t> head);

/// A zip package read from memory. The content must outlive the package.
/// Every failure throws EngineError naming the file (`fileName`) and the part.
class Package {
public:
    Package(std::span<const std::uint8_t> content, std::string fileName);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const std::string& fileName() const { return fileName_; }

    /// Index of the part (case-insensitive, without a leading "/"), or -1.
    std::int64_t find(std::string_view partName) const;
    bool contains(std::string_view partName) const { return find(partName) >= 0; }

    /// Reads a whole small part (at most `limit` bytes, else TooLarge).
    std::string readSmallPart(std::int64_t index, const std::string& partName, std::size_t limit);

    /// Streams a part through an expat parser; see XmlHandler.
    class Reader;
    friend class Reader;

    /// Counts inflated bytes of all parts; throws TooLarge beyond kMaxTotalBytes.
    void countInflated(std::uint64_t bytes, const std::string& partName);

    /// Throws EngineError `code` placed in this package's file (and in `place`'s
    /// sheet and cell, when given), with `detail`.
    [[noreturn]] void fail(EngineErrc code, const std::string& detail) const;
    [[noreturn]] void fail(EngineErrc code, ErrorPlace place, const std::string& detail) const;

private:
    struct Source;
    std::unique_ptr<Source> source_; // the content as libzip reads it, counting what it reads
    zip* archive_ = nullptr;
    std::string fileName_;
    std::uint64_t totalInflated_ = 0;
};

/// Sequential reading of one part with its checks: declared and inflated size
/// caps, the compression-ratio check and the CRC check at its end.
class Package::Reader {
public:
    Reader(Package& package, std::int64_t index, std::string partName);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    /// Fills up to `size` bytes; 0 at the end of the part (after the CRC passed).
    std::size_t read(char* buffer, std::size_t size);
    const std::string& partName() const { return partName_; }
    /// The inflated size the package declares for the part (0 when it does not).
    std::uint64_t declaredSize() const { return declaredSize_; }
    std::uint64_t compressedSize() const { return compressedSize_; }
    /// The compressed bytes of the part taken from the package so far (at
    /// most compressedSize()): how far the reading has come. To be asked on
    /// the thread that calls read().
    std::uint64_t compressedRead() const;

private:
    Package& package_;
    zip_file* file_ = nullptr;
    std::string partName_;
    std::uint64_t takenBefore_ = 0; // bytes the package had given out before this part
    std::uint64_t compressedSize_ = 0;
    std::uint64_t declaredSize_ = 0;
    std::uint64_t inflated_ = 0;
};

/// Base of the XML content handlers driven by parseXmlPart. A handler derives
/// from it and provides start(name, attributes), end(name) and text(data, length);
/// text() is only called while collectText(true) is in force. Names and
/// attribute names arrive as written, prefixes included (see localName).
class XmlHandler {
public:
    /// Turns delivery of character data on or off (off at the start).
    void collectText(bool on);
    /// A DOCTYPE or entity declaration was met: stops the parse, which then
    /// reports the refusal.
    void refuseDeclaration();

    XML_Parser parser_ = nullptr;
    void (*textTrampoline_)(void*, const char*, int) = nullptr;
    std::exception_ptr failure_;
    std::uint64_t events_ = 0; // element starts and ends seen
    bool doctypeSeen_ = false;
    bool collecting_ = false; // whether text is delivered now
};

/// The name without its namespace prefix ("x:c" gives "c").
inline const char* localName(const char* name) {
    for (const char* p = name; *p; ++p) {
        if (*p == ':') {
            return p + 1;
        }
    }
    return name;
}

/// Stops the parser from inside a callback (the parse then reports the handler's failure).
void stopParser(XML_Parser parser);

/// Runs expat over the part; a DOCTYPE (so any entity declaration) is refused,
/// as is malformed XML (Corrupt, naming the part). Exceptions thrown by the
/// handler's callbacks stop the parse and are rethrown here.
void parseXmlPartRaw(Package& package, std::int64_t index, const std::string& partName,
                     XmlHandler& handler, void (*start)(void*, const char*, const char**),
                     void (*end)(void*, const char*), void (*text)(void*, const char*, int));

/// Runs expat over a whole XML document held in memory, as parseXmlPartRaw
/// does over a part; failures throw EngineError placed in file `fileName`.
void parseXmlDocumentRaw(std::span<const std::uint8_t> document, const std::string& fileName,
                         XmlHandler& handler, void (*start)(void*, const char*, const char**),
                         void (*end)(void*, const char*), void (*text)(void*, const char*, int));

/// The expat callbacks that deliver to `Handler`'s start, end and text; an
/// exception they throw stops the parse and is rethrown by it.
template <class Handler>
struct XmlCallbacks {
    static_assert(std::is_base_of_v<XmlHandler, Handler>);
    static void start(void* data, const char* name, const char** attributes) {
        auto* self = static_cast<Handler*>(data);
        ++self->events_;
        try {
            self->start(name, attributes);
        } catch (...) {
            self->failure_ = std::current_exception();
            self->collectText(false);
            stopParser(self->parser_);
        }
    }
    static void end(void* data, const char* name) {
        auto* self = static_cast<Handler*>(data);
        ++self->events_;
        try {
            self->end(name);
        } catch (...) {
            self->failure_ = std::current_exception();
            self->collectText(false);
            stopParser(self->parser_);
        }
    }
    static void text(void* data, const char* s, int length) {
        auto* self = static_cast<Handler*>(data);
        try {
            self->text(s, static_cast<std::size_t>(length));
        } catch (...) {
            self->failure_ = std::current_exception();
            self->collectText(false);
            stopParser(self->parser_);
        }
    }
};

template <class Handler>
void parseXmlDocument(std::span<const std::uint8_t> document, const std::string& fileName,
                      Handler& handler) {
    using Callbacks = XmlCallbacks<Handler>;
    parseXmlDocumentRaw(document, fileName, handler, Callbacks::start, Callbacks::end,
                        Callbacks::text);
}

template <class Handler>
void parseXmlPart(Package& package, std::int64_t index, const std::string& partName,
                  Handler& handler) {
    using Callbacks = XmlCallbacks<Handler>;
    parseXmlPartRaw(package, index, partName, handler, Callbacks::start, Callbacks::end,
                    Callbacks::text);
}

/// `s` in Chinese quotation marks, as messages name parts and values: “s”.
inline std::string quoted(std::string_view s) {
    std::string out = "“";
    out += s;
    out += "”";
    return out;
}

/// Finds an attribute by exact name in expat's name/value list; null when absent.
inline const char* attribute(const char** attributes, std::string_view name) {
    for (; attributes[0]; attributes += 2) {
        if (name == attributes[0]) {
            return attributes[1];
        }
    }
    return nullptr;
}

} // namespace vostrel::engine::package
