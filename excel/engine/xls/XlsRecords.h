#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vostrel::engine::xls {

/// Damage found in a BIFF stream; the reader adds the file, sheet and cell.
class BiffDamage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint16_t kContinue = 0x003C;

/// One record: its id and body, a view into the stream.
struct Record {
    std::uint16_t id = 0;
    std::span<const std::uint8_t> data;
    std::size_t offset = 0; // of the record header in the stream
};

/// Bounds-checked little-endian reads from one record body.
class Body {
public:
    explicit Body(std::span<const std::uint8_t> data) : data_(data) {}
    std::size_t size() const { return data_.size(); }
    void need(std::size_t bytes) const {
        if (data_.size() < bytes)
            throw BiffDamage("记录被截断");
    }
    std::uint8_t u8(std::size_t at) const {
        need(at + 1);
        return data_[at];
    }
    std::uint16_t u16(std::size_t at) const {
        need(at + 2);
        return static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8));
    }
    std::uint32_t u32(std::size_t at) const {
        need(at + 4);
        return static_cast<std::uint32_t>(data_[at]) |
               (static_cast<std::uint32_t>(data_[at + 1]) << 8) |
               (static_cast<std::uint32_t>(data_[at + 2]) << 16) |
               (static_cast<std::uint32_t>(data_[at + 3]) << 24);
    }
    double f64(std::size_t at) const {
        need(at + 8);
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | data_[at + static_cast<std::size_t>(i)];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::span<const std::uint8_t> bytes(std::size_t at, std::size_t count) const {
        if (at > data_.size() || data_.size() - at < count)
            throw BiffDamage("记录被截断");
        return data_.subspan(at, count);
    }

private:
    std::span<const std::uint8_t> data_;
};

/// Walks the records of a BIFF stream. A record whose header or body runs past
/// the end of the stream is damage.
class RecordStream {
public:
    explicit RecordStream(std::span<const std::uint8_t> stream) : stream_(stream) {}

    bool atEnd() const { return position_ >= stream_.size(); }
    std::size_t position() const { return position_; }
    void seek(std::size_t offset) { position_ = offset; }

    /// The next record; false at the end of the stream.
    bool next(Record& record) {
        if (position_ >= stream_.size())
            return false;
        if (stream_.size() - position_ < 4)
            throw BiffDamage("记录头被截断");
        const std::size_t length = stream_[position_ + 2] | (stream_[position_ + 3] << 8);
        if (stream_.size() - position_ - 4 < length)
            throw BiffDamage("记录被截断");
        record.id = static_cast<std::uint16_t>(stream_[position_] | (stream_[position_ + 1] << 8));
        record.offset = position_;
        record.data = stream_.subspan(position_ + 4, length);
        position_ += 4 + length;
        return true;
    }

    /// Collects `first` and the CONTINUE records that follow it into `segments`,
    /// moving past them.
    void gather(const Record& first, std::vector<std::span<const std::uint8_t>>& segments) {
        segments.clear();
        segments.push_back(first.data);
        Record next;
        while (peekId() == kContinue && this->next(next))
            segments.push_back(next.data);
    }

private:
    int peekId() const {
        if (stream_.size() - position_ < 4 || position_ >= stream_.size())
            return -1;
        return stream_[position_] | (stream_[position_ + 1] << 8);
    }

    std::span<const std::uint8_t> stream_;
    std::size_t position_ = 0;
};

/// Reads a record and its CONTINUE records as one, as BIFF8 strings need: a
/// string's characters may be split at a segment boundary, and each new
/// segment then starts with a flag byte saying whether they are 8-bit or UTF-16.
class SegmentReader {
public:
    explicit SegmentReader(const std::vector<std::span<const std::uint8_t>>& segments)
        : segments_(segments) {}

    bool atEnd() {
        settle();
        return segment_ >= segments_.size();
    }
    std::uint8_t u8() {
        settle();
        if (segment_ >= segments_.size())
            throw BiffDamage("记录被截断");
        return segments_[segment_][offset_++];
    }
    std::uint16_t u16() {
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::uint32_t u32() {
        const std::uint32_t lo = u16();
        return lo | (static_cast<std::uint32_t>(u16()) << 16);
    }
    /// Skips bytes with no flag bytes at boundaries (rich-text runs, phonetic data).
    void skip(std::uint64_t count) {
        while (count > 0) {
            settle();
            if (segment_ >= segments_.size())
                throw BiffDamage("记录被截断");
            const std::size_t step =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, available()));
            offset_ += step;
            count -= step;
        }
    }
    /// Plain bytes (code-page strings of BIFF5), continuing across segments.
    void bytes(std::size_t count, std::string& out) {
        while (count > 0) {
            settle();
            if (segment_ >= segments_.size())
                throw BiffDamage("字符串被截断");
            const std::size_t step = std::min(count, available());
            out.append(reinterpret_cast<const char*>(segments_[segment_].data() + offset_), step);
            offset_ += step;
            count -= step;
        }
    }
    /// `count` characters, 8-bit (`wide` false) or UTF-16, as code units.
    void chars(std::size_t count, bool wide, std::u16string& out) {
        while (count > 0) {
            if (available() == 0) {
                // The characters continue in the next segment, after a new flag byte.
                ++segment_;
                offset_ = 0;
                if (segment_ >= segments_.size() || segments_[segment_].empty())
                    throw BiffDamage("字符串被截断");
                wide = (segments_[segment_][offset_++] & 1) != 0;
                continue;
            }
            const std::size_t unit = wide ? 2 : 1;
            const std::size_t step = std::min(count, available() / unit);
            if (step == 0)
                throw BiffDamage("字符串在字符中间被截断");
            const std::uint8_t* p = segments_[segment_].data() + offset_;
            if (wide) {
                for (std::size_t i = 0; i < step; ++i)
                    out.push_back(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
            } else {
                for (std::size_t i = 0; i < step; ++i)
                    out.push_back(p[i]);
            }
            offset_ += step * unit;
            count -= step;
        }
    }

private:
    std::size_t currentSize() const {
        return segment_ < segments_.size() ? segments_[segment_].size() : 0;
    }
    std::size_t available() const { return currentSize() - offset_; }
    // Moves past exhausted segments.
    void settle() {
        while (segment_ < segments_.size() && offset_ >= segments_[segment_].size()) {
            ++segment_;
            offset_ = 0;
        }
    }

    const std::vector<std::span<const std::uint8_t>>& segments_;
    std::size_t segment_ = 0;
    std::size_t offset_ = 0;
};

} // namespace vostrel::engine::xls
