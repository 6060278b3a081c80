#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vostrel::merge {

/// The readings under which two key texts that differ may still be the same
/// key, in their fixed order (the order the report tries them and the order a
/// loose match is counted in):
enum class KeyReading : std::uint8_t {
    /// Leading and trailing space, tab, CR, LF, VT, FF, no-break space U+00A0
    /// and ideographic space U+3000 removed.
    Blanks,
    /// Full-width forms U+FF01–U+FF5E read as their ASCII characters
    /// U+0021–U+007E, the ideographic space U+3000 as a space.
    Width,
    /// ASCII letters without their case (a–z read as A–Z); no other letter
    /// changes.
    Case,
    /// A text that is a decimal number — optional sign, digits, optional point
    /// followed by digits, optional exponent (E or e, optional sign, digits) —
    /// read as that number, compared exactly as a decimal: 7, 7.0, 007, 7E0,
    /// +7 and 0.7E1 are one number, -0 and 0 too; 110101199001011234 and
    /// 110101199001011235 are two. A text that is no number stays itself.
    Number,
};
inline constexpr std::size_t kKeyReadingCount = 4;

/// A set of readings, one bit per KeyReading.
class KeyReadings {
public:
    constexpr KeyReadings() = default;
    constexpr KeyReadings(KeyReading reading) : bits_(bit(reading)) {}
    static constexpr KeyReadings all() { return fromBits((1u << kKeyReadingCount) - 1); }
    static constexpr KeyReadings fromBits(unsigned bits) {
        KeyReadings readings;
        readings.bits_ = static_cast<std::uint8_t>(bits & ((1u << kKeyReadingCount) - 1));
        return readings;
    }
    constexpr unsigned bits() const { return bits_; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool has(KeyReading reading) const { return (bits_ & bit(reading)) != 0; }
    constexpr KeyReadings operator|(KeyReadings other) const {
        return fromBits(bits_ | other.bits_);
    }
    constexpr bool operator==(const KeyReadings&) const = default;

private:
    static constexpr unsigned bit(KeyReading reading) {
        return 1u << static_cast<unsigned>(reading);
    }
    std::uint8_t bits_ = 0;
};

/// The reading's name in scripts and `print report` records: blanks, width,
/// case, number.
std::string_view keyReadingName(KeyReading reading);
/// The reading with that name (exactly as keyReadingName spells it); none for
/// any other text.
std::optional<KeyReading> keyReadingNamed(std::string_view name);

/// Whether `c` is a blank of one byte under Blanks: space, tab, CR, LF, VT, FF.
constexpr bool isAsciiBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
/// The byte `c` as Case reads it: a–z as A–Z (keys are more often written
/// in capitals, and a key that Case leaves as it is costs the loose matcher
/// no second entry).
constexpr char caseFolded(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
/// `text` without its blanks at either end, as Blanks reads it (a view of it).
std::string_view withoutEndBlanks(std::string_view text);
/// Whether `text` starts or ends with a blank, so that Blanks changes it.
bool hasEndBlanks(std::string_view text);

/// The canonical form of `text` as a decimal number into `out`: false (and
/// `out` unspecified) when the text is no decimal number. Two texts are the
/// same number exactly when their forms are byte-equal. The form is a decimal
/// number itself, and its own form: zero is "0"; otherwise an optional "-",
/// then, when the number's decimal exponent (of its first significant digit)
/// is from −20 to 63, the number written out plainly without leading or
/// trailing zeros ("7", "12.5", "0.001", "110101199001011234"), else its
/// significant digits with a point after the first and the exponent
/// ("1.5E64", "1E-21", "1E999999999"). Its length stays within the text's
/// length plus a few bytes and 64 digits, so huge exponents cost no memory.
bool canonicalNumber(std::string_view text, std::string& out);

/// The canonical form of `key` under `readings` into `out`: two keys are equal
/// under the readings exactly when their canonical forms are byte-equal (so
/// the forms can be hashed). The readings are applied together, in the order
/// Width, Blanks, Case, Number: full-width letters fold under Case and
/// full-width digits read as numbers. Under no reading the form is the key.
void canonicalKey(std::string_view key, KeyReadings readings, std::string& out);
std::string canonicalKey(std::string_view key, KeyReadings readings);

/// True only when `key` is its own canonical form under `readings` (false
/// says nothing): one pass over the key without making its form, so that most
/// keys cost no copy. Under Number only whole numbers written plainly count.
bool isOwnForm(std::string_view key, KeyReadings readings);

/// Whether `a` and `b` are equal under `readings`.
bool equalUnder(std::string_view a, std::string_view b, KeyReadings readings);

} // namespace vostrel::merge
