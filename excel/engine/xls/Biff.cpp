/*
 * Converts cell error values to and from their BIFF error-code bytes through one shared table, and
 * writes records: a double as two little-endian 32-bit halves, and a record's length filled in
 * once its body is complete.
 */
#include "excel/engine/xls/Biff.h"

namespace vostrel::engine::xls {

namespace {

struct ErrorCodeEntry {
    ErrorValue error;
    std::uint8_t code;
};

// The error codes of BOOLERR records and cached formula results.
constexpr ErrorCodeEntry kErrorCodes[] = {
    {ErrorValue::Null, 0x00}, {ErrorValue::Div0, 0x07}, {ErrorValue::Value, 0x0F},
    {ErrorValue::Ref, 0x17},  {ErrorValue::Name, 0x1D}, {ErrorValue::Num, 0x24},
    {ErrorValue::NA, 0x2A},
};

} // namespace

std::optional<ErrorValue> errorFromCode(std::uint8_t code) {
    for (const ErrorCodeEntry& entry : kErrorCodes) {
        if (entry.code == code)
            return entry.error;
    }
    return std::nullopt;
}

std::uint8_t errorCode(ErrorValue error) {
    for (const ErrorCodeEntry& entry : kErrorCodes) {
        if (entry.error == error)
            return entry.code;
    }
    // An error absent from the table is written as the #N/A code.
    return 0x2A; // #N/A
}

void RecordBuffer::f64(double v) {
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof bits);
    // Low half first, so the bytes come out little-endian, as Body::f64 reads them.
    u32(static_cast<std::uint32_t>(bits));
    u32(static_cast<std::uint32_t>(bits >> 32));
}

void RecordBuffer::end(std::size_t at) {
    // The 4-byte header begin() wrote at `at` is excluded: a record at 0 with 10 bytes in total
    // has length 6.
    const std::size_t length = bytes.size() - at - 4;
    if (length > kMaxRecordData)
        throw std::length_error("BIFF8 record too long");
    // Overwrites the zero length begin() left, low byte first.
    bytes.at(at + 2) = static_cast<std::uint8_t>(length);
    bytes.at(at + 3) = static_cast<std::uint8_t>(length >> 8);
}

} // namespace vostrel::engine::xls
