/*
 * Checks matchKeysLoosely and LooseKeyIndex, which match each source key to a table row: exactly
 * when they can, otherwise to the first table row equal under the chosen readings, with the
 * reading the match is counted under. Fixed rows pin down that rule, the counts per reading, and
 * the repeats and collisions in the table. Sixty-four random seeds then compare both the batch
 * call and an index filled key by key with the literal reference matcher. described and counts
 * turn results into text, so a failure prints whole lists.
 */
#include "merge/LooseKeyMatcher.h"
#include "tests/support/ReferenceLooseMatcher.h"

#include <QTest>

#include <random>
#include <string>
#include <vector>

using namespace vostrel::merge;

namespace {

// Works as in the key readings tests: empty parts are skipped and an unknown name ends the run.
KeyReadings readingsNamed(const QString& names) {
    KeyReadings readings;
    for (const QString& name : names.split(u',', Qt::SkipEmptyParts)) {
        const std::optional<KeyReading> reading = keyReadingNamed(name.toStdString());
        if (!reading)
            qFatal("unknown reading %s", qPrintable(name));
        readings = readings | *reading;
    }
    return readings;
}

// Owns the key bytes, so the views made from it must not outlive the vector.
std::vector<std::string> texts(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& text : list)
        out.push_back(text.toStdString());
    return out;
}

std::vector<std::string_view> views(const std::vector<std::string>& list) {
    // Each string_view points into a string in list, so list must outlive the result and stay
    // unchanged.
    return {list.begin(), list.end()};
}

/// "ROW HOW" for a match: "2 exact", "1 blanks", "-1 none".
QString described(const LooseMatch& match) {
    // Values below zero other than kExact print as none; zero and above name the reading.
    QString how = QStringLiteral("none");
    if (match.how == LooseMatch::kExact)
        how = QStringLiteral("exact");
    else if (match.how >= 0)
        how = QString::fromUtf8(keyReadingName(static_cast<KeyReading>(match.how)));
    return QString::number(match.row) + u' ' + how;
}

QStringList described(const LooseMatches& matches) {
    QStringList out;
    for (const LooseMatch& match : matches.rows)
        out << described(match);
    return out;
}

/// The counts of `matches` as one line, to compare at once.
QString counts(const LooseMatches& matches) {
    // matched is indexed by reading in the order blanks, width, case, number, as the labels show;
    // one string comparison then checks every count at once.
    return QStringLiteral("exact %1 blanks %2 width %3 case %4 number %5 none %6 "
                          "repeats %7 collisions %8")
        .arg(matches.exact)
        .arg(matches.matched[0])
        .arg(matches.matched[1])
        .arg(matches.matched[2])
        .arg(matches.matched[3])
        .arg(matches.unmatched)
        .arg(matches.gridRepeats)
        .arg(matches.gridCollisions);
}

/// A key from a small set of bases, made to look like the others: blanks at
/// the ends, full-width characters, letters in the other case, leading
/// zeros, an exponent; sometimes blanks alone or nothing. Many keys are then
/// equal under some readings and not others.
std::string randomKey(std::mt19937& random) {
    // Some bases are equal as numbers (1E1 and 10, -0 and 0, 1e-1 and 0.1), while others only look
    // close (7 and -7, the two 18-digit ids), so the number reading meets both matches and near
    // misses.
    static const char* const bases[] = {"7",
                                        "70",
                                        "0.7",
                                        "1E1",
                                        "10",
                                        "-0",
                                        "0",
                                        "a1",
                                        "AB",
                                        "x y",
                                        "abc",
                                        "-7",
                                        "1e-1",
                                        "0.1",
                                        "110101199001011234",
                                        "110101199001011235"};
    // ASCII blanks plus the ideographic and no-break spaces, so trimming is exercised on both
    // single-byte and multi-byte blanks.
    static const char* const blanks[] = {" ", "\t", "\n", "\u3000", "\xC2\xA0"};
    // True with the given chance in percent.
    const auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    const auto pick = [&](std::size_t count) {
        // Gives an index from 0 to count - 1; count must be at least 1.
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    // About 4 percent of keys are empty and about 4 percent of the rest are one or two blanks
    // only, so empty and blank-only keys come up in every run.
    if (chance(4))
        return {};
    std::string key;
    if (chance(4)) {
        for (std::size_t n = 1 + pick(2); n > 0; --n)
            key += blanks[pick(std::size(blanks))];
        return key;
    }
    std::string base = bases[pick(std::size(bases))];
    // Zeros are put only before a leading digit, so -0 and -7 keep their sign in front.
    if (base[0] >= '0' && base[0] <= '9' && chance(25))
        base.insert(0, 1 + pick(2), '0');
    // An exponent of zero goes only on bases made of digits and points, so the value stays the
    // same and the text stays a number.
    if (base.find_first_not_of("0123456789.") == std::string::npos && chance(20))
        base += chance(50) ? "E0" : "e+0";
    for (const char c : base) {
        char half = c;
        // Flipping bit 0x20 swaps the case of an ASCII letter, e.g. 'a' 0x61 becomes 'A' 0x41.
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && chance(30))
            half = static_cast<char>(c ^ 0x20);
        // Printable ASCII from ! to ~ maps to the full-width forms U+FF01 to U+FF5E by adding
        // 0xFEE0, written as three UTF-8 bytes; for 'A' 0x41 that is U+FF21, the bytes EF BC A1.
        if (half > ' ' && half < 0x7F && chance(15)) {
            const unsigned wide = 0xFEE0u + static_cast<unsigned char>(half);
            key += static_cast<char>(0xE0 | (wide >> 12));
            key += static_cast<char>(0x80 | ((wide >> 6) & 0x3F));
            key += static_cast<char>(0x80 | (wide & 0x3F));
        } else {
            key += half;
        }
    }
    // Each end gets a blank with a chance of 25 percent.
    if (chance(25))
        key.insert(0, blanks[pick(std::size(blanks))]);
    if (chance(25))
        key += blanks[pick(std::size(blanks))];
    return key;
}

} // namespace

class TestLooseKeyMatcher : public QObject {
    Q_OBJECT
private slots:
    /// The matching rule: exact first, then the first table row equal under
    /// the readings; the reading each loose match is counted under; repeats
    /// and collisions in the table.
    void matchingRule_data() {
        QTest::addColumn<QStringList>("table");
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<QString>("readings");
        QTest::addColumn<QStringList>("matches"); // "ROW HOW" per source key
        QTest::addColumn<int>("repeats");
        QTest::addColumn<int>("collisions");

        // Row 0 is the title. 1001\t has no exact match and goes to row 1, the first row that
        // trims to 1001. Rows 1 and 2 share that form and make the one collision.
        QTest::newRow("exact before loose")
            << QStringList{"编号", "1001 ", "1001"} << QStringList{"1001 ", "1001", "1001\t"}
            << "blanks" << QStringList{"1 exact", "2 exact", "1 blanks"} << 0 << 1;
        // " a" would need blanks, which is not chosen, so it finds nothing. X reaches x under
        // case, while a and A each find their own exact row first.
        QTest::newRow("the first table row under the readings wins")
            << QStringList{"编号", "a", "A", "x"} << QStringList{"a", "A", " a", "X"} << "case"
            << QStringList{"1 exact", "2 exact", "-1 none", "3 case"} << 0 << 1;
        // With no readings, a second table key a counts as a repeat and not as a collision.
        QTest::newRow("no reading: exact only")
            << QStringList{"编号", "a", "a"} << QStringList{"a", "A", ""} << ""
            << QStringList{"1 exact", "-1 none", "-1 none"} << 1 << 0;
        QTest::newRow("an empty key matches an empty table key exactly only")
            << QStringList{"编号", "", " ", "x"} << QStringList{"", "\u3000", " ", "\t"}
            << "blanks,width" << QStringList{"1 exact", "-1 none", "2 exact", "-1 none"} << 0 << 0;
        // Blank-only source keys find no loose match, even against a blank-only table row.
        QTest::newRow("blank-only keys never meet under blanks")
            << QStringList{"编号", " ", "x"} << QStringList{"", "\t", "  "} << "blanks"
            << QStringList{"-1 none", "-1 none", "-1 none"} << 0 << 0;
        // The first id differs in its last digit. The full-width id matches under width, and the
        // leading zero and the .0 match under number.
        QTest::newRow("18-digit ids")
            << QStringList{"编号", "110101199001011234"}
            << QStringList{"110101199001011235", "１１０１０１１９９００１０１１２３４",
                           "0110101199001011234", "110101199001011234.0"}
            << "blanks,width,case,number"
            << QStringList{"-1 none", "1 width", "1 number", "1 number"} << 0 << 0;
        // 0.10000000000000001 is not 0.1 as a number, 0 matches -0, and -7 has no row.
        QTest::newRow("numbers") << QStringList{"编号", "7", "0.1", "-0"}
                                 << QStringList{"007",  "7E0", "+7.000", "0.10000000000000001",
                                                "1E-1", "0",   "-7"}
                                 << "number"
                                 << QStringList{"1 number", "1 number", "1 number", "-1 none",
                                                "2 number", "3 number", "-1 none"}
                                 << 0 << 0;
        QTest::newRow("each key counted under the last reading it needs")
            << QStringList{"编号", "abc", "7"}
            << QStringList{" abc", "ａｂｃ", "ABC", "ＡＢＣ\u3000", "abc", "７.０", " 7e0", "Abc "}
            << "blanks,width,case,number"
            << QStringList{"1 blanks", "1 width",  "1 case",   "1 case",
                           "1 exact",  "2 number", "2 number", "1 case"}
            << 0 << 0;
        // ABC would need case and 7.0 would need number, neither of which is chosen.
        QTest::newRow("readings not chosen do not apply")
            << QStringList{"编号", "abc", "7"} << QStringList{"ABC", "ａｂｃ", "7.0", " abc"}
            << "blanks,width" << QStringList{"-1 none", "1 width", "-1 none", "1 blanks"} << 0 << 0;
        // Row 3 repeats row 1 exactly and counts as the one repeat. Rows 2, 4 and 5 reach row 1's
        // form only through readings and make the three collisions. Ａ1 becomes A1 by width alone,
        // so it goes to row 1.
        QTest::newRow("repeats and collisions in the table")
            << QStringList{"编号", "A1", "a1", "A1", "ａ１", " a1", "b"}
            << QStringList{"A1", "a1", "ａ１", "Ａ1", "B"} << "blanks,width,case"
            << QStringList{"1 exact", "2 exact", "4 exact", "1 width", "6 case"} << 1 << 3;
        // Row 0 holds the title, and source keys can match it like any other row.
        QTest::newRow("the title row takes part")
            << QStringList{"编号", "1"} << QStringList{"编号 ", "编号"} << "blanks"
            << QStringList{"0 blanks", "0 exact"} << 0 << 0;
    }
    void matchingRule() {
        QFETCH(QStringList, table);
        QFETCH(QStringList, source);
        QFETCH(QString, readings);
        QFETCH(QStringList, matches);
        QFETCH(int, repeats);
        QFETCH(int, collisions);
        const std::vector<std::string> tableKeys = texts(table);
        const std::vector<std::string> sourceKeys = texts(source);
        const KeyReadings chosen = readingsNamed(readings);
        // The views point into tableKeys and sourceKeys, which live until the end of the test.
        const LooseMatches found = matchKeysLoosely(views(tableKeys), views(sourceKeys), chosen);
        QCOMPARE(described(found), matches);
        QCOMPARE(found.gridRepeats, repeats);
        QCOMPARE(found.gridCollisions, collisions);
        // The counts add up, and the rule done literally says the same.
        QCOMPARE(found.exact + found.matched[0] + found.matched[1] + found.matched[2] +
                     found.matched[3] + found.unmatched,
                 static_cast<long long>(source.size()));
        const LooseMatches reference =
            vostrel::testing::referenceMatchKeysLoosely(tableKeys, sourceKeys, chosen);
        QCOMPARE(described(reference), matches);
        QCOMPARE(counts(found), counts(reference));
    }

    /// The index against the rule done literally on random keys that look
    /// alike in many ways, under every set of readings; half of the runs
    /// start from an index sized for no rows, so that it grows as rows come.
    void randomKeysAgainstTheReference_data() {
        QTest::addColumn<unsigned>("seed");
        for (unsigned seed = 1; seed <= 64; ++seed)
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void randomKeysAgainstTheReference() {
        QFETCH(unsigned, seed);
        std::mt19937 random(seed);
        // seed % 16 runs through all sixteen sets of the four readings, four times over across the
        // 64 seeds.
        const KeyReadings readings = KeyReadings::fromBits(seed % 16);
        const auto size = std::uniform_int_distribution<int>(100, 300)(random);
        std::vector<std::string> tableKeys;
        std::vector<std::string> sourceKeys;
        for (int i = 0; i < size; ++i)
            tableKeys.push_back(randomKey(random));
        for (int i = 0; i < 300; ++i)
            sourceKeys.push_back(randomKey(random));

        LooseMatches found;
        // Even seeds use the batch call. Odd seeds fill an index key by key and tally its counts
        // here, in the way the reference is expected to.
        if (seed % 2 == 0) {
            found = matchKeysLoosely(views(tableKeys), views(sourceKeys), readings);
        } else {
            LooseKeyIndex index(readings);
            for (const std::string& key : tableKeys)
                index.addTableKey(key);
            for (const std::string& key : sourceKeys) {
                found.rows.push_back(index.match(key));
                // how is kExact, kNone or a reading index from 0 to 3 that picks the counter.
                const int how = found.rows.back().how;
                if (how == LooseMatch::kExact)
                    ++found.exact;
                else if (how == LooseMatch::kNone)
                    ++found.unmatched;
                else
                    ++found.matched[static_cast<std::size_t>(how)];
            }
            found.gridRepeats = index.gridRepeats();
            found.gridCollisions = index.gridCollisions();
            // Every added key counts as a table row, repeats and empty keys included.
            QCOMPARE(index.tableRows(), size);
        }
        const LooseMatches reference =
            vostrel::testing::referenceMatchKeysLoosely(tableKeys, sourceKeys, readings);
        QCOMPARE(described(found), described(reference));
        QCOMPARE(counts(found), counts(reference));
        // The keys look alike often enough for the test to mean something.
        if (!readings.empty()) {
            QVERIFY(found.matched[0] + found.matched[1] + found.matched[2] + found.matched[3] > 0);
            // A collision shows the index held different table keys with one form, which keys this
            // alike must produce under any non-empty set of readings.
            QVERIFY(found.gridCollisions > 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestLooseKeyMatcher)
#include "tst_loosekeymatcher.moc"
