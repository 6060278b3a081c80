/*
 * Provides the literal loose-key comparison the index is checked against. Each key becomes a Form:
 * its text under Width, Blanks and Case, plus, under Number, the number written out in full; two
 * forms compare by number when both are numbers, otherwise by text. referenceMatchKeysLoosely
 * builds the table forms once, counts repeats and collisions among table rows, then matches each
 * source key exactly first and under the readings second, recording which reading first makes the
 * pair equal.
 */
#include "tests/support/ReferenceLooseMatcher.h"

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace vostrel::testing {

namespace {

using merge::KeyReading;
using merge::KeyReadings;

/// The text under Width, Blanks and Case (those of them in `readings`).
QString textForm(std::string_view text, KeyReadings readings) {
    QString form = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (readings.has(KeyReading::Width)) {
        for (QChar& c : form) {
            // Full-width forms shift down by 0xFEE0, e.g. U+FF21 becomes 'A' (0x41); the
            // ideographic space becomes a space. Width runs first, so Blanks and Case see the
            // mapped characters.
            if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
                c = QChar(c.unicode() - 0xFEE0);
            else if (c.unicode() == 0x3000)
                c = QChar(u' ');
        }
    }
    if (readings.has(KeyReading::Blanks)) {
        // Only leading and trailing blanks are removed; blanks inside the text stay.
        const auto blank = [](QChar c) {
            return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' ||
                   c == u'\f' || c.unicode() == 0x00A0 || c.unicode() == 0x3000;
        };
        while (!form.isEmpty() && blank(form.front()))
            form.remove(0, 1);
        while (!form.isEmpty() && blank(form.back()))
            form.chop(1);
    }
    if (readings.has(KeyReading::Case)) {
        for (QChar& c : form) {
            // Only ASCII A–Z are lowered; other letters are left unchanged.
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        }
    }
    return form;
}

/// The number `text` is, written out in full: no exponent, no leading zeros
/// before the point, no trailing zeros after it, no point without digits
/// after it, "0" for zero; none when the text is no decimal number.
std::optional<QString> writtenOut(const QString& text) {
    // The whole text must match: optional sign, integer digits, optional fraction with digits,
    // optional exponent; "1." and ".5" are no number, and untrimmed blanks also fail.
    static const QRegularExpression number(
        QStringLiteral("\\A([+-]?)([0-9]+)(?:\\.([0-9]+))?(?:[eE]([+-]?[0-9]+))?\\z"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString digits = m.captured(2) + m.captured(3);
    qlonglong exponent = 0;
    if (m.hasCaptured(4)) {
        bool ok = false;
        exponent = m.captured(4).toLongLong(&ok);
        // Bounding the exponent keeps the zero padding below small; anything larger aborts the
        // test program.
        if (!ok || exponent > 10000 || exponent < -10000)
            qFatal("the reference writes out exponents of up to 10000 only");
    }
    // Example "12.50e-3": digits "1250", point 2 − 3 = −1, so whole "0" and fraction "01250",
    // trimmed to "0125", giving "0.0125". For "1.5e3": point 4, whole "1500".
    const qlonglong point = m.captured(2).size() + exponent; // digits before the point
    QString whole;
    QString fraction;
    if (point <= 0) {
        whole = QStringLiteral("0");
        fraction = QString(-point, u'0') + digits;
    } else if (point >= digits.size()) {
        whole = digits + QString(point - digits.size(), u'0');
    } else {
        whole = digits.left(point);
        fraction = digits.mid(point);
    }
    // Leading zeros go but one digit always stays, so "007" gives "7" and "000" gives "0".
    while (whole.size() > 1 && whole.front() == u'0')
        whole.remove(0, 1);
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    QString out = whole;
    if (!fraction.isEmpty())
        out += u'.' + fraction;
    // A minus is kept only on a non-zero result, so "-0.00" equals "0"; a plus sign is dropped.
    if (out != QStringLiteral("0") && m.captured(1) == QStringLiteral("-"))
        out.prepend(u'-');
    return out;
}

/// A key as the reference compares it under one set of readings.
struct Form {
    QString text;
    std::optional<QString> number; // under Number, when the text is a number
};

Form formOf(std::string_view key, KeyReadings readings) {
    Form form{textForm(key, readings), std::nullopt};
    if (readings.has(KeyReading::Number))
        form.number = writtenOut(form.text);
    return form;
}

bool same(const Form& a, const Form& b) {
    // Number comparison applies only when both are numbers: "1.0" equals "1" under Number, but "1"
    // against "x" compares texts.
    if (a.number && b.number)
        return *a.number == *b.number;
    return a.text == b.text;
}

} // namespace

bool referenceEqualUnder(std::string_view a, std::string_view b, KeyReadings readings) {
    return same(formOf(a, readings), formOf(b, readings));
}

merge::LooseMatches referenceMatchKeysLoosely(const std::vector<std::string>& tableKeys,
                                              const std::vector<std::string>& sourceKeys,
                                              KeyReadings readings) {
    std::vector<Form> tableForms;
    for (const std::string& key : tableKeys)
        tableForms.push_back(formOf(key, readings));
    merge::LooseMatches result;
    for (std::size_t g = 0; g < tableKeys.size(); ++g) {
        bool repeat = false;
        bool collides = false;
        // repeat means an earlier row holds the byte-equal key; collides means an earlier row is
        // equal under non-empty readings while this form's text is not empty. Repeat wins, so each
        // row counts at most once.
        for (std::size_t h = 0; h < g; ++h) {
            repeat = repeat || tableKeys[h] == tableKeys[g];
            collides = collides || (!readings.empty() && !tableForms[g].text.isEmpty() &&
                                    same(tableForms[h], tableForms[g]));
        }
        if (repeat)
            ++result.gridRepeats;
        else if (collides)
            ++result.gridCollisions;
    }
    for (const std::string& key : sourceKeys) {
        merge::LooseMatch match;
        // The exact pass takes the first byte-equal table row; the loop runs only while match.row
        // is negative.
        for (std::size_t g = 0; g < tableKeys.size() && match.row < 0; ++g) {
            if (tableKeys[g] == key)
                match = {static_cast<int>(g), merge::LooseMatch::kExact};
        }
        const Form form = formOf(key, readings);
        // The loose pass runs only without an exact match, with readings set and a source form
        // that is not empty.
        for (std::size_t g = 0;
             !readings.empty() && !form.text.isEmpty() && match.row < 0 && g < tableKeys.size();
             ++g) {
            if (!same(form, tableForms[g]))
                continue;
            // upTo grows one chosen reading at a time in enumeration order; the first reading at
            // which the accumulated set already equates the pair is recorded, so a pair differing
            // only in letter case counts under Case even when other readings come before it.
            KeyReadings upTo;
            for (std::size_t r = 0; r < merge::kKeyReadingCount; ++r) {
                const auto reading = static_cast<KeyReading>(r);
                if (!readings.has(reading))
                    continue;
                upTo = upTo | reading;
                if (referenceEqualUnder(key, tableKeys[g], upTo)) {
                    match = {static_cast<int>(g), static_cast<int>(r)};
                    break;
                }
            }
        }
        result.rows.push_back(match);
        // Each source key adds to exactly one tally: exact, unmatched, or the count of the reading
        // it matched under.
        if (match.how == merge::LooseMatch::kExact)
            ++result.exact;
        else if (match.how == merge::LooseMatch::kNone)
            ++result.unmatched;
        else
            ++result.matched[static_cast<std::size_t>(match.how)];
    }
    return result;
}

} // namespace vostrel::testing
