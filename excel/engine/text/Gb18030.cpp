/*
 * Converts GB18030 bytes to UTF-8 with iconv's results but far fewer iconv calls. A process-wide
 * table holds the UTF-8 for each two-byte character, made once by asking iconv about every pair of
 * lead byte 0x81–0xFE and trail byte 0x40–0xFE. convert copies ASCII eight bytes at a time and
 * looks two-byte codes up in that table. Everything else goes to the object's own iconv handle, a
 * few bytes per call. The constructor touches the table, so it is built before the first
 * conversion.
 */
#include "excel/engine/text/Gb18030.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vostrel::engine::text {

namespace {

// iconv_open's failure value, checked by makeTwoByteTable, the destructor and valid().
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

/// A two-byte character's UTF-8 bytes (at most three: all of them lie in the
/// Basic Multilingual Plane); length 0 for two bytes that are not one.
struct TwoByte {
    char bytes[3];
    std::uint8_t length;
};
// Exactly four bytes, so convert can copy a whole entry with one fixed-size memcpy.
static_assert(sizeof(TwoByte) == 4);

constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40, kLastTrail = 0xFE;
// 191 trail values per lead; with 126 leads the table has 24,066 entries.
constexpr unsigned kTrails = kLastTrail - kFirstTrail + 1;
using TwoByteTable = std::array<TwoByte, (kLastLead - kFirstLead + 1) * kTrails>;

/// Every two-byte code converted by iconv itself, once per process.
TwoByteTable makeTwoByteTable() {
    TwoByteTable table{};
    const iconv_t cd = iconv_open("UTF-8", "GB18030");
    // With no converter every entry keeps length 0, so every non-ASCII byte takes the slow path in
    // convert.
    if (cd == kNoConverter)
        return table;
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char utf8[8];
            char* in = code;
            std::size_t inLeft = 2;
            char* out = utf8;
            std::size_t outLeft = sizeof utf8;
            if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
                continue;
            const auto length = static_cast<std::size_t>(out - utf8);
            // Only a pair that iconv turns wholly into one to three UTF-8 bytes is stored; any
            // other pair stays length 0 and is judged by iconv at conversion time.
            if (inLeft != 0 || length == 0 || length > 3)
                continue; // left to iconv
            // Row-major index: for example, lead 0x82 and trail 0x41 give 1 * 191 + 1 = 192.
            TwoByte& entry = table[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)];
            std::memcpy(entry.bytes, utf8, length);
            entry.length = static_cast<std::uint8_t>(length);
        }
    }
    iconv_close(cd);
    return table;
}

const TwoByteTable& twoByteTable() {
    // Built on first use; C++ makes the initialisation of a function-local static thread-safe.
    static const TwoByteTable table = makeTwoByteTable();
    return table;
}

} // namespace

Gb18030ToUtf8::Gb18030ToUtf8() : iconv_(iconv_open("UTF-8", "GB18030")) {
    // Forces the table to be built here rather than inside the first convert call.
    twoByteTable();
}

Gb18030ToUtf8::~Gb18030ToUtf8() {
    if (iconv_ != kNoConverter)
        iconv_close(iconv_);
}

bool Gb18030ToUtf8::valid() const {
    return iconv_ != kNoConverter;
}

std::size_t Gb18030ToUtf8::convert(char** inPtr, std::size_t* inLeft, char** outPtr,
                                   std::size_t* outLeft) {
    const TwoByteTable& table = twoByteTable();
    const auto* in = reinterpret_cast<const unsigned char*>(*inPtr);
    const unsigned char* const inEnd = in + *inLeft;
    char* out = *outPtr;
    char* const outEnd = out + *outLeft;
    // Writes the four caller pointers back and reports as iconv does: 0, or (size_t)-1 with errno
    // set.
    const auto finish = [&](int error) {
        *inPtr = const_cast<char*>(reinterpret_cast<const char*>(in));
        *inLeft = static_cast<std::size_t>(inEnd - in);
        *outPtr = out;
        *outLeft = static_cast<std::size_t>(outEnd - out);
        if (error == 0)
            return std::size_t{0};
        errno = error;
        return static_cast<std::size_t>(-1);
    };
    while (in < inEnd) {
        // Needs eight input bytes and eight bytes of room; the mask tests each byte's high bit, so
        // a word of eight ASCII bytes is copied in one step.
        if (inEnd - in >= 8 && outEnd - out >= 8) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            if ((word & 0x8080808080808080u) == 0) {
                std::memcpy(out, in, 8);
                in += 8;
                out += 8;
                continue;
            }
        }
        const unsigned c = *in;
        if (c < 0x80) {
            if (out == outEnd)
                return finish(E2BIG);
            *out++ = static_cast<char>(c);
            ++in;
            continue;
        }
        // The trail byte must be present; a lead byte at the very end of the input falls through
        // to iconv, which reports it as cut off.
        if (c >= kFirstLead && c <= kLastLead && inEnd - in >= 2) {
            const unsigned trail = in[1];
            if (trail >= kFirstTrail && trail <= kLastTrail) {
                const TwoByte& entry = table[(c - kFirstLead) * kTrails + (trail - kFirstTrail)];
                if (entry.length != 0) {
                    // Copying the whole entry avoids a variable-length copy; out moves on only by
                    // the entry's length.
                    if (outEnd - out >= 4) {
                        std::memcpy(out, &entry, 4); // the spare fourth byte is written over next
                    } else if (outEnd - out >= entry.length) {
                        std::memcpy(out, entry.bytes, entry.length);
                    } else {
                        // No room for this character: stops before its two bytes are consumed.
                        return finish(E2BIG);
                    }
                    out += entry.length;
                    in += 2;
                    continue;
                }
            }
        }
        // A four-byte character, or bytes that are none: iconv decides, given
        // at most one character's bytes.
        const auto rest = static_cast<std::size_t>(inEnd - in);
        char* slowIn = const_cast<char*>(reinterpret_cast<const char*>(in));
        // Four bytes is the longest GB18030 character, so iconv converts at most one character per
        // call and the loop returns to the fast paths.
        std::size_t slowInLeft = std::min<std::size_t>(rest, 4);
        std::size_t slowOutLeft = static_cast<std::size_t>(outEnd - out);
        const std::size_t result = iconv(iconv_, &slowIn, &slowInLeft, &out, &slowOutLeft);
        const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        const bool moved = reinterpret_cast<const unsigned char*>(slowIn) != in;
        in = reinterpret_cast<const unsigned char*>(slowIn);
        // No room: in and out already reflect what iconv wrote, so the caller can grow the output
        // and call again.
        if (error == E2BIG)
            return finish(E2BIG);
        // After partial progress the loop runs again, so the failing bytes come first on the next
        // pass and are reported with in pointing at them; failing with no progress is returned as
        // is.
        if (error != 0 && !moved)
            return finish(error);
    }
    return finish(0);
}

} // namespace vostrel::engine::text
