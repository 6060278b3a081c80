#pragma once

// A scanner of our own for the worksheet parts of a package: the XML a
// worksheet holds (elements, attributes in any order, entities and character
// references, CDATA, comments, processing instructions), checked for
// well-formedness as strictly as a conforming parser, without the cost of a
// general one. Events arrive as expat delivers them without namespace
// processing: names as written (prefixes included), attributes as a
// null-terminated name/value list, text only while the sink asks for it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vostrel::engine {

class Workbook;

/// Which reader reads the worksheet parts of an .xlsx: the scanner, or expat
/// (the reference the scanner is checked against).
enum class SheetParser : std::uint8_t { Scanner, Expat };

namespace xlsx {

/// xlsx::readWorkbook with a choice of the worksheet reader (the plain one
/// uses the scanner).
std::unique_ptr<Workbook> readWorkbook(std::span<const std::uint8_t> content,
                                       const std::string& name, SheetParser parser);

} // namespace xlsx

} // namespace vostrel::engine

namespace vostrel::engine::package {
class Package;
}

namespace vostrel::engine::xlsx {

using package::Package;

/// Receives what the scanner finds, in document order.
class ScanSink {
public:
    virtual void start(const char* name, const char** attributes) = 0;
    virtual void end(const char* name) = 0;
    /// Whether text is wanted now; text is checked but not delivered otherwise.
    virtual bool wantsText() const = 0;
    /// A piece of decoded text (one cell's text may come in several pieces).
    virtual void text(const char* data, std::size_t length) = 0;

protected:
    ~ScanSink() = default;
};

/// Limits of the scanner: open elements (real sheets nest a few levels; files
/// nesting tens of thousands of unknown elements still read) and the bytes of
/// their names together, attributes of one element, and the length of one
/// attribute value.
inline constexpr std::size_t kMaxScanDepth = 1u << 20;
inline constexpr std::size_t kMaxOpenNameBytes = 64u << 20;
inline constexpr std::size_t kMaxScanAttributes = 256;
inline constexpr std::size_t kMaxAttributeBytes = 1u << 20;

/// Why a scan stopped. `offset` is the position in the bytes of the failing
/// feed() call where the fault lies.
class ScanError : public std::runtime_error {
public:
    enum class Kind : std::uint8_t {
        Malformed, // not well-formed XML
        Doctype,   // a document type declaration (refused: no DTD, no entities)
        TooLarge,  // beyond the depth or attribute limits
        Encoding,  // not UTF-8: left to the reference parser
    };
    ScanError(Kind kind, std::size_t offset, const char* reason)
        : std::runtime_error(reason), kind_(kind), offset_(offset) {}
    Kind kind() const { return kind_; }
    std::size_t offset() const { return offset_; }

private:
    Kind kind_;
    std::size_t offset_;
};

class SheetScanner {
public:
    explicit SheetScanner(ScanSink& sink);

    /// Scans `data` and returns how many bytes were consumed: the rest is an
    /// unfinished construct, to be offered again followed by more bytes.
    /// With `last`, the data is the end of the part and must finish the
    /// document. Throws ScanError, or whatever the sink throws.
    std::size_t feed(const char* data, std::size_t size, bool last);

    /// Element starts and ends seen so far.
    std::uint64_t events() const { return events_; }

private:
    enum class Stage : std::uint8_t { Start, Prolog, Content, Epilog };

    const char* declaration(const char* p, const char* end);
    const char* startTag(const char* p, const char* end);
    const char* endTag(const char* p, const char* end);
    const char* comment(const char* p, const char* end);
    const char* instruction(const char* p, const char* end);
    const char* cdata(const char* p, const char* end);
    const char* content(const char* p, const char* end, bool last);
    const char* outsideRoot(const char* p, const char* end, bool last);
    /// The end of the name that starts at q (an element's or instruction's),
    /// nullptr when the data ends inside it; fails when no name starts there
    /// or it holds a character a name may not.
    const char* nameAt(const char* q, const char* end) const;

    [[noreturn]] void fail(const char* at, const char* reason,
                           ScanError::Kind kind = ScanError::Kind::Malformed) const;

    ScanSink& sink_;
    Stage stage_ = Stage::Start;
    const char* base_ = nullptr; // start of the data of the current feed()
    std::uint64_t events_ = 0;
    std::string open_;                  // names of the open elements, each null-terminated
    std::vector<std::uint32_t> starts_; // where each open name begins in open_
    std::string tag_;                   // the current tag's names and values, null-terminated
    std::vector<std::uint32_t> offsets_;
    std::vector<const char*> attributes_;
    std::string text_; // decoded text of the current piece
};

/// How a part was read by scanSheetPart.
enum class ScanOutcome : std::uint8_t { Scanned, NeedsReferenceParser };

/// Streams a part through the scanner, inflating it in a thread of its own
/// when it is large, so inflating and scanning overlap. The part's checks
/// (sizes, ratio, CRC) and the refusals of parseXmlPart apply. A part in an
/// encoding other than UTF-8 gives NeedsReferenceParser before any event.
ScanOutcome scanSheetPart(Package& package, std::int64_t index, const std::string& partName,
                          ScanSink& sink);

} // namespace vostrel::engine::xlsx
