#include "excel/engine/xls/Biff8Writer.h"

#include "excel/engine/Unicode.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

namespace vostrel::engine::xls {

bool fitsCompressed(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; });
}

namespace {
void putCharacters(RecordBuffer& out, std::u16string_view text, bool compressed) {
    for (const char16_t c : text) {
        if (compressed)
            out.u8(static_cast<std::uint8_t>(c));
        else
            out.u16(static_cast<std::uint16_t>(c));
    }
}
} // namespace

void putUnicodeString(RecordBuffer& out, std::u16string_view text, bool shortCount) {
    const bool compressed = fitsCompressed(text);
    if (shortCount)
        out.u8(static_cast<std::uint8_t>(text.size()));
    else
        out.u16(static_cast<std::uint16_t>(text.size()));
    out.u8(compressed ? 0 : 1);
    putCharacters(out, text, compressed);
}

void SharedStrings::allocate(std::size_t slotCount) {
    // calloc hands out fresh zero pages untouched, so an index sized for every
    // cell costs only the pages its texts land on.
    std::unique_ptr<std::uint64_t[], FreeSlots> slots(
        static_cast<std::uint64_t*>(std::calloc(slotCount, sizeof(std::uint64_t))));
    if (!slots)
        throw std::bad_alloc();
    const std::size_t oldCount = slotCount_;
    slots_.swap(slots);
    slotCount_ = slotCount;
    for (std::size_t i = 0; i < oldCount; ++i) {
        if (slots[i] == 0)
            continue;
        std::size_t at = home(hashOf(workbook_.text(texts_[indexOf(slots[i])])));
        while (slots_[at] != 0)
            at = next(at);
        slots_[at] = slots[i];
    }
}

void SharedStrings::reserve(std::size_t count) {
    texts_.reserve(count);
    const std::size_t wanted = std::max<std::size_t>(16, count + count / 2); // at most 2/3 full
    if (wanted > slotCount_)
        allocate(wanted);
}

std::uint64_t SharedStrings::hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

std::size_t SharedStrings::home(std::uint64_t hash) const {
    // Multiply-shift maps the hash onto any table size, not only powers of two.
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::size_t>((static_cast<Wide>(hash) * slotCount_) >> 64);
}

// A slot holds the index of its text and the low half of the text's hash
// (home() uses the high bits): a probe that meets another text mostly tells
// by the slot alone, without reading that text from the pool.
std::size_t SharedStrings::probe(std::string_view text, std::uint64_t hash) const {
    const std::uint32_t tag = static_cast<std::uint32_t>(hash);
    std::size_t at = home(hash);
    while (slots_[at] != 0) {
        if (tagOf(slots_[at]) == tag && workbook_.text(texts_[indexOf(slots_[at])]) == text)
            return at;
        at = next(at);
    }
    return at;
}

std::uint32_t SharedStrings::intern(std::string_view text) {
    if ((texts_.size() + 1) * 3 > slotCount_ * 2)
        allocate(std::max<std::size_t>(16, slotCount_ * 2));
    const std::uint64_t hash = hashOf(text);
    const std::size_t at = probe(text, hash);
    if (slots_[at] != 0)
        return indexOf(slots_[at]);
    if (texts_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("too many distinct texts");
    texts_.push_back(workbook_.textRef(text));
    slots_[at] = (std::uint64_t{static_cast<std::uint32_t>(hash)} << 32) | texts_.size();
    return indexOf(slots_[at]);
}

std::uint32_t SharedStrings::find(std::string_view text) const {
    if (slotCount_ == 0)
        throw std::logic_error("text not in the shared-string table");
    const std::size_t at = probe(text, hashOf(text));
    if (slots_[at] == 0)
        throw std::logic_error("text not in the shared-string table");
    return indexOf(slots_[at]);
}

std::uint64_t SharedStrings::writtenSize(std::uint32_t base, std::uint32_t references) const {
    return write(base, references, [](const RecordBuffer&) {});
}

std::uint64_t SharedStrings::write(std::uint32_t base, std::uint32_t references,
                                   const std::function<void(const RecordBuffer&)>& emit) const {
    const std::size_t count = texts_.size();
    // EXTSST: at most 128 buckets, at least 8 strings each.
    const std::size_t perBucket = std::max<std::size_t>(8, (count + 127) / 128);
    std::vector<std::pair<std::uint32_t, std::uint16_t>>
        buckets; // stream position, offset in record
    buckets.reserve((count + perBucket - 1) / perBucket);

    // Only the record being filled is held; finished ones go to `emit`.
    RecordBuffer out;
    std::uint64_t emitted = 0;
    std::size_t record = out.begin(id::Sst);
    out.u32(references);
    out.u32(static_cast<std::uint32_t>(count));
    const auto used = [&] { return out.size() - record - 4; };
    const auto nextRecord = [&] {
        out.end(record);
        emit(out);
        emitted += out.size();
        out.bytes.clear();
        record = out.begin(id::Continue);
    };

    std::u16string units;
    for (std::size_t i = 0; i < count; ++i) {
        toUtf16(workbook_.text(texts_[i]), units);
        const bool compressed = fitsCompressed(units);
        const std::size_t charSize = compressed ? 1 : 2;
        // The string's header and its first character stay together.
        const std::size_t headerNeed = 3 + (units.empty() ? 0 : charSize);
        if (kMaxRecordData - used() < headerNeed)
            nextRecord();
        if (i % perBucket == 0)
            buckets.emplace_back(static_cast<std::uint32_t>(base + emitted + out.size()),
                                 static_cast<std::uint16_t>(out.size() - record));
        out.u16(static_cast<std::uint16_t>(units.size()));
        out.u8(compressed ? 0 : 1);

        std::u16string_view rest = units;
        while (!rest.empty()) {
            std::size_t fit = std::min((kMaxRecordData - used()) / charSize, rest.size());
            // A surrogate pair is never split between two records.
            if (fit > 0 && fit < rest.size() && rest[fit - 1] >= 0xD800 && rest[fit - 1] <= 0xDBFF)
                --fit;
            if (fit == 0) {
                nextRecord();
                out.u8(compressed ? 0 : 1); // a continued string repeats its flags byte
                continue;
            }
            putCharacters(out, rest.substr(0, fit), compressed);
            rest.remove_prefix(fit);
        }
    }
    out.end(record);

    const std::size_t ext = out.begin(id::ExtSst);
    out.u16(static_cast<std::uint16_t>(perBucket));
    for (const auto& [position, offset] : buckets) {
        out.u32(position);
        out.u16(offset);
        out.u16(0);
    }
    out.end(ext);
    emit(out);
    return emitted + out.size();
}

} // namespace vostrel::engine::xls
