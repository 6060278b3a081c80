// libFuzzer target for the .xlsx reader. Input starting with "PK" is taken as a
// whole package. Any other input is the XML of a worksheet, optionally followed
// by "\n@@sst@@\n" and shared strings and by "\n@@styles@@\n" and styles; the
// target packs these with a fixed workbook into a stored zip, so mutations
// reach the XML handling instead of failing the package checksums.
#include "excel/engine/EngineError.h"
#include "excel/engine/WorkbookFiles.h"
#include "excel/engine/xlsx/XlsxFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Computes the CRC-32 that zip entries carry. The 256-entry table is built once, on the first
// call, by the static lambda; after that each byte costs one lookup and a shift, with the running
// value inverted at the start and at the end.
std::uint32_t crc32(std::string_view data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// Writes fields little-endian, as zip stores them; put16 keeps only the low 16 bits of v, and
// put32 is two put16 calls, low half first.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

/// A zip of stored entries.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& parts) {
    // Local entries go into zip in order, while the matching central records collect in directory
    // and are appended after the last entry.
    std::string zip;
    std::string directory;
    for (const auto& [name, data] : parts) {
        // Taken before the local header is written, so the central record can point back at the
        // start of this entry.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        const std::uint32_t crc = crc32(data);
        // Entries are stored, not compressed, so the same size is written twice in each header.
        const auto size = static_cast<std::uint32_t>(data.size());
        put32(zip, 0x04034b50);
        put16(zip, 20);
        put16(zip, 0);
        put16(zip, 0);
        put16(zip, 0);
        put16(zip, 0x21);
        put32(zip, crc);
        put32(zip, size);
        put32(zip, size);
        put16(zip, static_cast<std::uint32_t>(name.size()));
        put16(zip, 0);
        zip += name;
        zip += data;
        // The central record repeats the CRC, sizes and name of the local header and adds the
        // entry's offset.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += name;
    }
    // The directory starts where the last entry ended; the end record that follows gives the entry
    // count twice, the directory's size and this offset, which is how a reader finds the entries
    // from the end of the file.
    const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<std::uint32_t>(parts.size()));
    put16(zip, static_cast<std::uint32_t>(parts.size()));
    put32(zip, static_cast<std::uint32_t>(directory.size()));
    put32(zip, directoryOffset);
    put16(zip, 0);
    return zip;
}

constexpr std::string_view kRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Splits the input at the styles marker first, then looks for the strings marker only in what
// comes before it. For "<w/>\n@@sst@@\n<s/>\n@@styles@@\n<t/>" styles is "<t/>", strings "<s/>"
// and sheet "<w/>"; if the styles marker comes first, the strings marker stays inside the styles
// text.
std::string packageOf(std::string_view input) {
    std::string_view sheet = input;
    std::string_view strings;
    std::string_view styles;
    if (const auto at = sheet.find("\n@@styles@@\n"); at != std::string_view::npos) {
        styles = sheet.substr(at + 12);
        sheet = sheet.substr(0, at);
    }
    if (const auto at = sheet.find("\n@@sst@@\n"); at != std::string_view::npos) {
        strings = sheet.substr(at + 9);
        sheet = sheet.substr(0, at);
    }
    const std::string rel(kRel);
    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("_rels/.rels",
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                           rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // Names two sheets; C points through rId4 at a chartsheet part that is never added, so every
    // packed input also reaches a sheet entry without its part.
    parts.emplace_back("xl/workbook.xml",
                       "<workbook xmlns:r=\"" + rel +
                           "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                           "<sheet name=\"C\" sheetId=\"2\" r:id=\"rId4\"/></sheets></workbook>");
    // The styles target is written as an absolute path while the others are relative, so both
    // forms are resolved on every run.
    parts.emplace_back(
        "xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            rel +
            "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
            rel +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" Type=\"" +
            rel + "/styles\" Target=\"/xl/styles.xml\"/><Relationship Id=\"rId4\" Type=\"" + rel +
            "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/></Relationships>");
    // The worksheet part is always added, even when empty.
    parts.emplace_back("xl/worksheets/sheet1.xml", std::string(sheet));
    // An empty section adds no part, so the relationships then name a part the package lacks.
    if (!strings.empty()) {
        parts.emplace_back("xl/sharedStrings.xml", std::string(strings));
    }
    if (!styles.empty()) {
        parts.emplace_back("xl/styles.xml", std::string(styles));
    }
    return storedZip(parts);
}

} // namespace

// Input starting with "PK" goes to the reader untouched; anything else is packed first, so only
// the XML is exposed to mutation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        if (input.starts_with("PK")) {
            vostrel::engine::xlsx::readWorkbook({data, size}, "fuzz.xlsx");
        } else {
            // zip is a local that outlives the readWorkbook call, so the span built from it stays
            // valid throughout the read.
            const std::string zip = packageOf(input);
            vostrel::engine::xlsx::readWorkbook(
                {reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()}, "fuzz.xlsx");
        }
    } catch (const vostrel::engine::EngineError&) {
    }
    return 0;
}
