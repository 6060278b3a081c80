#include "merge/AlignmentReport.h"

#include "merge/KeyIndex.h"

#include <QStringList>

#include <algorithm>
#include <bit>
#include <functional>

namespace vostrel::merge {

namespace {

/// The text under `reading` into `out`; false when the reading does not apply
/// (a text that is no number, under Number). Each reading gives texts that it
/// leaves as they are.
bool normalForm(LookAlike reading, std::string_view text, std::string& out) {
    if (reading == LookAlike::Number)
        return canonicalNumber(text, out);
    canonicalKey(text, reading, out);
    return true;
}

/// A bit out of `bits` (a power of two) for a text known by its length and
/// end bytes.
std::size_t signatureBit(std::size_t length, char front, char back, std::size_t bits) {
    const std::size_t mixed = length * 0x9E3779B1u +
                              static_cast<unsigned char>(front) * 0x85EBCA77u +
                              static_cast<unsigned char>(back) * 0xC2B2AE3Du;
    return (mixed ^ (mixed >> 16)) & (bits - 1);
}

/// The readings that may change `text` (for Number: under which it may read
/// as a number), one bit each; a reading without its bit leaves the text as it
/// is, and under Blanks and Case a reading with its bit surely changes it. One
/// pass over the text, a cheap test before normalForm.
unsigned mayChange(std::string_view text) {
    if (text.empty())
        return 0;
    const auto bit = [](LookAlike reading) { return 1u << static_cast<unsigned>(reading); };
    unsigned readings = 0;
    if (hasEndBlanks(text))
        readings |= bit(LookAlike::Blanks);
    const char first = text.front();
    if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.')
        readings |= bit(LookAlike::Number);
    for (const char c : text) {
        if (c >= 'a' && c <= 'z')
            readings |= bit(LookAlike::Case);
        else if (c == '\xEF' || c == '\xE3')
            readings |= bit(LookAlike::Width);
    }
    return readings;
}

/// Distinct texts that dropped keys bring: the keys themselves, or their
/// normal forms under one reading. Each holds, per reading, the first grid
/// row found whose key has it as its normal form, and that key.
class FormTable {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Form {
        std::uint64_t hash = 0;
        std::size_t offset = 0; // in texts_
        std::size_t length = 0;
        std::array<int, kLookAlikeCount> rows{-1, -1, -1, -1}; // −1 while none
        std::array<std::string_view, kLookAlikeCount> gridKeys;
    };

    explicit FormTable(std::size_t most)
        : slots_(std::bit_ceil(most * 2 + 2)), signatures_(kSignatureBits / 64), reserve_(most) {}

    const std::vector<Form>& forms() const { return forms_; }
    std::string_view text(const Form& form) const {
        return std::string_view(texts_).substr(form.offset, form.length);
    }

    /// The number of `form` (with its hash), added when new.
    std::uint32_t add(std::string_view form, std::uint64_t hash) {
        Slot& slot = slots_[place(form, hash)];
        if (slot.number == kNone) {
            slot = {static_cast<std::uint32_t>(forms_.size()), tagOf(hash)};
            Form added;
            added.hash = hash;
            added.offset = texts_.size();
            added.length = form.size();
            if (forms_.empty())
                forms_.reserve(reserve_); // untouched pages cost nothing
            forms_.push_back(added);
            texts_ += form;
            const std::size_t bit = signatureOf(form);
            signatures_[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
        return slot.number;
    }
    /// False when no text held can equal `form`: a test on its length and end
    /// bytes, cheaper than a lookup, that rules out most texts.
    bool mayHold(std::string_view form) const { return mayHoldSignature(signatureOf(form)); }
    /// Asks the processor to load where a lookup of `hash` starts.
    void prefetch(std::uint64_t hash) const {
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    /// Tells that grid row `row` holds `gridKey`, whose form under `reading`
    /// is `form` (with its hash): kept when the table holds the form and no
    /// row above was found for it under that reading.
    void offer(std::string_view form, std::uint64_t hash, std::size_t reading, int row,
               std::string_view gridKey) {
        const std::uint32_t number = slots_[place(form, hash)].number;
        if (number != kNone)
            offerTo(number, reading, row, gridKey);
    }
    void offerTo(std::uint32_t number, std::size_t reading, int row, std::string_view gridKey) {
        Form& held = forms_[number];
        if (row >= 0 && (held.rows[reading] < 0 || row < held.rows[reading])) {
            held.rows[reading] = row;
            held.gridKeys[reading] = gridKey;
        }
    }

private:
    /// A form number with some bits of its hash, so that most probes that
    /// find nothing touch the slots alone.
    struct Slot {
        std::uint32_t number = kNone;
        std::uint32_t tag = 0;
    };
    static std::uint32_t tagOf(std::uint64_t hash) {
        return static_cast<std::uint32_t>(hash >> 32);
    }
    static constexpr std::size_t kSignatureBits = std::size_t{1} << 16;
    static std::size_t signatureOf(std::string_view form) {
        return form.empty() ? 0 : signatureOf(form.size(), form.front(), form.back());
    }

public:
    /// The test of mayHold on a form known by its length and end bytes.
    static std::size_t signatureOf(std::size_t length, char front, char back) {
        return signatureBit(length, front, back, kSignatureBits);
    }
    bool mayHoldSignature(std::size_t bit) const {
        return !forms_.empty() && ((signatures_[bit / 64] >> (bit % 64)) & 1u);
    }

private:
    /// The slot holding `form`, or the free slot where it would go.
    std::size_t place(std::string_view form, std::uint64_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t tag = tagOf(hash);
        std::size_t index = hash & mask;
        for (; slots_[index].number != kNone; index = (index + 1) & mask) {
            const Slot& slot = slots_[index];
            if (slot.tag == tag && forms_[slot.number].hash == hash &&
                text(forms_[slot.number]) == form)
                break;
        }
        return index;
    }

    std::vector<Slot> slots_;               // open addressing
    std::vector<std::uint64_t> signatures_; // a bit per signatureOf of a text held
    std::vector<Form> forms_;
    std::string texts_;
    std::size_t reserve_; // the most forms the table may get
};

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
    return keyReadingName(reading);
}

KeySignatures::KeySignatures() : keys_(kBits / 64) {
    for (Bits& bits : forms_)
        bits.assign(kBits / 64, 0);
}

namespace {

/// The signature of `text` as KeySignatures keeps it (0 for the empty text).
std::size_t keySignature(std::string_view text, std::size_t bits) {
    return text.empty() ? 0 : signatureBit(text.size(), text.front(), text.back(), bits);
}

/// The signature of `text` under `reading` (Blanks, Width or Case), its form
/// made only when its length and end bytes cannot be told without.
std::size_t formSignature(LookAlike reading, std::string_view text, std::size_t bits,
                          std::string& scratch) {
    switch (reading) {
    case LookAlike::Blanks:
        return keySignature(withoutEndBlanks(text), bits);
    case LookAlike::Case:
        return text.empty() ? 0
                            : signatureBit(text.size(), caseFolded(text.front()),
                                           caseFolded(text.back()), bits);
    case LookAlike::Width:
    case LookAlike::Number:
        break;
    }
    normalForm(reading, text, scratch);
    return keySignature(scratch, bits);
}

} // namespace

void KeySignatures::add(std::string_view tableKey) {
    set(keys_, keySignature(tableKey, kBits));
    const unsigned changes = mayChange(tableKey);
    if (changes == 0)
        return;
    std::string scratch;
    for (std::size_t r = 0; r < kLookAlikeCount; ++r) {
        if (!((changes >> r) & 1u))
            continue;
        const auto reading = static_cast<LookAlike>(r);
        if (reading == LookAlike::Number)
            numbers_ = true;
        else
            set(forms_[r], formSignature(reading, tableKey, kBits, scratch));
    }
}

bool KeySignatures::mayLookAlike(std::string_view droppedKey) const {
    // A dropped key D looks like table key T under a reading when their forms
    // are equal: either the reading leaves T as it is, and D's form is T, or
    // it changes T, and D's form is T's form. Under Number both must read as
    // numbers.
    const unsigned changes = mayChange(droppedKey);
    if (numbers_ && ((changes >> static_cast<unsigned>(LookAlike::Number)) & 1u))
        return true;
    std::string scratch;
    for (std::size_t r = 0; r < kLookAlikeCount; ++r) {
        const auto reading = static_cast<LookAlike>(r);
        if (reading == LookAlike::Number)
            continue;
        // A reading that leaves the key as it is gives the key's own signature.
        const std::size_t bit = reading == LookAlike::Width && !((changes >> r) & 1u)
                                    ? keySignature(droppedKey, kBits)
                                    : formSignature(reading, droppedKey, kBits, scratch);
        if (test(keys_, bit) || test(forms_[r], bit))
            return true;
    }
    return false;
}

AlignmentReporter::AlignmentReporter(AlignmentReport& report, const KeyIndex& keys, int gridRows,
                                     const KeySignatures* signatures)
    : report_(report), keys_(keys), gridRows_(std::max(gridRows, 0)), signatures_(signatures) {
    report_.gridRepeats = keys.repeatedRows();
}

AlignmentReporter::~AlignmentReporter() = default;

void AlignmentReporter::placed(int gridRow, std::uint8_t& mark, bool valueEmpty, long long times) {
    report_.rows += times;
    report_.placed += times;
    if (gridRow < 0 || gridRow >= gridRows_)
        return;
    // The mark: 0 nothing placed yet, 1 an empty value, 2 a value.
    report_.overwritten += mark != 0 ? times : times - 1;
    const std::uint8_t now = valueEmpty ? 1 : 2;
    nonEmpty_ += (now == 2) - (mark == 2);
    mark = now;
}

void AlignmentReporter::dropped(long long sourceRow, std::string_view key, long long times) {
    report_.rows += times;
    report_.dropped += times;
    if (key.empty()) {
        // An empty key is its own case, not a look-alike of a blank table key.
        report_.emptyKey += times;
        return;
    }
    if (signatures_ != nullptr && !signatures_->mayLookAlike(key))
        return;
    dropped_.push_back({sourceRow, times, droppedKeys_.size(), key.size()});
    droppedKeys_ += key;
}

void AlignmentReporter::finish(bool columnExists, bool titleWritten) {
    if (!dropped_.empty())
        findLookAlikes();
    if (!columnExists) {
        report_.gridEmpty = gridRows_;
        return;
    }
    if (titleWritten && gridRows_ > 0) {
        // Row 0 is the first row of its own key, so the key's mark is row 0's.
        const KeyIndex::Match first =
            keys_.find(report_.keyTitle, KeyIndex::hashOf(report_.keyTitle));
        if (first.row != 0 || keys_.mark(first) != 2)
            ++nonEmpty_;
    }
    report_.gridEmpty = gridRows_ - nonEmpty_;
}

void AlignmentReporter::findLookAlikes() {
    // A dropped key D looks like table key T under a reading when both have
    // the same normal form; the readings leave a normal form as it is. So
    // either the reading changes T and T's form is D itself (then the reading
    // leaves D as it is) or D's form, or T is D's form as it is and the
    // reading changes D. Hence: the dropped keys are gathered in one table,
    // and their forms that differ from them in one table per reading (usually
    // far fewer texts than the table keys); each table key a reading changes
    // is put in normal form and looked up in both; each form of a dropped key
    // is looked up in the key index as it is.
    const std::size_t number = static_cast<std::size_t>(LookAlike::Number);
    // mayChange is exact for Blanks and Case; under Width a text may hold the
    // bytes it looks for and still stay as it is.
    const std::size_t width = static_cast<std::size_t>(LookAlike::Width);
    FormTable keysDropped(dropped_.size());
    std::vector<FormTable> tables;
    tables.reserve(kLookAlikeCount);
    for (std::size_t r = 0; r < kLookAlikeCount; ++r)
        tables.emplace_back(dropped_.size());
    std::vector<std::uint32_t> keyOf(dropped_.size(), FormTable::kNone);
    // The dropped row's form under each reading in tables[reading]; kNone
    // when the reading leaves the key as it is (its text in keysDropped) or,
    // under Number, when the key reads as no number.
    std::vector<std::uint32_t> formOf(dropped_.size() * kLookAlikeCount, FormTable::kNone);

    // The lookups are issued kAhead ahead of their use, with their memory
    // asked for then, so that their waits overlap.
    constexpr std::size_t kAhead = 16;
    struct Pending {
        FormTable* table = nullptr;
        std::size_t reading = 0;
        std::uint64_t hash = 0;
        std::uint32_t* number = nullptr; // where an added text's number goes
        int row = -1;                    // the grid row of an offered text
        std::string_view gridKey;
        std::string form;
    };
    std::array<Pending, kAhead> pending;
    std::size_t issued = 0;
    std::size_t done = 0;
    const auto complete = [&] {
        Pending& p = pending[done++ % kAhead];
        if (p.number != nullptr)
            *p.number = p.table->add(p.form, p.hash);
        else
            p.table->offer(p.form, p.hash, p.reading, p.row, p.gridKey);
    };
    // The next free entry, its form to be filled before queue() issues it.
    const auto next = [&]() -> Pending& {
        if (issued - done == kAhead)
            complete();
        return pending[issued % kAhead];
    };
    const auto queue = [&](Pending& p, FormTable& table) {
        p.table = &table;
        p.hash = KeyIndex::hashOf(p.form);
        table.prefetch(p.hash);
        ++issued;
    };

    for (std::size_t d = 0; d < dropped_.size(); ++d) {
        const std::string_view key =
            std::string_view(droppedKeys_).substr(dropped_[d].offset, dropped_[d].length);
        Pending& self = next();
        self.form.assign(key);
        self.number = &keyOf[d];
        queue(self, keysDropped);
        const unsigned changes = mayChange(key);
        for (std::size_t r = 0; r < kLookAlikeCount; ++r) {
            if (!((changes >> r) & 1u))
                continue;
            Pending& p = next();
            if (!normalForm(static_cast<LookAlike>(r), key, p.form) ||
                (r == width && p.form == key))
                continue;
            p.number = &formOf[d * kLookAlikeCount + r];
            queue(p, tables[r]);
        }
    }
    while (done < issued)
        complete();

    // Under Blanks and Case the form's length and end bytes are known
    // without making it: a table key whose form no table can hold is passed.
    const auto mayMatch = [&](std::size_t r, std::string_view text) {
        const auto reading = static_cast<LookAlike>(r);
        if (reading == LookAlike::Case) {
            const std::size_t bit = FormTable::signatureOf(text.size(), caseFolded(text.front()),
                                                           caseFolded(text.back()));
            return tables[r].mayHoldSignature(bit) || keysDropped.mayHoldSignature(bit);
        }
        if (reading == LookAlike::Blanks) {
            const std::string_view form = withoutEndBlanks(text);
            return tables[r].mayHold(form) || keysDropped.mayHold(form);
        }
        return true;
    };
    keys_.forEachText([&](std::string_view text, int row) {
        const unsigned changes = mayChange(text);
        for (std::size_t r = 0; changes != 0 && r < kLookAlikeCount; ++r) {
            if (!((changes >> r) & 1u))
                continue;
            if (!mayMatch(r, text))
                continue;
            Pending& p = next();
            if (!normalForm(static_cast<LookAlike>(r), text, p.form) ||
                (r == width && p.form == text))
                continue;
            p.number = nullptr;
            p.reading = r;
            p.row = row;
            p.gridKey = text;
            const bool inForms = tables[r].mayHold(p.form);
            const bool inKeys = r != number && keysDropped.mayHold(p.form);
            if (inForms)
                queue(p, tables[r]);
            if (inKeys) {
                Pending& again = inForms ? next() : p;
                if (inForms) {
                    again = p;
                    again.number = nullptr;
                }
                queue(again, keysDropped);
            }
        }
    });
    while (done < issued)
        complete();

    for (std::size_t r = 0; r < kLookAlikeCount; ++r) {
        if (r == number)
            continue;
        const std::vector<FormTable::Form>& forms = tables[r].forms();
        const auto lookUp = [&](std::uint32_t f) {
            const std::string_view text = tables[r].text(forms[f]);
            tables[r].offerTo(f, r, keys_.find(text, forms[f].hash).row, text);
        };
        for (std::uint32_t f = 0; f < forms.size(); ++f) {
            keys_.prefetch(forms[f].hash);
            if (f >= kAhead)
                lookUp(static_cast<std::uint32_t>(f - kAhead));
        }
        for (std::size_t f = forms.size() > kAhead ? forms.size() - kAhead : 0; f < forms.size();
             ++f)
            lookUp(static_cast<std::uint32_t>(f));
    }

    for (std::size_t d = 0; d < dropped_.size(); ++d) {
        for (std::size_t r = 0; r < kLookAlikeCount; ++r) {
            const std::uint32_t f = formOf[d * kLookAlikeCount + r];
            if (f == FormTable::kNone && r == number)
                continue;
            const FormTable::Form& found =
                f != FormTable::kNone ? tables[r].forms()[f] : keysDropped.forms()[keyOf[d]];
            if (found.rows[r] < 0)
                continue;
            report_.lookAlikes[r] += dropped_[d].times;
            if (report_.examples.size() < AlignmentReport::kMaxExamples)
                report_.examples.push_back(
                    {static_cast<LookAlike>(r), dropped_[d].sourceRow,
                     droppedKeys_.substr(dropped_[d].offset, dropped_[d].length), found.rows[r],
                     std::string(found.gridKeys[r])});
            break;
        }
    }
}

QString alignmentReportText(const AlignmentReport& report) {
    if (report.dropped == 0 && report.overwritten == 0 && report.readings.empty())
        return {};
    const auto n = [](long long value) { return QString::number(value); };
    QStringList lines;
    lines << QStringLiteral("关联列：表中的%1列，对应源表的 %2 列（在源表第 %3 行找到）。")
                 .arg(quoted(report.keyTitle), QString::fromStdString(report.sourceLetters),
                      n(report.keyFoundRow));
    lines << QStringLiteral("共读取源表 %1 行，其中 %2 行已放入表中。")
                 .arg(n(report.rows), n(report.placed));
    for (std::size_t r = 0; r < kKeyReadingCount; ++r) {
        const auto reading = static_cast<KeyReading>(r);
        if (report.readings.has(reading))
            lines << QStringLiteral("按相似键放入 %1 行：关联值%2与表中相同。")
                         .arg(n(report.matched[r]), readingPhrase(reading));
    }
    if (report.gridCollisions > 0)
        lines << QStringLiteral("表中有 %1 行的关联值按所选的相似方式与上面的行相同，"
                                "这些行没有按相似键得到值。")
                     .arg(n(report.gridCollisions));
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
