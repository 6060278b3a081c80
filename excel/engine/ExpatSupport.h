#pragma once

// What every expat parser of the engine shares: ownership of the parser, and
// the defences against document type and entity declarations (a workbook
// never needs them, and they are how XML bombs and external fetches work).

#include <expat.h>

#include <memory>
#include <new>

namespace vostrel::engine {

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
