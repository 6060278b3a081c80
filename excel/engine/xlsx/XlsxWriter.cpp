// The .xlsx writer: libxlsxwriter in constant-memory mode, rows in ascending
// order as that mode requires, every text cell with the built-in text format 49.
//
// libxlsxwriter ignores failed writes to its temporary files (the rows of a
// sheet, then each part before it is zipped) and, when workbook_close fails,
// leaves them open. So the writer looks at the row files itself, reads the
// finished package back to see that every part is whole, and after a failure
// lets go of the files libxlsxwriter left open.

#include "excel/engine/CellAddress.h"
#include "excel/engine/EngineError.h"
#include "excel/engine/ExpatSupport.h"
#include "excel/engine/Holders.h"
#include "excel/engine/LittleEndian.h"
#include "excel/engine/SaveSupport.h"
#include "excel/engine/SpreadsheetDates.h"
#include "excel/engine/xlsx/XlsxEscapes.h"
#include "excel/engine/xlsx/XlsxFormat.h"

#include <expat.h>
#include <xlsxwriter.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdio_ext.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vostrel::engine {

namespace {

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

[[noreturn]] void throwLxwError(lxw_error error, int savedErrno, const ErrorPlace& where) {
    switch (error) {
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        throw EngineError(EngineErrc::TextTooLong, where, "转义后的文本超过32767个字符");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        throw EngineError(EngineErrc::RowLimit, where);
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        if (savedErrno != 0)
            save::throwFileError(savedErrno, where.file);
        break;
    default:
        break;
    }
    throw EngineError(EngineErrc::WriteFailed, where, lxw_strerror(error));
}

// Descriptors opened during a save on files in the given folders (temporary
// files and the package libxlsxwriter was writing) that are still open when a
// failed save ends. libxlsxwriter has lost their FILE streams, and a deleted
// temporary file keeps its space while it is open, so each one is pointed at
// /dev/null: the space comes back at once, the number stays taken, and what
// the lost stream may still flush goes nowhere. The save runs on one thread;
// nothing else opens files in those folders meanwhile.
class LeftOpenFiles {
public:
    explicit LeftOpenFiles(std::initializer_list<std::string> folders) {
        for (const std::string& folder : folders) {
            if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
                std::string prefix = resolved;
                std::free(resolved);
                if (prefix != "/")
                    prefix += '/';
                prefixes_.push_back(std::move(prefix));
            }
        }
        if (!prefixes_.empty())
            before_ = openDescriptors();
    }
    ~LeftOpenFiles() {
        if (!succeeded_ && !prefixes_.empty())
            release();
    }
    LeftOpenFiles(const LeftOpenFiles&) = delete;
    LeftOpenFiles& operator=(const LeftOpenFiles&) = delete;
    void succeeded() { succeeded_ = true; }

private:
    static std::set<int> openDescriptors() {
        std::set<int> open;
        DIR* folder = ::opendir("/proc/self/fd");
        if (!folder)
            return open;
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd >= 0 && fd <= INT_MAX && fd != own)
                open.insert(static_cast<int>(fd));
        }
        ::closedir(folder);
        return open;
    }
    void release() const {
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0)
            return;
        for (const int fd : openDescriptors()) {
            if (before_.count(fd) != 0)
                continue;
            std::array<char, PATH_MAX> target{};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t size = ::readlink(link.c_str(), target.data(), target.size());
            if (size <= 0)
                continue;
            const std::string_view path(target.data(), static_cast<std::size_t>(size));
            for (const std::string& prefix : prefixes_)
                if (path.substr(0, prefix.size()) == prefix) {
                    ::dup3(null, fd, O_CLOEXEC);
                    break;
                }
        }
        ::close(null);
    }
    std::vector<std::string> prefixes_;
    std::set<int> before_;
    bool succeeded_ = false;
};

// A sheet's rows go to a temporary file as they are written; a failed write
// there leaves the stream's error flag set and nothing else.
void checkRowFile(lxw_worksheet* worksheet, const std::string& name) {
    FILE* rows = worksheet->optimize_tmpfile;
    if (!rows || !std::ferror(rows))
        return;
    save::throwFileError(errno != 0 ? errno : EIO, name);
}

// Writes a sheet's last row (libxlsxwriter keeps it in memory until then),
// flushes the row file and returns its size: what the sheet's <sheetData>
// must hold.
std::uint64_t finishRowFile(lxw_worksheet* worksheet, const std::string& name) {
    FILE* rows = worksheet->optimize_tmpfile;
    if (!rows)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name), "缺少行数据文件");
    errno = 0;
    if (worksheet->optimize_row)
        lxw_worksheet_write_single_row(worksheet);
    if (std::fflush(rows) != 0 || std::ferror(rows))
        save::throwFileError(errno != 0 ? errno : EIO, name);
    const off_t size = ::ftello(rows);
    if (size < 0)
        save::throwFileError(errno, name);
    return static_cast<std::uint64_t>(size);
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// True when the part ends with the end tag of the element it starts with and,
// for a sheet (`rows` given: the size of its row file), </sheetData> follows
// <sheetData> after exactly that many bytes. libxlsxwriter writes each part in
// order, so a part cut short loses its end; a sheet can also lose a stretch of
// rows in the middle, when space ran out while its rows were copied and came
// back as their file was closed. Bytes are only ever lost, never added, so the
// positions tell. The same bytes go through expat, the parser the reader
// uses: a part that is whole but not well-formed XML (a character XML does not
// allow, written raw) sets `xmlError` to expat's reason and line. A sheet's
// row data, nearly all of a large package, is libxlsxwriter's own markup
// around our texts; there expat would cost as much as the save itself, so
// those bytes are only checked for characters XML does not allow, and expat
// reads the rest of the part with the row data left out.
// False when `bytes` hold a character XML 1.0 does not allow anywhere: a
// control character other than tab, line feed and carriage return, or U+FFFE
// or U+FFFF. `pending` carries the start of a sequence cut at the end.
bool charactersAllowed(std::string_view bytes, std::string& pending) {
    if (!pending.empty()) {
        std::string joined = pending + std::string(bytes.substr(0, 2));
        pending.clear();
        if (joined.size() >= 3 && joined.compare(0, 2, "\xEF\xBF") == 0 &&
            (joined[2] == '\xBE' || joined[2] == '\xBF'))
            return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c != 0xEF)
            continue;
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r')
                return false;
            continue;
        }
        if (i + 2 >= bytes.size()) {
            pending = std::string(bytes.substr(i));
            if (pending.size() == 2 && pending[1] != '\xBF')
                pending.clear();
            continue;
        }
        if (bytes[i + 1] == '\xBF' && (bytes[i + 2] == '\xBE' || bytes[i + 2] == '\xBF'))
            return false;
    }
    return true;
}

// The checks of one part, fed its bytes in order as they are read.
class PartCheck {
public:
    explicit PartCheck(const std::uint64_t* rows)
        : parser_(makeExpatParser(nullptr)), rows_(rows), rowsDone_(rows == nullptr) {
        XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    }

    void feed(std::string_view chunk) {
        if (broken_)
            return;
        tail_.append(chunk.substr(chunk.size() > 512 ? chunk.size() - 512 : 0));
        if (tail_.size() > 512)
            tail_.erase(0, tail_.size() - 512);
        if (!inRows_ && !rowsDone_) {
            const std::size_t before = head_.size();
            head_.append(chunk.substr(0, kHeadLimit - std::min(kHeadLimit, head_.size())));
            const std::size_t at = head_.find(kOpen);
            if (at == std::string::npos) {
                if (head_.size() >= kHeadLimit)
                    broken_ = true;
                else
                    parse(chunk.data(), chunk.size(), false);
                return;
            }
            head_.resize(at + kOpen.size());
            parse(chunk.data(), head_.size() - before, false);
            chunk.remove_prefix(head_.size() - before);
            inRows_ = true;
        }
        if (inRows_) {
            const std::uint64_t take = std::min<std::uint64_t>(chunk.size(), *rows_ - seen_);
            if (wellFormed_ && !charactersAllowed(chunk.substr(0, take), pending_)) {
                wellFormed_ = false;
                xmlError_ = "行数据中有XML不允许的字符";
            }
            seen_ += take;
            chunk.remove_prefix(take);
            if (seen_ == *rows_) {
                inRows_ = false;
                rowsDone_ = true;
            }
        }
        parse(chunk.data(), chunk.size(), false);
        if (rows_ && rowsDone_ && afterRows_.size() < kClose.size())
            afterRows_.append(chunk.substr(0, kClose.size() - afterRows_.size()));
        if (rows_ == nullptr && head_.size() < 512)
            head_.append(chunk.substr(0, 512 - head_.size()));
    }

    /// True when the part ends with the end tag of the element it starts
    /// with and a sheet's row data is all there; `xmlError` then tells
    /// whether it is well-formed (empty when it is).
    bool finish(std::string& xmlError) {
        if (broken_)
            return false;
        parse(nullptr, 0, true);
        xmlError = xmlError_;
        if (rows_) {
            const bool emptySheet = *rows_ == 0 && head_.find("<sheetData/>") != std::string::npos;
            if (!emptySheet && (!rowsDone_ || afterRows_ != kClose))
                return false;
        }
        // The root element: the first tag that is no declaration or comment.
        std::size_t at = 0;
        while ((at = head_.find('<', at)) != std::string::npos &&
               (at + 1 >= head_.size() || head_[at + 1] == '?' || head_[at + 1] == '!'))
            ++at;
        if (at == std::string::npos)
            return false;
        const std::size_t nameEnd = head_.find_first_of(" \t\r\n/>", at + 1);
        if (nameEnd == std::string::npos || nameEnd == at + 1)
            return false;
        const std::string endTag = "</" + head_.substr(at + 1, nameEnd - at - 1) + ">";
        while (!tail_.empty() &&
               (tail_.back() == '\n' || tail_.back() == '\r' || tail_.back() == ' '))
            tail_.pop_back();
        return tail_.size() >= endTag.size() &&
               tail_.compare(tail_.size() - endTag.size(), endTag.size(), endTag) == 0;
    }

private:
    static constexpr std::size_t kHeadLimit = 1 << 20;
    static constexpr std::string_view kOpen = "<sheetData>";
    static constexpr std::string_view kClose = "</sheetData>";

    void parse(const char* data, std::size_t size, bool last) {
        if (wellFormed_ &&
            XML_Parse(parser_.get(), data, static_cast<int>(size), last) != XML_STATUS_OK) {
            wellFormed_ = false;
            xmlError_ = std::string(XML_ErrorString(XML_GetErrorCode(parser_.get()))) + "，第" +
                        std::to_string(XML_GetCurrentLineNumber(parser_.get())) + "行";
        }
    }

    const ExpatParser parser_;
    const std::uint64_t* rows_;
    bool broken_ = false; // no <sheetData> within the first kHeadLimit bytes
    bool wellFormed_ = true;
    std::string xmlError_;
    std::string head_;      // up to the end of <sheetData>, or the first bytes
    std::string tail_;      // the last bytes
    std::string afterRows_; // the first bytes after the row data
    bool inRows_ = false;
    bool rowsDone_;
    std::string pending_; // an unfinished UTF-8 sequence at the end of the last piece
    std::uint64_t seen_ = 0;
};

bool partIsWhole(zip_t* archive, zip_uint64_t index, const std::uint64_t* rows,
                 std::string& xmlError) {
    std::unique_ptr<zip_file_t, ZipFileCloser> part(zip_fopen_index(archive, index, 0));
    if (!part)
        return false;
    PartCheck check(rows);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const zip_int64_t got = zip_fread(part.get(), buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        check.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    return check.finish(xmlError);
}

// The sheet a part holds: 0 for a part that is no sheet, the sheet's number
// (from 1, in the order added: xl/worksheets/sheetN.xml) or -1 for a sheet
// part that names no sheet of the workbook.
long sheetNumber(const std::string& partName, std::size_t sheets) {
    constexpr std::string_view kSheet = "xl/worksheets/sheet";
    if (partName.compare(0, kSheet.size(), kSheet) != 0)
        return 0;
    const std::size_t number = std::strtoul(partName.c_str() + kSheet.size(), nullptr, 10);
    if (number < 1 || number > sheets ||
        partName != std::string(kSheet) + std::to_string(number) + ".xml")
        return -1;
    return static_cast<long>(number);
}

// One entry of the package's central directory.
struct DirectoryEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0; // of its local header
};

bool readAt(int fd, std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// True when the package's entries lie end to end as its central directory
// says: the first at the start, each local header where the directory puts
// it and naming the same part with the same checksum and sizes, its
// compressed bytes ending where the next entry starts, the last where the
// directory starts, and the directory's end record closing the file. Bytes
// lost anywhere in the file (what a full disk does) move something out of
// place, so a part whose compressed bytes are not read is still known to be
// all there. False for anything else, a ZIP64 package included.
bool entriesInPlace(const std::string& file) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size < 22)
        return false;
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    // The end record: 22 bytes and a comment of the length it gives.
    const std::uint64_t window = std::min<std::uint64_t>(fileSize, 22 + 0xFFFF);
    std::vector<std::uint8_t> end;
    if (!readAt(fd.get(), fileSize - window, static_cast<std::size_t>(window), end))
        return false;
    std::size_t record = end.size() - 22;
    for (;;) {
        if (u32At(end.data() + record) == 0x06054b50 &&
            record + 22 + u16At(end.data() + record + 20) == end.size())
            break;
        if (record == 0)
            return false;
        --record;
    }
    const std::uint8_t* eocd = end.data() + record;
    const std::size_t count = u16At(eocd + 10);
    const std::uint64_t directorySize = u32At(eocd + 12);
    const std::uint64_t directoryOffset = u32At(eocd + 16);
    if (u16At(eocd + 4) != 0 || u16At(eocd + 6) != 0 || u16At(eocd + 8) != count ||
        directoryOffset + directorySize != fileSize - window + record)
        return false;

    std::vector<std::uint8_t> directory;
    if (!readAt(fd.get(), directoryOffset, static_cast<std::size_t>(directorySize), directory))
        return false;
    std::vector<DirectoryEntry> entries;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 46 > directory.size() || u32At(directory.data() + at) != 0x02014b50)
            return false;
        const std::uint8_t* header = directory.data() + at;
        DirectoryEntry entry;
        entry.flags = u16At(header + 8);
        entry.crc = u32At(header + 16);
        entry.compressed = u32At(header + 20);
        entry.size = u32At(header + 24);
        entry.offset = u32At(header + 42);
        const std::size_t nameLength = u16At(header + 28);
        const std::size_t next = at + 46 + nameLength + u16At(header + 30) + u16At(header + 32);
        if (next > directory.size() || entry.compressed == 0xFFFFFFFF || entry.size == 0xFFFFFFFF ||
            entry.offset == 0xFFFFFFFF)
            return false;
        entry.name.assign(reinterpret_cast<const char*>(header + 46), nameLength);
        entries.push_back(std::move(entry));
        at = next;
    }
    if (at != directory.size())
        return false;

    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.offset < b.offset; });
    std::uint64_t expected = 0; // where the next local header must start
    std::vector<std::uint8_t> local;
    for (const DirectoryEntry& entry : entries) {
        if (entry.offset != expected || !readAt(fd.get(), entry.offset, 30, local) ||
            u32At(local.data()) != 0x04034b50)
            return false;
        const std::size_t nameLength = u16At(local.data() + 26);
        const std::size_t extraLength = u16At(local.data() + 28);
        // With a data descriptor the sizes follow the data; without, the
        // local header holds them.
        const bool descriptor = (entry.flags & 0x8) != 0;
        if (!descriptor && (u32At(local.data() + 14) != entry.crc ||
                            u32At(local.data() + 18) != entry.compressed ||
                            u32At(local.data() + 22) != entry.size))
            return false;
        std::vector<std::uint8_t> name;
        if (!readAt(fd.get(), entry.offset + 30, nameLength, name) ||
            std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) != entry.name)
            return false;
        expected = entry.offset + 30 + nameLength + extraLength + entry.compressed;
        if (descriptor) {
            std::vector<std::uint8_t> signature;
            if (!readAt(fd.get(), expected, 4, signature))
                return false;
            expected += u32At(signature.data()) == 0x08074b50 ? 16 : 12;
        }
    }
    return expected == directoryOffset;
}

// What libxlsxwriter writes after a sheet's row data, from "</sheetData>" to
// the end of the part: the same for every sheet this writer makes, as none is
// given settings of its own. Learnt once from a small workbook written in
// `tmpdir`; nothing while that cannot be done.
std::optional<std::string> sheetTail(const std::string& tmpdir) {
    static std::mutex mutex;
    static std::optional<std::string> learnt;
    const std::lock_guard<std::mutex> lock(mutex);
    if (learnt)
        return learnt;
    std::string path = tmpdir + "/.vostrel-tail-XXXXXX";
    const FileDescriptor placeholder(::mkostemp(path.data(), O_CLOEXEC));
    if (!placeholder)
        return std::nullopt;
    struct Remove {
        const std::string& path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{path};
    LeftOpenFiles leftOpen{tmpdir};
    std::string folder = tmpdir;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    options.use_zip64 = LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    if (!book)
        return std::nullopt;
    lxw_format* text = workbook_add_format(book);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    if (!text || !sheet) {
        lxw_workbook_free(book);
        return std::nullopt;
    }
    format_set_num_format_index(text, 49);
    worksheet_write_string(sheet, 0, 0, "x", text);
    if (workbook_close(book) != LXW_NO_ERROR)
        return std::nullopt;
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!archive)
        return std::nullopt;
    std::unique_ptr<zip_file_t, ZipFileCloser> part(
        zip_fopen(archive.get(), "xl/worksheets/sheet1.xml", 0));
    if (!part)
        return std::nullopt;
    std::string xml;
    std::vector<char> buffer(1 << 14);
    for (;;) {
        const zip_int64_t got = zip_fread(part.get(), buffer.data(), buffer.size());
        if (got < 0 || xml.size() > (1 << 20))
            return std::nullopt;
        if (got == 0)
            break;
        xml.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const std::size_t at = xml.rfind("</sheetData>");
    if (at == std::string::npos)
        return std::nullopt;
    leftOpen.succeeded();
    learnt = xml.substr(at);
    return learnt;
}

// A sheet with row data, checked without inflating the rows again: the part
// must be as long as its head (up to and including <sheetData>), the `rows`
// bytes of its row file and `tail` together, and head and tail together must
// be well-formed XML. Bytes are only ever lost, never added, so a part of
// exactly that size lost nothing; its compressed bytes are known to be all in
// the file from entriesInPlace, and its row data holds only the texts handed
// over, each checked for characters XML does not allow as it was.
bool sheetIsWhole(zip_t* archive, zip_uint64_t index, std::uint64_t rows, std::uint64_t size,
                  const std::string& tail, std::string& xmlError) {
    constexpr std::string_view kOpen = "<sheetData>";
    constexpr std::size_t kHeadLimit = 1 << 20;
    std::unique_ptr<zip_file_t, ZipFileCloser> part(zip_fopen_index(archive, index, 0));
    if (!part)
        return false;
    std::string head;
    std::vector<char> buffer(1 << 12);
    std::size_t at = std::string::npos;
    while (at == std::string::npos) {
        if (head.size() >= kHeadLimit)
            return false;
        const zip_int64_t got = zip_fread(part.get(), buffer.data(), buffer.size());
        if (got <= 0)
            return false;
        const std::size_t from = head.size() >= kOpen.size() ? head.size() - kOpen.size() : 0;
        head.append(buffer.data(), static_cast<std::size_t>(got));
        at = head.find(kOpen, from);
    }
    head.resize(at + kOpen.size());
    if (size != head.size() + rows + tail.size())
        return false;
    PartCheck check(nullptr);
    check.feed(head);
    check.feed(tail);
    return check.finish(xmlError);
}

// Reads the package back: every part must be whole. A part cut short was
// written to a temporary file that ran out of space (the write failure a disk
// gives short of an I/O error), after which libxlsxwriter zipped what there was.
// Parts are inflated and checked whole, except a sheet's row data when the
// entries lie in place and the sheets' tail is known (sheetIsWhole): nearly
// all of a large package, and written from texts already checked.
void checkPackage(const std::string& file, const std::string& name,
                  const std::vector<std::uint64_t>& sheets, const std::string& tmpdir) {
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(file.c_str(), ZIP_RDONLY, &error));
    if (!archive)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name), "写出的文件无法读回");
    const bool inPlace = entriesInPlace(file);
    const bool anyRows =
        std::any_of(sheets.begin(), sheets.end(), [](std::uint64_t rows) { return rows > 0; });
    const std::optional<std::string> tail =
        inPlace && anyRows ? sheetTail(tmpdir) : std::optional<std::string>();
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::size_t sheetsSeen = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* part = zip_get_name(archive.get(), index, 0);
        const std::string partName = part ? part : "?";
        const long sheet = sheetNumber(partName, sheets.size());
        if (sheet < 0)
            throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name),
                              "多出部件“" + partName + "”");
        const std::uint64_t* rows = sheet > 0 ? &sheets[sheet - 1] : nullptr;
        if (sheet > 0)
            ++sheetsSeen;
        std::string xmlError;
        bool whole = false;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (rows && *rows > 0 && tail && zip_stat_index(archive.get(), index, 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE))
            whole = sheetIsWhole(archive.get(), index, *rows, stat.size, *tail, xmlError);
        else
            whole = partIsWhole(archive.get(), index, rows, xmlError);
        if (!whole)
            throw EngineError(EngineErrc::DiskFull, ErrorPlace::ofFile(name),
                              "部件“" + partName + "”未能写完整");
        if (!xmlError.empty())
            throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name),
                              "部件“" + partName + "”不是有效的XML：" + xmlError);
    }
    if (sheetsSeen != sheets.size())
        throw EngineError(EngineErrc::DiskFull, ErrorPlace::ofFile(name), "缺少工作表");
}
} // namespace

void xlsx::writeWorkbook(const Workbook& workbook, const std::string& file, const std::string& name,
                         const SaveProgress& progress) {
    // libxlsxwriter keeps each sheet's rows, and then each part before it is
    // zipped, in temporary files several times the package's size; they go
    // to the system's temporary folder, so the target's disk needs room for
    // the package only.
    std::string tmpdir = save::systemTemporaryFolder();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    options.use_zip64 = LXW_FALSE;

    // Declared before the workbook, so that it looks only after libxlsxwriter
    // has freed it. The package's folder: `file` may be a link in /proc to a
    // file without a name, whose link reads "FOLDER/#INODE (deleted)".
    std::string package = file;
    {
        std::array<char, PATH_MAX> link{};
        const ssize_t size = ::readlink(file.c_str(), link.data(), link.size() - 1);
        if (size > 0)
            package.assign(link.data(), static_cast<std::size_t>(size));
    }
    const std::size_t slash = package.rfind('/');
    LeftOpenFiles leftOpen{tmpdir, slash == std::string::npos
                                       ? std::string(".")
                                       : package.substr(0, slash == 0 ? 1 : slash)};
    std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new_opt(file.c_str(), &options));
    if (!book)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name), "无法创建工作簿");

    lxw_format* textFormat = workbook_add_format(book.get());
    lxw_format* dateFormat = workbook_add_format(book.get());
    lxw_format* currencyFormat = workbook_add_format(book.get());
    if (!textFormat || !dateFormat || !currencyFormat)
        throw EngineError(EngineErrc::WriteFailed, ErrorPlace::ofFile(name), "内存不足");
    format_set_num_format_index(textFormat, 49);    // "@"
    format_set_num_format_index(dateFormat, 14);    // a short date
    format_set_num_format_index(currencyFormat, 7); // currency with two decimals
    const auto formatFor = [&](NumberStyle style) -> lxw_format* {
        switch (style) {
        case NumberStyle::General:
            return nullptr;
        case NumberStyle::Date:
            return dateFormat;
        case NumberStyle::Currency:
            return currencyFormat;
        case NumberStyle::Text:
            return textFormat;
        }
        return nullptr;
    };

    save::ProgressTicker ticker(progress, save::totalCells(workbook), name);
    std::string escaped;
    std::string pending;
    std::vector<lxw_worksheet*> worksheets;
    for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
        const Sheet& sheet = workbook.sheet(i);
        // A chart sheet is written as an empty worksheet of the same name.
        errno = 0;
        lxw_worksheet* worksheet = workbook_add_worksheet(book.get(), sheet.name().c_str());
        if (!worksheet && errno != 0) // its temporary file could not be made
            save::throwFileError(errno, name);
        if (!worksheet)
            throw EngineError(EngineErrc::InvalidSheetName,
                              ErrorPlace::ofSheet(name, sheet.name()));
        worksheets.push_back(worksheet);
        // Every cell reaches the sheet's row file through several stdio calls,
        // and once a process has a second thread (the window always has) glibc
        // takes the stream's lock in each of them: about 0.2 s of CPU for a
        // million rows of ten cells. Only this thread ever uses the file, so
        // stdio is told the caller does the locking, which here is none.
        if (worksheet->optimize_tmpfile)
            __fsetlocking(worksheet->optimize_tmpfile, FSETLOCKING_BYCALLER);
        lxw_row_t lastRow = 0;
        sheet.forEachCell([&](std::uint32_t row, std::uint32_t column, const CellValue& value) {
            const lxw_row_t r = row - 1;
            const lxw_col_t c = static_cast<lxw_col_t>(column - 1);
            lxw_error error = LXW_NO_ERROR;
            errno = 0;
            switch (value.kind) {
            case CellKind::Text:
                if (value.text.empty()) {
                    error = worksheet_write_blank(worksheet, r, c, textFormat);
                } else {
                    // The row data is not read back (checkPackage): what XML
                    // cannot hold is caught here, in the text as it is handed over.
                    if (!xlsx::encodeEscapes(value.text, escaped) &&
                        (!charactersAllowed(escaped, pending) || !pending.empty()))
                        throw EngineError(EngineErrc::InvalidText,
                                          ErrorPlace::ofCell(name, sheet.name(), row, column));
                    error = worksheet_write_string(worksheet, r, c, escaped.c_str(), textFormat);
                }
                break;
            case CellKind::Empty:
                error = worksheet_write_blank(worksheet, r, c, formatFor(value.style));
                break;
            case CellKind::Number:
                if (std::isfinite(value.number)) {
                    // libxlsxwriter writes the 1900 date system only: the date
                    // serials of a 1904 workbook are moved over.
                    const double number = value.style == NumberStyle::Date && workbook.date1904()
                                              ? value.number + kDate1904Shift
                                              : value.number;
                    error = worksheet_write_number(worksheet, r, c, number, formatFor(value.style));
                } else {
                    error =
                        worksheet_write_formula_str(worksheet, r, c, "=#NUM!", nullptr, "#NUM!");
                }
                break;
            case CellKind::Boolean:
                error = worksheet_write_boolean(worksheet, r, c, value.boolean ? 1 : 0, nullptr);
                break;
            case CellKind::Error: {
                // libxlsxwriter has no error cells: a formula that is the error
                // literal, with the error's text as its result.
                const std::string text(errorValueText(value.error));
                error = worksheet_write_formula_str(worksheet, r, c, ("=" + text).c_str(), nullptr,
                                                    text.c_str());
                break;
            }
            }
            if (error != LXW_NO_ERROR)
                throwLxwError(error, 0, ErrorPlace::ofCell(name, sheet.name(), row, column));
            // A row reaches the row file when the next one starts.
            if (r != lastRow) {
                checkRowFile(worksheet, name);
                lastRow = r;
            }
            ticker.step();
        });
    }
    ticker.finish();
    std::vector<std::uint64_t> rowData;
    rowData.reserve(worksheets.size());
    for (lxw_worksheet* worksheet : worksheets)
        rowData.push_back(finishRowFile(worksheet, name));

    errno = 0;
    const lxw_error closed = workbook_close(book.release()); // frees the workbook in any case
    const int closeErrno = errno;
    if (closed != LXW_NO_ERROR)
        throwLxwError(closed, closeErrno, ErrorPlace::ofFile(name));
    checkPackage(file, name, rowData, tmpdir);
    leftOpen.succeeded();
}

} // namespace vostrel::engine
