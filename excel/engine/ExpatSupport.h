#pragma once

// What every expat parser of the engine shares: ownership of the parser, the
// defences against document type and entity declarations (a workbook never
// needs them, and they are how XML bombs and external fetches work), and the
// limit on tokens that never end (which the sheet scanner keeps too).

#include <expat.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace vostrel::engine {

/// An XML parser holds an unfinished token (a giant attribute, comment or
/// name) in memory: a document that goes this far without an event is refused.
inline constexpr std::uint64_t kMaxBytesWithoutEvent = 16ull << 20;

/// Watches the bytes fed to an XML parser and the events it reports for a run
/// longer than kMaxBytesWithoutEvent without any.
class EventDrought {
public:
    /// True when, after `fed` bytes in all and `events` events in all, more
    /// than kMaxBytesWithoutEvent bytes have come since the last new event.
    bool tooLong(std::uint64_t fed, std::uint64_t events) {
        if (events != events_) {
            events_ = events;
            fedAtEvent_ = fed;
        }
        return fed - fedAtEvent_ > kMaxBytesWithoutEvent;
    }

    /// What the refusal says, after the name of the document.
    static std::string reason() {
        return "含有超长的XML记号（" + std::to_string(kMaxBytesWithoutEvent >> 20) +
               " MB内无元素）";
    }

private:
    std::uint64_t events_ = 0;
    std::uint64_t fedAtEvent_ = 0;
};

struct ExpatParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ExpatParser = std::unique_ptr<XML_ParserStruct, ExpatParserDeleter>;

/// A new parser for the given input encoding (nullptr: as the document says).
/// Throws std::bad_alloc when expat cannot make one.
inline ExpatParser makeExpatParser(const XML_Char* encoding) {
    ExpatParser parser(XML_ParserCreate(encoding));
    if (!parser)
        throw std::bad_alloc();
    return parser;
}

/// Refuses any DOCTYPE or entity declaration and never resolves an external
/// entity. `Handler` is the parser's user data; its refuseDeclaration() runs
/// when a declaration is met and must stop the parser and remember why, so
/// that the caller reports the refusal instead of expat's "aborted".
template <class Handler>
void refuseDeclarations(XML_Parser parser) {
    XML_SetStartDoctypeDeclHandler(parser,
                                   [](void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                      int) { static_cast<Handler*>(data)->refuseDeclaration(); });
    XML_SetEntityDeclHandler(
        parser,
        [](void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
           const XML_Char*, const XML_Char*) { static_cast<Handler*>(data)->refuseDeclaration(); });
    XML_SetExternalEntityRefHandler(parser,
                                    [](XML_Parser, const XML_Char*, const XML_Char*,
                                       const XML_Char*,
                                       const XML_Char*) -> int { return XML_STATUS_ERROR; });
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

} // namespace vostrel::engine
