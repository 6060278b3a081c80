/*
 * Reads a compound-file container held in memory and copies its workbook stream out, checking the
 * container's structure along the way. readWorkbookStream drives a Container through a fixed
 * order: header, allocation table, directory, root children, then mini stream and stream, and each
 * step relies on the fields the earlier ones filled. Every sector walked through the allocation
 * table, and every FAT and DIFAT sector, is claimed in a per-sector owner table, so a sector
 * reached twice is rejected. Damage throws EngineError Corrupt through corrupt(), an encryption
 * entry under the root throws Encrypted, and a missing Workbook or Book stream throws
 * NotSpreadsheet.
 */
#include "excel/engine/xls/XlsCompoundFile.h"

#include "excel/engine/Ascii.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/LittleEndian.h"
#include "excel/engine/ReadProgress.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace vostrel::engine::xls {

namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// kEndOfChain ends a sector chain, kNoStream marks an absent left, right or child link, streams
// below kMiniStreamCutoff bytes live in the mini stream, and each directory entry takes kEntrySize
// bytes.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::size_t kEntrySize = 128;

// Who a sector belongs to; a sector claimed by two chains (or twice by one) is damage.
enum Owner : std::uint8_t {
    // Free is 0, so owners_.assign(..., Free) starts every sector unclaimed.
    Free = 0,
    FatSector,
    DifatSector,
    DirectorySector,
    MiniFatSector,
    MiniStreamSector,
    WorkbookSector,
};

// Always throws, prefixing `reason` with a fixed text; `name` only places the error.
[[noreturn]] void corrupt(const std::string& name, std::string_view reason) {
    throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(name),
                      "复合文件结构" + std::string(reason));
}

// Reads little-endian at `at` without a bounds check; callers keep at + 2 inside `b` (at + 4 for
// u32).
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return u16At(b.data() + at);
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return u32At(b.data() + at);
}

struct DirectoryEntry {
    std::u16string name;
    std::uint8_t type = 0; // 1 storage, 2 stream, 5 root
    // Links default to kNoStream, so an entry whose fields are never read acts as a leaf.
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    std::uint32_t start = kEndOfChain;
    // 64 bits because 4096-byte-sector files carry a high size word.
    std::uint64_t size = 0;
};

// Case-insensitive ASCII comparison: u"WORKBOOK" matches "Workbook", while any code unit above
// 0x7F fails, so non-ASCII names never match.
bool sameAsciiName(const std::u16string& a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] > 0x7F || asciiLower(static_cast<char>(a[i])) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// The container's allocation structures, checked while they are read.
class Container {
public:
    Container(std::span<const std::uint8_t> content, const std::string& name)
        : content_(content), name_(name) {}

    // Must run first: it sets sectorSize_ (shift 9 gives 512, shift 12 gives 4096) and the counts
    // every later step uses.
    void readHeader() {
        if (content_.size() < 512)
            corrupt(name_, "不完整：文件头被截断");
        if (u16(content_, 28) != 0xFFFE)
            corrupt(name_, "无效：字节序标记错误");
        const unsigned shift = u16(content_, 30);
        if (shift != 9 && shift != 12)
            corrupt(name_, "无效：扇区大小错误");
        if (u16(content_, 32) != 6)
            corrupt(name_, "无效：小扇区大小错误");
        sectorSize_ = std::size_t{1} << shift;
        if (content_.size() < sectorSize_)
            corrupt(name_, "不完整：文件头被截断");
        // The header fills sector slot 0, and the rest is rounded up: with 512-byte sectors, a
        // 1,600-byte file gives (1088 + 511) / 512 = 3 sectors, the last one partial.
        sectorCount_ = (content_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;
        owners_.assign(sectorCount_, Free);
        fatSectorCount_ = u32(content_, 44);
        directoryStart_ = u32(content_, 48);
        miniFatStart_ = u32(content_, 60);
        miniFatSectorCount_ = u32(content_, 64);
        difatStart_ = u32(content_, 68);
        difatSectorCount_ = u32(content_, 72);
        // Counts above the file's sector count are rejected before they size any reservation.
        if (fatSectorCount_ > sectorCount_ || difatSectorCount_ > sectorCount_ ||
            miniFatSectorCount_ > sectorCount_)
            corrupt(name_, "无效：分配表的扇区数超出文件大小");
    }

    void readAllocationTable() {
        std::vector<std::uint32_t> fatSectors;
        fatSectors.reserve(fatSectorCount_);
        // The header lists up to 109 FAT sector numbers from offset 76; the DIFAT chain supplies
        // the rest.
        for (std::size_t i = 0; i < 109 && fatSectors.size() < fatSectorCount_; ++i)
            fatSectors.push_back(u32(content_, 76 + 4 * i));
        std::uint32_t difat = difatStart_;
        // A DIFAT sector holds sectorSize/4 - 1 numbers, and its last slot links to the next DIFAT
        // sector: 127 numbers and a link at 512 bytes.
        const std::size_t perDifat = sectorSize_ / 4 - 1;
        for (std::uint32_t k = 0; k < difatSectorCount_ && fatSectors.size() < fatSectorCount_;
             ++k) {
            // claim() throws on a DIFAT loop before the bounded loop could re-read the same
            // sector.
            claim(difat, DifatSector, "主分配表");
            const auto sector = sectorBytes(difat);
            for (std::size_t i = 0; i < perDifat && fatSectors.size() < fatSectorCount_; ++i)
                fatSectors.push_back(u32(sector, 4 * i));
            difat = u32(sector, 4 * perDifat);
        }
        if (fatSectors.size() < fatSectorCount_)
            corrupt(name_, "不完整：分配表缺少扇区");
        // Each FAT sector adds sectorSize/4 entries, so fat_ may describe more sectors than the
        // file has; walk() bounds this.
        fat_.reserve(fatSectors.size() * (sectorSize_ / 4));
        for (std::uint32_t s : fatSectors) {
            claim(s, FatSector, "分配表");
            const auto sector = sectorBytes(s);
            for (std::size_t i = 0; i < sectorSize_ / 4; ++i)
                fat_.push_back(u32(sector, 4 * i));
        }
    }

    // Follows a chain through the allocation table to its end, claiming every
    // sector for `owner`; the chain must hold at least `needed` sectors.
    std::vector<std::uint32_t> walk(std::uint32_t start, Owner owner, std::uint64_t needed,
                                    std::string_view what) {
        std::vector<std::uint32_t> chain;
        // A value at or past `limit` ends the loop, and claim() throws on any revisit, so the walk
        // always terminates.
        const std::uint64_t limit = std::min<std::uint64_t>(sectorCount_, fat_.size());
        std::uint32_t s = start;
        while (s < limit) {
            claim(s, owner, what);
            chain.push_back(s);
            s = fat_[s];
        }
        // A chain may end on another special value once it is long enough; a
        // sector number beyond the file is damage wherever it appears.
        if (s != kEndOfChain && s < 0xFFFFFFFA)
            corrupt(name_, std::string("损坏：") + std::string(what) + "的扇区链指向文件之外");
        // `needed` is the declared size in sectors, rounded up; 0 accepts an empty chain.
        if (chain.size() < needed)
            corrupt(name_, std::string("损坏：") + std::string(what) + "的扇区链比声明的大小短");
        return chain;
    }

    std::vector<DirectoryEntry> readDirectory() {
        const auto chain = walk(directoryStart_, DirectorySector, 1, "目录");
        std::vector<DirectoryEntry> entries;
        // Each sector holds sectorSize/128 entries: 4 at 512 bytes, 32 at 4096.
        entries.reserve(chain.size() * (sectorSize_ / kEntrySize));
        for (std::uint32_t s : chain) {
            const auto sector = sectorBytes(s);
            for (std::size_t at = 0; at + kEntrySize <= sector.size(); at += kEntrySize) {
                const auto raw = sector.subspan(at, kEntrySize);
                DirectoryEntry e;
                const std::size_t nameBytes = u16(raw, 64);
                e.type = raw[66];
                if (nameBytes >= 2 && nameBytes <= 64) {
                    // nameBytes counts the terminator, which is dropped: 18 gives 8 code units (i
                    // = 0..14), and 64 gives 31. Lengths outside 2..64 leave the name empty.
                    for (std::size_t i = 0; i + 2 < nameBytes + 1 && i + 1 < nameBytes - 1; i += 2)
                        e.name.push_back(static_cast<char16_t>(u16(raw, i)));
                }
                e.left = u32(raw, 68);
                e.right = u32(raw, 72);
                e.child = u32(raw, 76);
                e.start = u32(raw, 116);
                e.size = u32(raw, 120);
                // The high size word is used only with 4096-byte sectors; at 512 it is ignored.
                if (sectorSize_ == 4096)
                    e.size |= std::uint64_t{u32(raw, 124)} << 32;
                entries.push_back(std::move(e));
            }
        }
        // Entry 0 must be the root (type 5); later steps index entries[0] on this basis.
        if (entries.empty() || entries[0].type != 5)
            corrupt(name_, "损坏：缺少根目录");
        return entries;
    }

    // The streams and storages directly under the root, found by walking the
    // sibling tree with loop detection.
    std::vector<std::uint32_t> rootChildren(const std::vector<DirectoryEntry>& entries) {
        // Depth-first through left and right only, never into a child's own child, so only direct
        // members of the root are returned.
        std::vector<std::uint32_t> children;
        std::vector<bool> seen(entries.size(), false);
        std::vector<std::uint32_t> pending;
        if (entries[0].child != kNoStream)
            pending.push_back(entries[0].child);
        while (!pending.empty()) {
            const std::uint32_t id = pending.back();
            pending.pop_back();
            if (id >= entries.size())
                corrupt(name_, "损坏：目录项编号超出范围");
            // Reaching the root's own id 0 is also treated as a loop.
            if (seen[id] || id == 0)
                corrupt(name_, "损坏：目录树成环");
            seen[id] = true;
            children.push_back(id);
            if (entries[id].left != kNoStream)
                pending.push_back(entries[id].left);
            if (entries[id].right != kNoStream)
                pending.push_back(entries[id].right);
        }
        return children;
    }

    // The mini stream container (held by the root entry) and the mini allocation table.
    void readMiniStream(const DirectoryEntry& root) {
        // The root's size is the mini stream's size, bounded by the file size before the chain is
        // walked for ceil(size/sectorSize) sectors.
        miniStreamSize_ = root.size;
        if (miniStreamSize_ > content_.size())
            corrupt(name_, "损坏：小数据流的大小超出文件");
        if (miniStreamSize_ > 0 || root.start != kEndOfChain)
            miniStreamChain_ = walk(root.start, MiniStreamSector,
                                    (miniStreamSize_ + sectorSize_ - 1) / sectorSize_, "小数据流");
        if (miniFatSectorCount_ > 0 || miniFatStart_ != kEndOfChain) {
            // The mini FAT's length is not checked against miniFatSectorCount_; walk() requires no
            // minimum here.
            for (std::uint32_t s : walk(miniFatStart_, MiniFatSector, 0, "小分配表")) {
                const auto sector = sectorBytes(s);
                for (std::size_t i = 0; i < sectorSize_ / 4; ++i)
                    miniFat_.push_back(u32(sector, 4 * i));
            }
        }
    }

    // Copies a stream out along its checked chain (in the mini stream when
    // small): the chain must be in range, free of loops and long enough for
    // the size the directory declares.
    std::vector<std::uint8_t> readStream(const DirectoryEntry& e, std::string_view what) {
        // Bounding the declared size by the file size keeps the allocation below it in check.
        if (e.size > content_.size())
            corrupt(name_, std::string("损坏：") + std::string(what) + "的大小超出文件");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(e.size));
        if (e.size >= kMiniStreamCutoff) {
            const auto chain =
                walk(e.start, WorkbookSector, (e.size + sectorSize_ - 1) / sectorSize_, what);
            // Progress is reported every 2048 sectors: 1 MiB with 512-byte sectors, 8 MiB with
            // 4096.
            for (std::size_t i = 0, done = 0; done < bytes.size(); ++i) {
                // A stream of hundreds of megabytes takes a while to gather:
                // its bytes are progress too, reported a megabyte or so at a time.
                if (i % 2048 == 0)
                    reportReading(done, bytes.size());
                // The last sector supplies only the remaining bytes, so a file cut right after the
                // data still reads.
                const std::size_t take = std::min(sectorSize_, bytes.size() - done);
                const auto sector = sectorPrefix(chain[i], take);
                std::copy_n(sector.begin(), take,
                            bytes.begin() + static_cast<std::ptrdiff_t>(done));
                done += take;
            }
            return bytes;
        }
        // Mini sectors are 64 bytes; numbers at or past `limit` end the chain.
        const std::uint64_t miniSectors = miniStreamSize_ / 64;
        const std::uint64_t limit = std::min<std::uint64_t>(miniSectors, miniFat_.size());
        // Mini sectors are not in owners_, so this vector detects loops within this one chain.
        std::vector<bool> used(static_cast<std::size_t>(limit), false);
        std::vector<std::uint32_t> chain;
        std::uint32_t s = e.start;
        while (s < limit) {
            if (used[s])
                corrupt(name_, std::string("损坏：") + std::string(what) + "的扇区链成环");
            used[s] = true;
            chain.push_back(s);
            s = miniFat_[s];
        }
        if (s != kEndOfChain && s < 0xFFFFFFFA)
            corrupt(name_, std::string("损坏：") + std::string(what) + "的扇区链指向文件之外");
        if (chain.size() < (e.size + 63) / 64)
            corrupt(name_, std::string("损坏：") + std::string(what) + "的扇区链比声明的大小短");
        // A mini sector lies inside one sector of the mini stream's own chain.
        const std::size_t perSector = sectorSize_ / 64;
        for (std::size_t i = 0, done = 0; done < bytes.size(); ++i) {
            const std::size_t take = std::min<std::size_t>(64, bytes.size() - done);
            // With 512-byte sectors, perSector is 8, so mini sector 19 lies in mini-stream sector
            // 2 at offset 3 * 64 = 192.
            const std::size_t container = chain[i] / perSector;
            if (container >= miniStreamChain_.size())
                corrupt(name_, std::string("损坏：") + std::string(what) + "的扇区链指向文件之外");
            const std::size_t offset = (chain[i] % perSector) * 64;
            const auto sector = sectorPrefix(miniStreamChain_[container], offset + take);
            std::copy_n(sector.begin() + static_cast<std::ptrdiff_t>(offset), take,
                        bytes.begin() + static_cast<std::ptrdiff_t>(done));
            done += take;
        }
        return bytes;
    }

private:
    // Revisiting a sector under the same owner is reported as a loop; under a different owner, as
    // overlap.
    void claim(std::uint32_t s, Owner owner, std::string_view what) {
        if (s >= sectorCount_)
            corrupt(name_, std::string("损坏：") + std::string(what) + "的扇区编号超出文件");
        if (owners_[s] != Free) {
            corrupt(name_, std::string("损坏：") + std::string(what) +
                               (owners_[s] == owner ? "的扇区链成环" : "的扇区链与其他数据重叠"));
        }
        owners_[s] = owner;
    }

    // A whole sector; the last sector of a truncated file is cut short.
    std::span<const std::uint8_t> sectorBytes(std::uint32_t s) const {
        // Sector s begins after the header, at (s + 1) * sectorSize, so at 512 bytes sector 0
        // starts at 512; the whole sector must be present.
        const std::size_t at = (std::size_t{s} + 1) * sectorSize_;
        if (at + sectorSize_ > content_.size())
            corrupt(name_, "不完整：文件被截断");
        return content_.subspan(at, sectorSize_);
    }

    // The first `size` bytes of a sector: the file's last sector may stop
    // where the data it holds ends.
    std::span<const std::uint8_t> sectorPrefix(std::uint32_t s, std::size_t size) const {
        // Same offset as sectorBytes, but only `size` bytes must exist.
        const std::size_t at = (std::size_t{s} + 1) * sectorSize_;
        if (at + size > content_.size())
            corrupt(name_, "不完整：文件被截断");
        return content_.subspan(at, size);
    }

    std::span<const std::uint8_t> content_;
    // A reference: the caller's string must outlive the Container.
    const std::string& name_;
    std::size_t sectorSize_ = 512;
    std::size_t sectorCount_ = 0;
    // One Owner value per sector, filled only by claim().
    std::vector<std::uint8_t> owners_;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::vector<std::uint32_t> miniStreamChain_;
    std::uint64_t miniStreamSize_ = 0;
    std::uint32_t fatSectorCount_ = 0, directoryStart_ = 0, miniFatStart_ = 0,
                  miniFatSectorCount_ = 0, difatStart_ = 0, difatSectorCount_ = 0;
};

} // namespace

// Checks only the eight signature bytes, not the rest of the header.
bool isCompoundFile(std::span<const std::uint8_t> content) {
    return content.size() >= sizeof kSignature &&
           std::memcmp(content.data(), kSignature, sizeof kSignature) == 0;
}

WorkbookStream readWorkbookStream(std::span<const std::uint8_t> content, const std::string& name) {
    Container container(content, name);
    container.readHeader();
    container.readAllocationTable();
    const auto entries = container.readDirectory();
    const auto children = container.rootChildren(entries);

    std::optional<std::uint32_t> workbook, book;
    for (std::uint32_t id : children) {
        const DirectoryEntry& e = entries[id];
        // Checked before the type test, so an entry of any type with these names makes the file
        // count as encrypted.
        if (sameAsciiName(e.name, "EncryptedPackage") || sameAsciiName(e.name, "EncryptionInfo"))
            throw EngineError(EngineErrc::Encrypted, ErrorPlace::ofFile(name));
        if (e.type != 2)
            continue;
        // When both streams exist, Workbook wins.
        if (sameAsciiName(e.name, "Workbook"))
            workbook = id;
        else if (sameAsciiName(e.name, "Book"))
            book = id;
    }
    if (!workbook && !book)
        throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(name),
                          "其中没有工作簿数据");

    const DirectoryEntry& chosen = entries[workbook ? *workbook : *book];
    // The mini stream is read only after a stream is chosen, so the encryption and missing-stream
    // errors take precedence over mini-stream damage.
    container.readMiniStream(entries[0]);
    WorkbookStream result;
    // True only when Workbook is absent and Book was used.
    result.bookStream = !workbook;
    result.bytes = container.readStream(chosen, "工作簿数据流");
    return result;
}

} // namespace vostrel::engine::xls
