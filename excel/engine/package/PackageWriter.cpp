/*
 * Writes a zip archive front to back into an OutputFile. Each entry's local header goes out when
 * the entry starts. Stored data follows the header at once, while deflated data follows as write()
 * delivers it and ends with a data descriptor. Every entry is kept in entries_ with its CRC, sizes
 * and header offset, and finish() replays them as the central directory and the end records. Per
 * entry the calls run addStored, or beginDeflated then write and endEntry; finish comes once at
 * the end, and one z_stream serves every deflated entry.
 */
#include "excel/engine/package/PackageWriter.h"

#include "excel/engine/EngineError.h"

#include <new>

namespace vostrel::engine::package {

namespace {

// The zip format's record signatures, each written little-endian as its record's first four bytes.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
// A 32-bit field holding this value tells readers that the real value is in the zip64 extra field
// or the zip64 end record.
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
// General-purpose flag bit 3: the local header's CRC and sizes are zero, and the real values come
// in a data descriptor after the data.
constexpr std::uint16_t kDescriptorFollows = 0x0008;
// Version needed to extract; kVersionZip64 is used only where zip64 fields appear.
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// 1980-01-01 00:00 in MS-DOS form: the package records no time of its own.
constexpr std::uint16_t kDosDate = (1 << 5) | 1;

// Zip fields are little-endian, low byte first: put16(0x0102) appends 0x02 and then 0x01.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Clamps to the marker. A 5 GiB size gives 0xFFFFFFFF here, and its real value then goes into the
// zip64 extra field.
std::uint32_t low32(std::uint64_t v) {
    return v >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(v);
}

} // namespace

// out_ is deflate's output buffer, drained to the file each time deflate() fills it.
PackageWriter::PackageWriter(save::OutputFile& file) : file_(file), out_(256 * 1024) {}

// Only a stream that deflateInit2 accepted holds zlib memory to free.
PackageWriter::~PackageWriter() {
    if (streamReady_)
        deflateEnd(&stream_);
}

// A deflated entry's CRC and sizes are still unknown when its header is written, so zeros go in
// and the flag points readers to the descriptor. A stored entry already has all three. Method 8 is
// deflate and 0 is stored.
void PackageWriter::localHeader(const Entry& entry) {
    std::string header;
    put32(header, kLocalHeader);
    put16(header, kVersion);
    put16(header, entry.deflated ? kDescriptorFollows : 0);
    put16(header, entry.deflated ? 8 : 0);
    put16(header, 0);
    put16(header, kDosDate);
    put32(header, entry.deflated ? 0 : entry.crc);
    put32(header, entry.deflated ? 0 : static_cast<std::uint32_t>(entry.compressed));
    put32(header, entry.deflated ? 0 : static_cast<std::uint32_t>(entry.size));
    put16(header, static_cast<std::uint16_t>(entry.name.size()));
    put16(header, 0);
    header += entry.name;
    file_.write(header);
}

// The whole data is at hand, so its CRC and size go into the local header and no descriptor
// follows. The offset is taken before the header is written so that the central directory can
// point at it.
void PackageWriter::addStored(std::string_view name, std::string_view data) {
    Entry entry;
    entry.name = name;
    entry.offset = file_.offset();
    entry.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    entry.compressed = entry.size = data.size();
    localHeader(entry);
    file_.write(data);
    entries_.push_back(std::move(entry));
}

void PackageWriter::beginDeflated(std::string_view name) {
    // The stream is set up for the first deflated entry and only reset for later ones, which keeps
    // its allocations. Window bits of -15 give raw deflate with no zlib header or trailer, the
    // form a zip entry holds.
    if (!streamReady_) {
        // The fastest level: a workbook's XML is repetitive enough that it
        // still shrinks several times, at a fraction of the default's time.
        if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        streamReady_ = true;
    } else {
        deflateReset(&stream_);
    }
    Entry entry;
    entry.name = name;
    entry.offset = file_.offset();
    entry.deflated = true;
    localHeader(entry);
    entries_.push_back(std::move(entry));
    inEntry_ = true;
}

// Drains deflate's output in out_-sized rounds. With Z_NO_FLUSH it goes on while a round fills
// out_, since more may be pending, and stops once a round leaves room, meaning all input was
// taken. With Z_FINISH it loops until Z_STREAM_END.
void PackageWriter::deflate(int flush) {
    Entry& entry = entries_.back();
    do {
        stream_.next_out = out_.data();
        stream_.avail_out = static_cast<uInt>(out_.size());
        const int result = ::deflate(&stream_, flush);
        if (result == Z_STREAM_ERROR)
            throw std::bad_alloc();
        const std::size_t produced = out_.size() - stream_.avail_out;
        file_.write({reinterpret_cast<const char*>(out_.data()), produced});
        entry.compressed += produced;
        if (flush == Z_FINISH && result == Z_STREAM_END)
            return;
    } while (stream_.avail_out == 0 || flush == Z_FINISH);
}

// CRC and uncompressed size are computed over the raw bytes, while the compressed size counts what
// deflate() writes. Both act on the last entry, so write() belongs between beginDeflated and
// endEntry.
void PackageWriter::write(std::string_view data) {
    Entry& entry = entries_.back();
    // zlib counts in uInt: large pieces go in slices.
    while (!data.empty()) {
        // For example, a 3 GiB piece goes in as three 1 GiB slices, each of which fits avail_in.
        const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
        entry.crc = static_cast<std::uint32_t>(
            crc32(entry.crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n)));
        entry.size += n;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream_.avail_in = static_cast<uInt>(n);
        deflate(Z_NO_FLUSH);
        data.remove_prefix(n);
    }
}

// With no new input, Z_FINISH flushes whatever deflate still holds and ends the raw stream.
void PackageWriter::endEntry() {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    deflate(Z_FINISH);
    inEntry_ = false;
    const Entry& entry = entries_.back();
    std::string descriptor;
    put32(descriptor, kDataDescriptor);
    put32(descriptor, entry.crc);
    // When either size reaches the 32-bit marker, both are written as 8 bytes, the zip64 form of
    // the descriptor.
    if (entry.compressed >= kMax32 || entry.size >= kMax32) {
        put64(descriptor, entry.compressed);
        put64(descriptor, entry.size);
    } else {
        put32(descriptor, static_cast<std::uint32_t>(entry.compressed));
        put32(descriptor, static_cast<std::uint32_t>(entry.size));
    }
    file_.write(descriptor);
}

// Writes one central header per entry, in the order the entries were written, followed by the end
// records.
void PackageWriter::finish() {
    const std::uint64_t directoryStart = file_.offset();
    for (const Entry& entry : entries_) {
        std::string extra;
        // The zip64 extra field holds only the values whose 32-bit field carries the marker, in
        // this order: size, compressed size, offset.
        if (entry.size >= kMax32)
            put64(extra, entry.size);
        if (entry.compressed >= kMax32)
            put64(extra, entry.compressed);
        if (entry.offset >= kMax32)
            put64(extra, entry.offset);
        if (!extra.empty()) {
            std::string field;
            // Header id 1 marks the zip64 extended-information field; its data length follows.
            put16(field, 0x0001);
            put16(field, static_cast<std::uint16_t>(extra.size()));
            extra = field + extra;
        }
        std::string header;
        put32(header, kCentralHeader);
        put16(header, (3 << 8) | kVersionZip64); // made on Unix
        put16(header, extra.empty() ? kVersion : kVersionZip64);
        put16(header, entry.deflated ? kDescriptorFollows : 0);
        put16(header, entry.deflated ? 8 : 0);
        put16(header, 0);
        put16(header, kDosDate);
        put32(header, entry.crc);
        put32(header, low32(entry.compressed));
        put32(header, low32(entry.size));
        put16(header, static_cast<std::uint16_t>(entry.name.size()));
        put16(header, static_cast<std::uint16_t>(extra.size()));
        put16(header, 0);              // comment
        put16(header, 0);              // disk
        put16(header, 0);              // internal attributes
        put32(header, 0100644u << 16); // a regular file, rw-r--r--
        put32(header, low32(entry.offset));
        header += entry.name;
        header += extra;
        file_.write(header);
    }
    const std::uint64_t directoryEnd = file_.offset();
    const std::uint64_t directorySize = directoryEnd - directoryStart;
    std::string end;
    // The zip64 end record and its locator are written only when the directory's start or size no
    // longer fits in 32 bits. The classic end record follows in either case.
    if (directoryStart >= kMax32 || directorySize >= kMax32) {
        put32(end, kZip64End);
        // 44 is the record's length after its signature and this length field.
        put64(end, 44);
        put16(end, kVersionZip64);
        put16(end, kVersionZip64);
        put32(end, 0);
        put32(end, 0);
        put64(end, entries_.size());
        put64(end, entries_.size());
        put64(end, directorySize);
        put64(end, directoryStart);
        // The locator gives the zip64 end record's offset, which equals directoryEnd because the
        // record is written right after the directory, and a total of one disk.
        put32(end, kZip64Locator);
        put32(end, 0);
        put64(end, directoryEnd);
        put32(end, 1);
    }
    // The classic end record: disk numbers 0, the entry counts, the clamped directory size and
    // start, and an empty comment.
    put32(end, kEnd);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put32(end, low32(directorySize));
    put32(end, low32(directoryStart));
    put16(end, 0);
    file_.write(end);
}

} // namespace vostrel::engine::package
