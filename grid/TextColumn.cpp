/*
 * Keeps a column of text cells as 16-byte slots: a text of up to 15 bytes is copied into the slot
 * with its length in the tag, and a longer one goes to a heap block (a size_t length, then the
 * bytes) whose address the slot holds under tag kHeap. Every path that drops or overwrites a slot
 * calls release first, which frees any block. view turns either form into a string_view into the
 * slot or block, so it lasts only until that slot changes or the vector reallocates.
 */
#include "grid/TextColumn.h"

#include <cstring>
#include <new>
#include <utility>

namespace vostrel::grid {

// A heap block holds the text's length (a std::size_t) followed by its bytes.

namespace {

char* blockOf(const char* bytes) {
    char* block = nullptr;
    // memcpy reads the address without relying on the char array's type or alignment.
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

std::size_t blockLength(const char* block) {
    std::size_t length = 0;
    std::memcpy(&length, block, sizeof length);
    return length;
}

} // namespace

TextColumn::~TextColumn() {
    clear();
}

TextColumn::TextColumn(TextColumn&& other) noexcept : slots_(std::move(other.slots_)) {
    // An emptied source frees no blocks in its destructor, since they now belong to this column.
    other.slots_.clear();
}

TextColumn& TextColumn::operator=(TextColumn&& other) noexcept {
    // Without this check, clear would free the blocks and then move in an empty vector.
    if (this != &other) {
        clear();
        slots_ = std::move(other.slots_);
        other.slots_.clear();
    }
    return *this;
}

void TextColumn::release(Slot& slot) {
    if (slot.tag == kHeap)
        ::operator delete(blockOf(slot.bytes));
    // Tag 0 reads as empty inline text, so a second release frees nothing.
    slot.tag = 0;
}

std::string_view TextColumn::view(const Slot& slot) {
    if (slot.tag != kHeap)
        return {slot.bytes, slot.tag};
    const char* block = blockOf(slot.bytes);
    return {block + sizeof(std::size_t), blockLength(block)};
}

std::string_view TextColumn::text(std::size_t row) const {
    return row < slots_.size() ? view(slots_[row]) : std::string_view{};
}

void TextColumn::texts(std::size_t first, std::span<std::string_view> out) const {
    std::size_t i = 0;
    for (; i < out.size() && first + i < slots_.size(); ++i)
        out[i] = view(slots_[first + i]);
    for (; i < out.size(); ++i)
        out[i] = {};
}

bool TextColumn::set(std::size_t row, std::string_view text) {
    // Writing past the end pads with empty slots, e.g. size 3 and set(5, "x") gives size 6. Empty
    // text past the end already reads empty, so the column does not grow.
    if (row >= slots_.size()) {
        if (text.empty())
            return false;
        slots_.resize(row + 1, Slot{{}, 0});
    }
    Slot& slot = slots_[row];
    if (view(slot) == text)
        return false;
    // A 15-byte text stays inline with tag 15; a 16-byte one needs a block of sizeof(size_t) + 16
    // bytes.
    if (text.size() <= kInline) {
        release(slot);
        std::memcpy(slot.bytes, text.data(), text.size());
        slot.tag = static_cast<std::uint8_t>(text.size());
        return true;
    }
    // Allocate before releasing, so a failed allocation leaves the old text.
    const std::size_t length = text.size();
    char* block = static_cast<char*>(::operator new(sizeof length + length));
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + sizeof length, text.data(), length);
    release(slot);
    std::memcpy(slot.bytes, &block, sizeof block);
    slot.tag = kHeap;
    return true;
}

void TextColumn::erase(std::size_t row) {
    if (row >= slots_.size())
        return;
    release(slots_[row]);
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(row));
}

void TextColumn::insert(std::size_t row, std::string_view text) {
    if (row > slots_.size()) {
        if (text.empty())
            return; // every cell from `row` on reads empty already
        slots_.resize(row, Slot{{}, 0});
    }
    // Pads to `row` first, so set never has to grow the vector here.
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(row), Slot{{}, 0});
    set(row, text);
}

TextColumn TextColumn::copy() const {
    TextColumn result;
    result.slots_.reserve(slots_.size());
    for (const Slot& slot : slots_) {
        result.slots_.push_back(Slot{{}, 0});
        // Heap slots go through set so the copy owns its own block rather than sharing an address
        // that both columns would free.
        if (slot.tag != kHeap)
            result.slots_.back() = slot;
        else
            result.set(result.slots_.size() - 1, view(slot));
    }
    return result;
}

void TextColumn::truncate(std::size_t rows) {
    if (rows >= slots_.size())
        return;
    for (std::size_t r = rows; r < slots_.size(); ++r)
        release(slots_[r]);
    slots_.resize(rows);
}

void TextColumn::clear() {
    for (Slot& slot : slots_)
        release(slot);
    slots_.clear();
    // Also returns the slot storage, which bytesUsed counts by capacity.
    slots_.shrink_to_fit();
}

bool TextColumn::hasText() const {
    for (const Slot& slot : slots_)
        if (slot.tag != 0)
            return true;
    return false;
}

std::size_t TextColumn::bytesUsed() const {
    std::size_t bytes = slots_.capacity() * sizeof(Slot);
    for (const Slot& slot : slots_)
        if (slot.tag == kHeap)
            bytes += sizeof(std::size_t) + blockLength(blockOf(slot.bytes));
    return bytes;
}

} // namespace vostrel::grid
