/*
 * Opens a zip package held in memory through libzip, finds and reads its parts under limits on
 * size, compression ratio and encryption, and drives expat over a part or over a whole document.
 * Package owns the libzip archive and a Source that serves the caller's bytes and counts every
 * byte it hands out. Reader opens one entry, checks each block against the per-part limits and
 * adds it to the package-wide total through countInflated. runParser feeds expat block by block
 * from a read callable and turns each failure into an EngineError through a fail callable supplied
 * by its two entry points.
 */
#include "excel/engine/package/Package.h"

#include "excel/engine/ExpatSupport.h"
#include "excel/engine/ReadProgress.h"
#include "excel/engine/Unicode.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace vostrel::engine::package {

namespace {

// Shifting by 20 truncates, so 1,572,864 bytes gives "1 MB".
std::string megabytes(std::uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

} // namespace

// Only the local file header signature is tested, so a zip holding no entries, which has no such
// header at its start, gives false.
bool isZip(std::span<const std::uint8_t> head) {
    return head.size() >= 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 0x03 &&
           head[3] == 0x04;
}

// The package's bytes as libzip reads them, like its own buffer source, but
// counting every byte handed out: while one part is read, what the count grows
// by is the part's compressed data taken, the measure of its reading's progress.
struct Package::Source {
    // A non-owning view: libzip reads from it until the archive is discarded, so the caller's
    // buffer must outlive the Package.
    std::span<const std::uint8_t> bytes;
    std::uint64_t offset = 0;
    // Cumulative over every read, including the directory reads made while opening, so a Reader
    // works from the difference to a snapshot.
    std::atomic<std::uint64_t> taken{0};
    zip_error_t error{};

    static zip_int64_t command(void* state, void* data, zip_uint64_t length,
                               zip_source_cmd_t command) {
        auto& self = *static_cast<Source*>(state);
        const std::uint64_t size = self.bytes.size();
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self.offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // At the end the remainder is 0, and returning 0 tells libzip there is no more data.
            const std::uint64_t n = std::min<std::uint64_t>(length, size - self.offset);
            std::memcpy(data, self.bytes.data() + self.offset, static_cast<std::size_t>(n));
            self.offset += n;
            self.taken.fetch_add(n, std::memory_order_relaxed);
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            // libzip must pass a buffer large enough for the whole struct; a shorter one is
            // refused with ZIP_ER_INVAL.
            if (length < sizeof(zip_stat_t)) {
                zip_error_set(&self.error, ZIP_ER_INVAL, 0);
                return -1;
            }
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = size;
            stat->comp_size = size;
            stat->comp_method = ZIP_CM_STORE;
            stat->encryption_method = ZIP_EM_NONE;
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                          ZIP_STAT_ENCRYPTION_METHOD;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            // Hands libzip the last error that STAT, SEEK or an unsupported command stored in
            // self.error.
            return zip_error_to_data(&self.error, data, length);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at =
                zip_source_seek_compute_offset(self.offset, size, data, length, &self.error);
            if (at < 0) {
                return -1;
            }
            self.offset = static_cast<std::uint64_t>(at);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(self.offset);
        case ZIP_SOURCE_SUPPORTS:
            // SEEK and TELL make the source seekable, so libzip can read the central directory at
            // the end of the data and then move back to each entry.
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&self.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// Source sits behind a unique_ptr so its address, which libzip keeps as the callback state, stays
// fixed when the Package moves.
Package::Package(std::span<const std::uint8_t> content, std::string fileName)
    : source_(std::make_unique<Source>()), fileName_(std::move(fileName)) {
    source_->bytes = content;
    zip_error_init(&source_->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&Source::command, source_.get(), &error);
    if (!source) {
        zip_error_fini(&error);
        throw std::bad_alloc();
    }
    // On failure the source still belongs to this code and is freed here; on success the archive
    // owns it.
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_) {
        const int code = zip_error_code_zip(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        // Only ZIP_ER_NOZIP means the bytes are not a zip at all; every other code is reported as
        // a damaged directory.
        if (code == ZIP_ER_MEMORY) {
            throw std::bad_alloc();
        }
        if (code == ZIP_ER_NOZIP) {
            throw EngineError(EngineErrc::NotSpreadsheet, ErrorPlace::ofFile(fileName_),
                              "这不是ZIP格式的EXCEL工作簿");
        }
        throw EngineError(EngineErrc::Corrupt, ErrorPlace::ofFile(fileName_), "ZIP目录已损坏");
    }
    zip_error_fini(&error);
}

// zip_discard also frees the source, which reaches the command above as ZIP_SOURCE_FREE; Source's
// own error record is finished after that.
Package::~Package() {
    if (archive_) {
        zip_discard(archive_);
    }
    zip_error_fini(&source_->error);
}

void Package::fail(EngineErrc code, const std::string& detail) const {
    throw EngineError(code, ErrorPlace::ofFile(fileName_), detail);
}

// The file is always overwritten with the package's name, so callers fill in only the sheet or
// cell.
void Package::fail(EngineErrc code, ErrorPlace place, const std::string& detail) const {
    place.file = fileName_;
    throw EngineError(code, std::move(place), detail);
}

// Tries an exact match, then one ignoring case, then the name with backslashes; "/xl/workbook.xml"
// is looked up as "xl/workbook.xml", and a name of slashes alone gives -1 without asking libzip.
std::int64_t Package::find(std::string_view partName) const {
    while (!partName.empty() && partName.front() == '/') {
        partName.remove_prefix(1);
    }
    if (partName.empty()) {
        return -1;
    }
    const std::string name(partName);
    zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
    if (index < 0) {
        index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
    }
    if (index < 0 && name.find('/') != std::string::npos) {
        // Some generators store Windows separators in the entry names.
        std::string windows = name;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        index = zip_name_locate(archive_, windows.c_str(), ZIP_FL_NOCASE);
    }
    return index;
}

// The sum covers every part read through this Package, so several parts that each pass the
// per-part cap can still fail here together.
void Package::countInflated(std::uint64_t bytes, const std::string& partName) {
    totalInflated_ += bytes;
    if (totalInflated_ > kMaxTotalBytes) {
        fail(EngineErrc::TooLarge,
             "解压后超过" + megabytes(kMaxTotalBytes) + "（部件" + quoted(partName) + "）");
    }
}

// The limit is checked before appending, so the result never exceeds it: with a limit of 100,000
// and 16,384-byte blocks, the seventh block would reach 114,688 and fails. An empty part gives an
// empty string.
std::string Package::readSmallPart(std::int64_t index, const std::string& partName,
                                   std::size_t limit) {
    Reader reader(*this, index, partName);
    std::string data;
    char buffer[16384];
    for (;;) {
        const std::size_t n = reader.read(buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (data.size() + n > limit) {
            fail(EngineErrc::TooLarge, "部件" + quoted(partName) + "过大");
        }
        data.append(buffer, n);
    }
    return data;
}

Package::Reader::Reader(Package& package, std::int64_t index, std::string partName)
    : package_(package), partName_(std::move(partName)) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An index of -1 from find arrives here and is reported as a missing part.
    if (index < 0 ||
        zip_stat_index(package_.archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        package_.fail(EngineErrc::Corrupt, "缺少部件" + quoted(partName_));
    }
    // The declared size is only a first check; read enforces the same cap on the bytes actually
    // inflated.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxPartBytes) {
        package_.fail(EngineErrc::TooLarge,
                      "部件" + quoted(partName_) + "解压后超过" + megabytes(kMaxPartBytes));
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        package_.fail(EngineErrc::Encrypted, "部件" + quoted(partName_) + "已加密");
    }
    if (stat.valid & ZIP_STAT_COMP_SIZE) {
        compressedSize_ = stat.comp_size;
    }
    if (stat.valid & ZIP_STAT_SIZE) {
        declaredSize_ = stat.size;
    }
    // Snapshot taken before zip_fopen_index, so bytes libzip reads while opening the entry count
    // towards this part.
    takenBefore_ = package_.source_->taken.load(std::memory_order_relaxed);
    file_ = zip_fopen_index(package_.archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file_) {
        const int code = zip_error_code_zip(zip_get_error(package_.archive_));
        if (code == ZIP_ER_MEMORY) {
            throw std::bad_alloc();
        }
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_WRONGPASSWD) {
            package_.fail(EngineErrc::Encrypted, "部件" + quoted(partName_) + "已加密");
        }
        if (code == ZIP_ER_COMPNOTSUPP) {
            package_.fail(EngineErrc::UnsupportedFormat,
                          "部件" + quoted(partName_) + "使用了不支持的压缩方法");
        }
        package_.fail(EngineErrc::Corrupt, "部件" + quoted(partName_) + "无法打开");
    }
}

Package::Reader::~Reader() {
    if (file_) {
        zip_fclose(file_);
    }
}

std::uint64_t Package::Reader::compressedRead() const {
    const std::uint64_t taken = package_.source_->taken.load(std::memory_order_relaxed);
    // Capped at the compressed size, so progress for this part never goes past its own total.
    return std::min(taken - takenBefore_, compressedSize_);
}

std::size_t Package::Reader::read(char* buffer, std::size_t size) {
    // A return of 0 means the entry is finished and is passed on unchanged.
    const zip_int64_t n = zip_fread(file_, buffer, size);
    if (n < 0) {
        const int code = zip_error_code_zip(zip_file_get_error(file_));
        if (code == ZIP_ER_MEMORY) {
            throw std::bad_alloc();
        }
        if (code == ZIP_ER_CRC) {
            package_.fail(EngineErrc::Corrupt, "部件" + quoted(partName_) + "校验和错误");
        }
        package_.fail(EngineErrc::Corrupt, "部件" + quoted(partName_) + "数据已损坏");
    }
    const auto count = static_cast<std::uint64_t>(n);
    inflated_ += count;
    if (inflated_ > kMaxPartBytes) {
        package_.fail(EngineErrc::TooLarge,
                      "部件" + quoted(partName_) + "解压后超过" + megabytes(kMaxPartBytes));
    }
    // Integer division: with ratio limit R and C compressed bytes, the check fails once the
    // inflated count reaches R·(C+1), and only after the floor is passed, so small parts are never
    // judged by ratio.
    if (inflated_ > kRatioFloorBytes && inflated_ / kMaxRatio > compressedSize_) {
        package_.fail(EngineErrc::TooLarge,
                      "部件" + quoted(partName_) + "压缩比异常（疑似压缩炸弹）");
    }
    // The package total is updated only after the per-part checks pass.
    package_.countInflated(count, partName_);
    return static_cast<std::size_t>(count);
}

// The character-data handler is installed or removed instead of filtered, so expat makes no text
// calls while collection is off; with no parser running only the flag is kept.
void XmlHandler::collectText(bool on) {
    collecting_ = on;
    if (!parser_) {
        return;
    }
    XML_SetCharacterDataHandler(
        parser_, on ? reinterpret_cast<XML_CharacterDataHandler>(textTrampoline_) : nullptr);
}

void XmlHandler::refuseDeclaration() {
    doctypeSeen_ = true;
    collectText(false);
    // A non-resumable stop makes XML_ParseBuffer fail, and runParser then reports the declaration
    // through doctypeSeen_.
    XML_StopParser(parser_, XML_FALSE);
}

void stopParser(XML_Parser parser) {
    XML_StopParser(parser, XML_FALSE);
}

namespace {

/// Feeds expat from `read` (0 at the end) until the document ends, calling
/// `report` with the bytes fed so far after each block. `subject`
/// names what is parsed at the start of a message ("部件“xl/workbook.xml”",
/// or empty for a whole file); `fail` throws.
template <class Read, class Report, class Fail>
void runParser(XmlHandler& handler, void (*start)(void*, const char*, const char**),
               void (*end)(void*, const char*), void (*text)(void*, const char*, int), Read read,
               Report report, const std::string& subject, Fail fail) {
    // Every handler field is reset, so a handler reused for another part carries no failure,
    // declaration flag or text collection from the last run.
    const ExpatParser parser = makeExpatParser(nullptr);
    XML_Parser p = parser.get();
    handler.parser_ = p;
    handler.textTrampoline_ = text;
    handler.failure_ = nullptr;
    handler.doctypeSeen_ = false;
    handler.collecting_ = false;
    XML_SetUserData(p, &handler);
    XML_SetElementHandler(p, start, end);
    refuseDeclarations<XmlHandler>(p);

    constexpr int kChunk = 128 * 1024;
    std::uint64_t fed = 0;
    EventDrought drought;
    for (;;) {
        // Reading straight into expat's own buffer avoids a copy of each block.
        void* buffer = XML_GetBuffer(p, kChunk);
        if (!buffer) {
            throw std::bad_alloc();
        }
        const std::size_t n = read(static_cast<char*>(buffer), std::size_t{kChunk});
        // The zero-length final call lets expat report a document that ends inside an element.
        const bool last = n == 0;
        if (XML_ParseBuffer(p, static_cast<int>(n), last) != XML_STATUS_OK) {
            // parser_ is cleared before any throw so the handler cannot reach the parser that is
            // freed as the stack unwinds; an exception captured by a handler wins over the
            // declaration, memory and syntax messages.
            handler.parser_ = nullptr;
            if (handler.failure_) {
                std::rethrow_exception(handler.failure_);
            }
            if (handler.doctypeSeen_) {
                fail(EngineErrc::Corrupt, subject + "含有DOCTYPE声明，已拒绝读取");
            }
            const XML_Error code = XML_GetErrorCode(p);
            if (code == XML_ERROR_NO_MEMORY) {
                throw std::bad_alloc();
            }
            fail(EngineErrc::Corrupt, subject + "不是有效的XML（第" +
                                          std::to_string(XML_GetCurrentLineNumber(p)) + "行：" +
                                          XML_ErrorString(code) + "）");
        }
        if (last) {
            break;
        }
        // Only blocks that carry bytes are counted and reported; the empty final call is not.
        fed += n;
        report(fed);
        // After each block the bytes fed and the handler's event count go to the drought check,
        // and a true result stops the parse as TooLarge.
        if (drought.tooLong(fed, handler.events_)) {
            handler.parser_ = nullptr;
            fail(EngineErrc::TooLarge, subject + EventDrought::reason());
        }
    }
    handler.parser_ = nullptr;
}

} // namespace

// Progress here is the part's compressed bytes against its compressed size, so a deflated part
// advances in step with the file; failures carry the package's file name.
void parseXmlPartRaw(Package& package, std::int64_t index, const std::string& partName,
                     XmlHandler& handler, void (*start)(void*, const char*, const char**),
                     void (*end)(void*, const char*), void (*text)(void*, const char*, int)) {
    Package::Reader reader(package, index, partName);
    runParser(
        handler, start, end, text,
        [&reader](char* buffer, std::size_t size) { return reader.read(buffer, size); },
        [&reader](std::uint64_t) {
            // The part's compressed bytes taken, so the measure is the file's own.
            reportReading(reader.compressedRead(), reader.compressedSize());
        },
        "部件" + quoted(partName),
        [&package](EngineErrc code, const std::string& detail) { package.fail(code, detail); });
}

// The subject is empty, so messages begin with the detail itself, and an empty document is fed
// only as the final zero-length block.
void parseXmlDocumentRaw(std::span<const std::uint8_t> document, const std::string& fileName,
                         XmlHandler& handler, void (*start)(void*, const char*, const char**),
                         void (*end)(void*, const char*), void (*text)(void*, const char*, int)) {
    std::size_t offset = 0;
    runParser(
        handler, start, end, text,
        [&document, &offset](char* buffer, std::size_t size) {
            // The offset never passes the end, so once the document is used up n is 0 and the
            // parse ends.
            const std::size_t n = std::min(size, document.size() - offset);
            std::memcpy(buffer, document.data() + offset, n);
            offset += n;
            return n;
        },
        [&document](std::uint64_t fed) { reportReading(fed, document.size()); }, std::string(),
        [&fileName](EngineErrc code, const std::string& detail) {
            throw EngineError(code, ErrorPlace::ofFile(fileName), detail);
        });
}

} // namespace vostrel::engine::package
