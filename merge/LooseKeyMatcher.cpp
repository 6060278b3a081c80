#include "merge/LooseKeyMatcher.h"

#include <bit>
#include <cstring>
#include <functional>
#include <limits>

namespace vostrel::merge {

namespace {

std::uint64_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

std::uint32_t tagOf(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32);
}

} // namespace

LooseKeyIndex::LooseKeyIndex(KeyReadings readings, std::size_t expectedRows) : readings_(readings) {
    // Room for one text a row at most half full: most keys are their own
    // forms; the table grows when many are not.
    slots_.resize(std::bit_ceil(expectedRows * 2 + 16));
}

std::string_view LooseKeyIndex::textOf(const Slot& slot) const {
    if (slot.length <= kInline)
        return {slot.text, slot.length};
    std::uint64_t offset = 0;
    std::memcpy(&offset, slot.text, sizeof offset);
    return std::string_view(texts_).substr(offset, slot.length);
}

std::uint32_t LooseKeyIndex::place(std::string_view text, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    std::size_t index = hash & mask;
    for (;;) {
        const Slot& slot = slots_[index];
        if (slot.length == kNoSlot ||
            (slot.tag == tag && slot.length == text.size() && textOf(slot) == text))
            return static_cast<std::uint32_t>(index);
        index = (index + 1) & mask;
    }
}

std::uint32_t LooseKeyIndex::enter(std::string_view text, std::uint64_t hash) {
    const std::uint32_t index = place(text, hash);
    Slot& slot = slots_[index];
    if (slot.length != kNoSlot)
        return index;
    ++used_;
    slot.tag = tagOf(hash);
    // Texts longer than the slot counts allow are kept to that length: such a
    // key (4 GB) cannot come from a cell.
    const std::size_t length =
        std::min<std::size_t>(text.size(), std::numeric_limits<std::uint32_t>::max() - 1);
    slot.length = static_cast<std::uint32_t>(length);
    if (length <= kInline) {
        std::memcpy(slot.text, text.data(), length);
    } else {
        const std::uint64_t offset = texts_.size();
        std::memcpy(slot.text, &offset, sizeof offset);
        texts_.append(text.substr(0, length));
    }
    return index;
}

void LooseKeyIndex::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    // Slot numbers change: each slot's new number, for looseFrom.
    std::vector<std::uint32_t> moved(old.size(), kNoSlot);
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (old[i].length == kNoSlot)
            continue;
        const std::string_view text = textOf(old[i]);
        const std::uint32_t index = place(text, hashOf(text));
        slots_[index] = old[i];
        moved[i] = index;
    }
    for (Slot& slot : slots_) {
        if (slot.length != kNoSlot && slot.looseRow >= 0)
            slot.looseFrom = moved[slot.looseFrom];
    }
}

void LooseKeyIndex::addTableKey(std::string_view key) {
    // Room for the key and its form before either goes in, so that the key's
    // slot number stays.
    if ((used_ + 2) * 2 > slots_.size())
        grow();
    const int row = rows_++;
    const std::uint32_t keySlot = enter(key, hashOf(key));
    if (slots_[keySlot].exactRow >= 0) {
        ++gridRepeats_; // its canonical form is the first row's too
        return;
    }
    slots_[keySlot].exactRow = row;
    if (readings_.empty())
        return;
    std::uint32_t formSlot = keySlot;
    if (!isOwnForm(key, readings_)) {
        canonicalKey(key, readings_, form_);
        if (form_ != key)
            formSlot = enter(form_, hashOf(form_));
    }
    if (slots_[formSlot].length == 0)
        return; // an empty form never matches loosely
    Slot& slot = slots_[formSlot];
    if (slot.looseRow >= 0) {
        ++gridCollisions_;
        return;
    }
    slot.looseRow = row;
    slot.looseFrom = keySlot;
}

LooseMatch LooseKeyIndex::match(std::string_view sourceKey) {
    const std::uint32_t keySlot = place(sourceKey, hashOf(sourceKey));
    const Slot* found = slots_[keySlot].length != kNoSlot ? &slots_[keySlot] : nullptr;
    if (found != nullptr && found->exactRow >= 0)
        return {found->exactRow, LooseMatch::kExact};
    if (readings_.empty())
        return {};
    if (sourceKey.empty())
        return {};
    if (!isOwnForm(sourceKey, readings_)) {
        canonicalKey(sourceKey, readings_, form_);
        if (form_.empty())
            return {}; // an empty form never matches loosely
        if (form_ != sourceKey) {
            const Slot& slot = slots_[place(form_, hashOf(form_))];
            found = slot.length != kNoSlot ? &slot : nullptr;
        }
    }
    if (found == nullptr || found->looseRow < 0)
        return {};
    const std::string_view tableKey = textOf(slots_[found->looseFrom]);
    const int row = found->looseRow;
    return {row, static_cast<int>(readingOf(sourceKey, tableKey))};
}

KeyReading LooseKeyIndex::readingOf(std::string_view sourceKey, std::string_view tableKey) {
    // A reading that changes neither key where it acts (Width first, then
    // Blanks, Case, Number) leaves the answer of the readings before it, which
    // was "not equal" (the keys differ as they are): it is passed without
    // making forms. Byte tests on the keys as they are tell it surely: Blanks
    // needs a blank at an end, Width a byte EF or E3, Case a small letter or,
    // with Width, a full-width one (EF …).
    const auto mayChange = [&](KeyReading reading, std::string_view key) {
        switch (reading) {
        case KeyReading::Blanks:
            return hasEndBlanks(key);
        case KeyReading::Width:
            return key.find_first_of("\xEF\xE3") != std::string_view::npos;
        case KeyReading::Case:
            for (const char c : key) {
                if ((c >= 'a' && c <= 'z') || (c == '\xEF' && readings_.has(KeyReading::Width)))
                    return true;
            }
            return false;
        case KeyReading::Number:
            break;
        }
        return true;
    };
    KeyReadings upTo;
    KeyReading last = KeyReading::Blanks;
    for (std::size_t r = 0; r < kKeyReadingCount; ++r) {
        const auto reading = static_cast<KeyReading>(r);
        if (!readings_.has(reading))
            continue;
        upTo = upTo | reading;
        last = reading;
        if (upTo == readings_)
            break; // the chosen readings together make them equal
        if (!mayChange(reading, sourceKey) && !mayChange(reading, tableKey))
            continue;
        canonicalKey(sourceKey, upTo, form_);
        canonicalKey(tableKey, upTo, otherForm_);
        if (form_ == otherForm_)
            break;
    }
    return last;
}

LooseMatches matchKeysLoosely(std::span<const std::string_view> tableKeys,
                              std::span<const std::string_view> sourceKeys, KeyReadings readings) {
    LooseKeyIndex index(readings, tableKeys.size());
    for (const std::string_view key : tableKeys)
        index.addTableKey(key);
    LooseMatches matches;
    matches.rows.reserve(sourceKeys.size());
    for (const std::string_view key : sourceKeys) {
        const LooseMatch match = index.match(key);
        matches.rows.push_back(match);
        if (match.how == LooseMatch::kExact)
            ++matches.exact;
        else if (match.how == LooseMatch::kNone)
            ++matches.unmatched;
        else
            ++matches.matched[static_cast<std::size_t>(match.how)];
    }
    matches.gridRepeats = index.gridRepeats();
    matches.gridCollisions = index.gridCollisions();
    return matches;
}

} // namespace vostrel::merge
