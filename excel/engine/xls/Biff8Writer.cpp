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

void SharedStrings::prefetch(std::uint64_t hash) const {
    if (slotCount_ != 0)
        __builtin_prefetch(&slots_[home(hash)]);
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
    return intern(text, hashOf(text));
}

std::uint32_t SharedStrings::intern(std::string_view text, std::uint64_t hash) {
    if ((texts_.size() + 1) * 3 > slotCount_ * 2)
        allocate(std::max<std::size_t>(16, slotCount_ * 2));
    const std::size_t at = probe(text, hash);
    if (slots_[at] != 0)
        return indexOf(slots_[at]);
    if (texts_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("too many distinct texts");
    texts_.push_back(workbook_.textRef(text));
    slots_[at] = (std::uint64_t{static_cast<std::uint32_t>(hash)} << 32) | texts_.size();
    return indexOf(slots_[at]);
}

void SharedStrings::internAll(const std::string_view* texts, std::size_t count,
                              std::uint32_t* indexes) {
    // The slot a text lands on lies anywhere in a table of many megabytes: its
    // memory is asked for several texts ahead, so that the fetches overlap
    // instead of each lookup waiting for its own.
    constexpr std::size_t kChunk = 256;
    constexpr std::size_t kAhead = 12;
    std::uint64_t hashes[kChunk];
    for (std::size_t first = 0; first < count; first += kChunk) {
        const std::size_t n = std::min(kChunk, count - first);
        for (std::size_t i = 0; i < n; ++i)
            hashes[i] = hashOf(texts[first + i]);
        for (std::size_t i = 0; i < std::min(n, kAhead); ++i)
            prefetch(hashes[i]);
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kAhead < n)
                prefetch(hashes[i + kAhead]);
            indexes[first + i] = intern(texts[first + i], hashes[i]);
        }
    }
}

std::uint32_t SharedStrings::find(std::string_view text) const {
    if (slotCount_ == 0)
        throw std::logic_error("text not in the shared-string table");
    const std::size_t at = probe(text, hashOf(text));
    if (slots_[at] == 0)
        throw std::logic_error("text not in the shared-string table");
    return indexOf(slots_[at]);
}

namespace {

// What the table needs of a text to lay it out, read from its UTF-8 bytes: its
// UTF-16 length, whether every character fits in one byte, whether it is plain
// ASCII (its bytes are then its compressed characters) and whether it holds
// surrogate pairs (the only characters a record's end must not cut).
struct TextShape {
    std::size_t units = 0;
    bool compressed = true;
    bool ascii = true;
    bool pairs = false;
};

TextShape shapeOf(std::string_view text) {
    TextShape shape;
    const std::size_t at = asciiPrefixLength(text);
    shape.units = at;
    for (const char ch : text.substr(at)) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            ++shape.units;
            continue;
        }
        shape.ascii = false;
        if (b < 0xC0) // a continuation byte
            continue;
        ++shape.units;
        if (b >= 0xC4) // U+0100 and above; U+0080..U+00FF start with C2 or C3
            shape.compressed = false;
        if (b >= 0xF0) { // beyond U+FFFF: a surrogate pair
            ++shape.units;
            shape.pairs = true;
        }
    }
    return shape;
}

// The table's bytes, record by record: handed to `emit` once a record is
// complete, or, without `emit`, only counted, so that measuring the table
// follows exactly the steps of writing it without building a byte.
class SstOutput {
public:
    explicit SstOutput(const std::function<void(const RecordBuffer&)>* emit) : emit_(emit) {}
    bool emitting() const { return emit_ != nullptr; }
    /// Bytes of the table so far.
    std::uint64_t position() const { return handed_ + size_; }
    std::size_t offsetInRecord() const { return size_ - record_; }
    std::size_t room() const { return kMaxRecordData - (size_ - record_ - 4); }

    void begin(std::uint16_t id) {
        record_ = size_;
        if (emit_)
            out_.begin(id);
        size_ += 4;
    }
    void end() {
        if (emit_)
            out_.end(record_);
    }
    void hand() {
        if (emit_) {
            (*emit_)(out_);
            out_.bytes.clear();
        }
        handed_ += size_;
        size_ = record_ = 0;
    }
    void u8(std::uint8_t v) {
        if (emit_)
            out_.u8(v);
        size_ += 1;
    }
    void u16(std::uint16_t v) {
        if (emit_)
            out_.u16(v);
        size_ += 2;
    }
    void u32(std::uint32_t v) {
        if (emit_)
            out_.u32(v);
        size_ += 4;
    }
    /// Characters: `count` of them, taken from `ascii` (their bytes) or else
    /// from `units`, none of them when only counting.
    void characters(std::size_t count, bool compressed, std::string_view ascii,
                    std::u16string_view units) {
        const std::size_t bytes = compressed ? count : 2 * count;
        if (emit_) {
            std::vector<std::uint8_t>& out = out_.bytes;
            const std::size_t at = out.size();
            out.resize(at + bytes);
            std::uint8_t* p = out.data() + at;
            if (!ascii.empty()) {
                std::memcpy(p, ascii.data(), count);
            } else if (compressed) {
                for (std::size_t i = 0; i < count; ++i)
                    p[i] = static_cast<std::uint8_t>(units[i]);
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    p[2 * i] = static_cast<std::uint8_t>(units[i]);
                    p[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
                }
            }
        }
        size_ += bytes;
    }

private:
    const std::function<void(const RecordBuffer&)>* emit_;
    RecordBuffer out_;
    std::uint64_t handed_ = 0;
    std::size_t size_ = 0;   // bytes of the records not yet handed on
    std::size_t record_ = 0; // where the current record starts among them
};

} // namespace

std::uint64_t SharedStrings::writtenSize(std::uint32_t base, std::uint32_t references) const {
    return layOut(base, references, nullptr);
}

std::uint64_t SharedStrings::write(std::uint32_t base, std::uint32_t references,
                                   const std::function<void(const RecordBuffer&)>& emit) const {
    return layOut(base, references, &emit);
}

std::uint64_t SharedStrings::layOut(std::uint32_t base, std::uint32_t references,
                                    const std::function<void(const RecordBuffer&)>* emit) const {
    const std::size_t count = texts_.size();
    // EXTSST: at most 128 buckets, at least 8 strings each.
    const std::size_t perBucket = std::max<std::size_t>(8, (count + 127) / 128);
    std::vector<std::pair<std::uint32_t, std::uint16_t>>
        buckets; // stream position, offset in record
    buckets.reserve((count + perBucket - 1) / perBucket);

    // Only the record being filled is held; finished ones are handed on.
    SstOutput out(emit);
    out.begin(id::Sst);
    out.u32(references);
    out.u32(static_cast<std::uint32_t>(count));
    const auto nextRecord = [&] {
        out.end();
        out.hand();
        out.begin(id::Continue);
    };

    std::u16string units;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view text = workbook_.text(texts_[i]);
        const TextShape shape = shapeOf(text);
        // The UTF-16 units are needed to write a text that is not plain ASCII,
        // and to lay out one with surrogate pairs.
        const bool converted = shape.pairs || (out.emitting() && !shape.ascii);
        if (converted)
            toUtf16(text, units);
        const std::u16string_view all = converted ? std::u16string_view(units) : u"";
        const bool compressed = shape.compressed;
        const std::size_t charSize = compressed ? 1 : 2;
        // The string's header and its first character stay together.
        const std::size_t headerNeed = 3 + (shape.units == 0 ? 0 : charSize);
        if (out.room() < headerNeed)
            nextRecord();
        if (i % perBucket == 0)
            buckets.emplace_back(static_cast<std::uint32_t>(base + out.position()),
                                 static_cast<std::uint16_t>(out.offsetInRecord()));
        out.u16(static_cast<std::uint16_t>(shape.units));
        out.u8(compressed ? 0 : 1);

        std::size_t done = 0;
        while (done < shape.units) {
            std::size_t fit = std::min(out.room() / charSize, shape.units - done);
            // A surrogate pair is never split between two records.
            if (shape.pairs && fit > 0 && done + fit < shape.units &&
                all[done + fit - 1] >= 0xD800 && all[done + fit - 1] <= 0xDBFF)
                --fit;
            if (fit == 0) {
                nextRecord();
                out.u8(compressed ? 0 : 1); // a continued string repeats its flags byte
                continue;
            }
            out.characters(fit, compressed, shape.ascii ? text.substr(done, fit) : "",
                           converted ? all.substr(done, fit) : u"");
            done += fit;
        }
    }
    out.end();

    out.begin(id::ExtSst);
    out.u16(static_cast<std::uint16_t>(perBucket));
    for (const auto& [position, offset] : buckets) {
        out.u32(position);
        out.u16(offset);
        out.u16(0);
    }
    out.end();
    out.hand();
    return out.position();
}

} // namespace vostrel::engine::xls
