#include "merge/AlignmentReport.h"

#include "merge/KeyAlignment.h"

#include <QStringList>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

namespace vostrel::merge {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

/// The text under `reading` into `out`; false when the reading does not apply
/// (a text that is no number, under Number). Blanks, Width and Case give texts
/// that the same reading leaves as they are.
bool normalForm(LookAlike reading, std::string_view text, std::string& out) {
    out.clear();
    switch (reading) {
    case LookAlike::Blanks: {
        std::size_t first = 0;
        std::size_t last = text.size();
        while (first < last && isBlank(text[first]))
            ++first;
        while (last > first && isBlank(text[last - 1]))
            --last;
        out.assign(text.substr(first, last - first));
        return true;
    }
    case LookAlike::Width:
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto b0 = static_cast<unsigned char>(text[i]);
            if (i + 2 < text.size() && b0 == 0xEF) {
                const auto b1 = static_cast<unsigned char>(text[i + 1]);
                const auto b2 = static_cast<unsigned char>(text[i + 2]);
                // U+FF01 … U+FF3F are EF BC 81 … EF BC BF, U+FF40 … U+FF5E EF BD 80 … EF BD 9E.
                if ((b1 == 0xBC && b2 >= 0x81 && b2 <= 0xBF) ||
                    (b1 == 0xBD && b2 >= 0x80 && b2 <= 0x9E)) {
                    const unsigned codePoint = 0xF000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
                    out += static_cast<char>(codePoint - 0xFEE0u);
                    i += 2;
                    continue;
                }
            }
            if (i + 2 < text.size() && b0 == 0xE3 &&
                static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                static_cast<unsigned char>(text[i + 2]) == 0x80) {
                out += ' ';
                i += 2;
                continue;
            }
            out += text[i];
        }
        return true;
    case LookAlike::Case:
        out.assign(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return true;
    case LookAlike::Number: {
        // A decimal number written out: sign, digits with at most one point,
        // an exponent. No blanks, no grouping, no hexadecimal, no inf or nan.
        std::string_view digits = text;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
            digits.remove_prefix(1);
        if (digits.empty() || digits.find_first_not_of("0123456789.eE+-") != std::string_view::npos)
            return false;
        if (digits[0] == '+' || digits[0] == '-')
            return false;
        double value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                  value, std::chars_format::general);
        if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
            return false;
        if (text[0] == '-')
            value = -value;
        if (value == 0)
            value = 0; // -0 and 0 are one number
        out.resize(sizeof value);
        std::memcpy(out.data(), &value, sizeof value);
        return true;
    }
    }
    return false;
}

std::uint64_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

QString quoted(std::string_view text) {
    return QStringLiteral("“") +
           QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) +
           QStringLiteral("”");
}

QString readingPhrase(LookAlike reading) {
    switch (reading) {
    case LookAlike::Blanks:
        return QStringLiteral("去掉首尾空格后");
    case LookAlike::Width:
        return QStringLiteral("统一全角和半角后");
    case LookAlike::Case:
        return QStringLiteral("不分大小写时");
    case LookAlike::Number:
        return QStringLiteral("按数值比较时");
    }
    return {};
}

} // namespace

std::string_view lookAlikeName(LookAlike reading) {
    switch (reading) {
    case LookAlike::Blanks:
        return "blanks";
    case LookAlike::Width:
        return "width";
    case LookAlike::Case:
        return "case";
    case LookAlike::Number:
        return "number";
    }
    return {};
}

/// The table keys under one reading: for each normal form the first grid row
/// whose key has it. Under Blanks, Width and Case only the keys the reading
/// changes are kept; a key it leaves as it is is found in the key index itself.
class AlignmentReporter::ReadingIndex {
public:
    ReadingIndex(LookAlike reading, const KeyIndex& keys) : reading_(reading), keys_(keys) {
        std::string form;
        keys.forEachText([&](std::string_view text, int row) {
            if (!normalForm(reading, text, form))
                return;
            if (reading != LookAlike::Number && form == text)
                return;
            entries_.push_back({hashOf(form), text, row});
        });
        table_.assign(std::bit_ceil(entries_.size() * 2 + 2), kFree);
        const std::size_t mask = table_.size() - 1;
        std::string other;
        for (std::uint32_t e = 0; e < entries_.size(); ++e) {
            Entry& entry = entries_[e];
            normalForm(reading, entry.text, form);
            std::size_t index = entry.hash & mask;
            for (; table_[index] != kFree; index = (index + 1) & mask) {
                Entry& held = entries_[table_[index]];
                if (held.hash != entry.hash)
                    continue;
                normalForm(reading, held.text, other);
                if (other != form)
                    continue;
                if (entry.row < held.row) {
                    held.row = entry.row;
                    held.text = entry.text;
                }
                break;
            }
            if (table_[index] == kFree)
                table_[index] = e;
        }
    }

    /// The first grid row whose key has `form` under the reading, and its key;
    /// −1 when none.
    std::pair<int, std::string_view> find(std::string_view form) const {
        std::pair<int, std::string_view> found{-1, {}};
        if (reading_ != LookAlike::Number) {
            const int row = keys_.firstRow(form);
            if (row >= 0)
                found = {row, form};
        }
        const std::size_t mask = table_.size() - 1;
        const std::uint64_t hash = hashOf(form);
        std::string held;
        for (std::size_t index = hash & mask; table_[index] != kFree; index = (index + 1) & mask) {
            const Entry& entry = entries_[table_[index]];
            if (entry.hash != hash)
                continue;
            normalForm(reading_, entry.text, held);
            if (held != form)
                continue;
            if (found.first < 0 || entry.row < found.first)
                found = {entry.row, entry.text};
            break;
        }
        return found;
    }

private:
    static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
    struct Entry {
        std::uint64_t hash;
        std::string_view text; // into the key index
        int row;
    };
    LookAlike reading_;
    const KeyIndex& keys_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> table_; // entry numbers, open addressing
};

AlignmentReporter::AlignmentReporter(AlignmentReport& report, const KeyIndex& keys, int gridRows)
    : report_(report), keys_(keys), gridRows_(std::max(gridRows, 0)),
      filled_(static_cast<std::size_t>(gridRows_), 0) {
    report_.gridRepeats = keys.repeatedRows();
}

AlignmentReporter::~AlignmentReporter() = default;

const AlignmentReporter::ReadingIndex& AlignmentReporter::index(LookAlike reading) {
    auto& slot = indexes_[static_cast<std::size_t>(reading)];
    if (!slot)
        slot = std::make_unique<ReadingIndex>(reading, keys_);
    return *slot;
}

void AlignmentReporter::placed(int gridRow, bool valueEmpty, long long times) {
    report_.rows += times;
    report_.placed += times;
    if (gridRow < 0 || gridRow >= gridRows_)
        return;
    std::uint8_t& cell = filled_[static_cast<std::size_t>(gridRow)];
    report_.overwritten += cell != 0 ? times : times - 1;
    const std::uint8_t now = valueEmpty ? 1 : 2;
    nonEmpty_ += (now == 2) - (cell == 2);
    cell = now;
}

void AlignmentReporter::dropped(long long sourceRow, std::string_view key, long long times) {
    report_.rows += times;
    report_.dropped += times;
    if (key.empty()) {
        // An empty key is its own case, not a look-alike of a blank table key.
        report_.emptyKey += times;
        return;
    }
    for (std::size_t r = 0; r < kLookAlikeCount; ++r) {
        const auto reading = static_cast<LookAlike>(r);
        if (!normalForm(reading, key, sourceForm_))
            continue;
        const auto [row, gridKey] = index(reading).find(sourceForm_);
        if (row < 0)
            continue;
        report_.lookAlikes[r] += times;
        if (report_.examples.size() < AlignmentReport::kMaxExamples)
            report_.examples.push_back(
                {reading, sourceRow, std::string(key), row, std::string(gridKey)});
        return;
    }
}

void AlignmentReporter::finish(bool columnExists, bool titleWritten) {
    if (!columnExists) {
        report_.gridEmpty = gridRows_;
        return;
    }
    if (titleWritten && gridRows_ > 0 && filled_[0] != 2) {
        filled_[0] = 2;
        ++nonEmpty_;
    }
    report_.gridEmpty = gridRows_ - nonEmpty_;
}

QString alignmentReportText(const AlignmentReport& report) {
    if (report.dropped == 0 && report.overwritten == 0)
        return {};
    const auto n = [](long long value) { return QString::number(value); };
    QStringList lines;
    lines << QStringLiteral("关联列：表中的%1列，对应源表的 %2 列（在源表第 %3 行找到）。")
                 .arg(quoted(report.keyTitle), QString::fromStdString(report.sourceLetters),
                      n(report.keyFoundRow));
    lines << QStringLiteral("共读取源表 %1 行，其中 %2 行已放入表中。")
                 .arg(n(report.rows), n(report.placed));
    if (report.dropped > 0) {
        QStringList parts;
        if (report.emptyKey > 0)
            parts << QStringLiteral("%1 行的关联值为空").arg(n(report.emptyKey));
        for (std::size_t r = 0; r < kLookAlikeCount; ++r) {
            if (report.lookAlikes[r] == 0)
                continue;
            const auto reading = static_cast<LookAlike>(r);
            QString part = QStringLiteral("%1 行的关联值%2与表中相同")
                               .arg(n(report.lookAlikes[r]), readingPhrase(reading));
            const auto example = std::find_if(
                report.examples.begin(), report.examples.end(),
                [&](const AlignmentReport::Example& e) { return e.reading == reading; });
            if (example != report.examples.end())
                part += QStringLiteral("，例如源表第 %1 行%2对表中第 %3 行%4")
                            .arg(n(example->sourceRow), quoted(example->sourceKey),
                                 n(example->gridRow), quoted(example->gridKey));
            parts << part;
        }
        QString sentence = QStringLiteral("未匹配 %1 行").arg(n(report.dropped));
        if (!parts.isEmpty())
            sentence +=
                QStringLiteral("（其中 ") + parts.join(QStringLiteral("；")) + QStringLiteral("）");
        lines << sentence + QStringLiteral("，这些行的值没有放入表中。");
    }
    if (report.overwritten > 0)
        lines << QStringLiteral("有 %1 个值被后面关联值相同的源表行覆盖，表中只保留最后一个。")
                     .arg(n(report.overwritten));
    if (report.gridRepeats > 0)
        lines << QStringLiteral("表中有 %1 行的关联值与上面的行重复，这些行没有得到值。")
                     .arg(n(report.gridRepeats));
    lines << QStringLiteral("新列中有 %1 行为空。").arg(n(report.gridEmpty));
    if (!report.examples.empty()) {
        lines << QStringLiteral("看起来相同但未匹配的关联值（最多 %1 个）：")
                     .arg(AlignmentReport::kMaxExamples);
        for (const AlignmentReport::Example& e : report.examples)
            lines << QStringLiteral("源表第 %1 行%2 — 表中第 %3 行%4（%5相同）")
                         .arg(n(e.sourceRow), quoted(e.sourceKey), n(e.gridRow), quoted(e.gridKey),
                              readingPhrase(e.reading));
    }
    return lines.join(u'\n');
}

} // namespace vostrel::merge
